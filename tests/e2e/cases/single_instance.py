"""One client at a time: closing the window hides it to the tray, a later launch hands over to the
running one (also past a crashed instance's socket file), and a launch never runs beside another
process that holds the lock without taking hand-overs."""
import fcntl
import os
from pathlib import Path

from registry import case
from session import IDENTIFIER, TITLE, Session, bound_unix_socket, expect, wait_for
from x11 import request_close


@case(timeout=90)
def test_close_to_tray(s: Session):
    # A socket file left by a crashed instance: its lock is free, so this launch takes over.
    bound_unix_socket(s.dirs["runtime"] / f"{IDENTIFIER}-sic").close()
    first, _ = s.start()
    wait_for("the tray item", lambda: s.fakes.items)
    _, _, entries = wait_for("the tray menu", lambda: s.fakes.tray_menu())
    shown = [(label, enabled) for _, label, enabled, visible in entries if visible]
    expect(shown == [("Version 1.6.0-korvel.5", False), ("Show App", True), ("Hide App", True),
                     ("Quit App", True)], f"tray menu {shown}")
    expect(s.fakes.tray_title() == TITLE and s.fakes.tray_tooltip() == TITLE,
           f"tray title {s.fakes.tray_title()}, tooltip {s.fakes.tray_tooltip()}")
    expect(s.fakes.tray_property("ItemIsMenu") is False, "the host would open the menu on the left click")
    # The icon travels as ARGB pixmaps at the panel sizes, up to the artwork's own.
    pixmaps = s.fakes.tray_property("IconPixmap")
    expect([(w, h) for w, h, _ in pixmaps] == [(16, 16), (22, 22), (24, 24), (32, 32)]
           and all(len(data) == w * h * 4 and any(data[0::4]) for w, h, data in pixmaps),
           f"tray pixmaps {[(w, h, len(data)) for w, h, data in pixmaps]}")
    expect(s.fakes.tray_property("IconName") == "" and not list(s.dirs["runtime"].rglob("*.png")),
           "the tray wrote an icon file")

    request_close(s.display, s.window())
    s.server.wait_report("visibility", where=lambda r: r["state"] == "hidden")
    # The client's loop answers the page after the close: it goes on, its window hidden.
    r = s.run_js("return await mirel.window.getCurrentWindow().isVisible();")
    expect(r["ok"] and r["value"] is False and first.poll() is None,
           f"closing ended the client instead of hiding it: {r}")

    second = s.launch()
    expect(second.wait(15) == 0, f"second launch exit code {second.returncode}")
    s.server.wait_report("visibility", where=lambda r: r["state"] == "visible")
    expect(len(s.startup_logs()) == 1, "the handing-over launch wrote a startup log")

    s.fakes.click_menu("Hide App")
    s.server.wait_report("visibility", where=lambda r: r["state"] == "hidden")
    s.fakes.click_menu("Show App")
    s.server.wait_report("visibility", where=lambda r: r["state"] == "visible")
    s.fakes.click_menu("Quit App")
    expect(first.wait(10) == 0, f"quit exit code {first.returncode}")


def holds_open(pid, path):
    try:
        return any(os.readlink(fd) == str(path) for fd in Path(f"/proc/{pid}/fd").iterdir())
    except OSError:
        return False


@case()
def test_lock_without_socket(s: Session):
    # Another process holds the lock but takes no hand-over, as an instance does while it starts
    # or quits: a launch never runs beside it. It ends when the lock stays held...
    lock_path = s.dirs["runtime"] / f"{IDENTIFIER}-sim"
    with open(lock_path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        ended = s.launch()
        expect(ended.wait(15) == 0, f"exit code {ended.returncode} beside the lock's holder")
        expect(not s.startup_logs(), "the launch ran beside the lock's holder")
        # ...and takes over when the lock comes free while it waits.
        waiting = s.launch()
        wait_for("the launch to try the lock", lambda: holds_open(waiting.pid, lock_path), step=0.005)
    s.server.wait_report("hello")
    expect(waiting.poll() is None, "the launch ended after the lock came free")
    expect((s.dirs["runtime"] / f"{IDENTIFIER}-sic").exists(), "the new holder does not listen")
    second = s.launch()
    expect(second.wait(15) == 0, f"a later launch did not hand over: {second.returncode}")
    expect(len(s.startup_logs()) == 1, "the handing-over launch wrote a startup log")
