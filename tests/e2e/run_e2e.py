#!/usr/bin/python3
"""End-to-end runner: the real client binary under Xvfb and a private session bus, against a
local HTTPS server that plays the chat host, reached through a CONNECT proxy.

  run_e2e.py --binary PATH --test NAME        one test (see TESTS); exit code 0 when it passes
  run_e2e.py --binary PATH --stand-in [--screenshot FILE]
                                              the client against the stand-in page: on the
                                              current display when there is one, otherwise
                                              under Xvfb, saving a screenshot

The client build must be a test build (KORVEL_TEST_BUILD): it reads KORVEL_TEST_CERT_FILE (the
server certificate it trusts for the chat host) and KORVEL_TEST_PROXY (the proxy it uses).
"""
import argparse
import importlib
import shutil
import signal
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "support"))
sys.path.insert(0, str(HERE))

from session import CHAT_HOST, IDENTIFIER, ORIGIN, TITLE, Session, bound_unix_socket, expect, wait_for  # noqa: E402,F401

# ------------------------------------------------------------------------------------ tests

def test_page_api(s: Session):
    _, hello = s.start()
    expect(hello["origin"] == ORIGIN, f"page origin {hello['origin']}")
    expect(hello["mirel"] == "object" and hello["isMirel"], f"page API missing: {hello}")
    expect(hello["native"] == "object", f"bridge missing: {hello}")
    frame = s.server.wait_report("frame")
    expect(frame["mirel"] == "undefined" and frame["internals"] == "undefined",
           f"an iframe got the page API: {frame}")


def test_round_trip(s: Session):
    s.start()
    r = s.act("round-trip", "round-trip")
    expect(r["call"] == {"ok": False, "value": "Command e2e_unknown_command not found"},
           f"unknown command answered {r['call']}")
    event = r["event"]["received"]
    expect(event is not None, f"no event came back: {r['event']}")
    expect(event["event"] == "e2e-ping" and event["payload"] == {"n": 1, "text": "h\u00e9llo \"q\""},
           f"event {event}")


def test_window_facts(s: Session):
    s.launch()
    s.server.wait_report("hello")
    s.server.actions.put("window-facts")
    r = s.server.wait_report("window-facts")
    for name in ("visible", "inner", "scale", "title", "monitor", "path"):
        expect(r[name]["ok"], f"{name} refused: {r[name]}")
    expect(r["visible"]["value"] is True, f"isVisible {r['visible']}")
    scale, inner, page = r["scale"]["value"], r["inner"]["value"], r["page"]
    expect(inner["type"] == "Physical", f"innerSize {inner}")
    # The web view fills the window: its CSS size times the scale is the window's inner size.
    expect((inner["width"], inner["height"]) == (round(page["width"] * scale), round(page["height"] * scale)),
           f"innerSize {inner} for a page of {page} at scale {scale}")
    expect(r["title"]["value"] == "Korvel Chat", f"title {r['title']}")
    expect(r["monitor"]["value"]["size"]["width"] > 0, f"monitor {r['monitor']}")
    expect(r["path"]["value"] == "b", f"path.join {r['path']}")


def test_external_navigation(s: Session):
    s.start()
    still = s.act("navigate-external", "still-here")
    expect(still["href"] == ORIGIN + "/", f"the view moved to {still['href']}")
    wait_for("the system handler", lambda: "https://elsewhere.example/outside" in s.opened())
    # window.open from a real click: the same rule, and no second window.
    window = s.window()
    geometry = dict(line.split("=") for line in s.xdotool("getwindowgeometry", "--shell", str(window)).split())
    s.xdotool("mousemove", "--window", str(window), str(int(geometry["WIDTH"]) - 60),
              str(int(geometry["HEIGHT"]) - 30))
    time.sleep(0.3)  # the page sees the pointer arrive before the press
    s.xdotool("click", "1")
    wait_for("window.open at the system handler", lambda: "https://elsewhere.example/popup" in s.opened())
    from x11 import find_windows
    expect(len(find_windows(s.display, TITLE)) == 1, "a second window opened")
    # The page's foreign iframe loaded (and failed) in place: iframes never reach the handler.
    expect(not any("embedded" in t for t in s.opened()), f"an iframe went to the handler: {s.opened()}")
    expect(s.procs[0].poll() is None, "the client ended")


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

    from x11 import request_close
    request_close(s.display, s.window())
    s.server.wait_report("visibility", where=lambda r: r["state"] == "hidden")
    time.sleep(0.3)
    expect(first.poll() is None, "closing ended the client instead of hiding it")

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


def test_lock_without_socket(s: Session):
    # Another process holds the lock but takes no hand-over, as an instance does while it starts
    # or quits: a launch never runs beside it. It ends when the lock stays held...
    import fcntl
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


def test_storage_persists(s: Session):
    proc, hello = s.start()
    expect(hello["stored"] is None and "e2e-mark" not in hello["cookie"], f"fresh profile: {hello}")
    time.sleep(1.5)  # the page has stored its marks
    proc.send_signal(signal.SIGTERM)
    expect(proc.wait(10) == 0, f"exit code {proc.returncode}")
    _, hello = s.start()
    expect(hello["stored"] == "kept", f"local storage lost: {hello}")
    expect("e2e-mark=kept" in hello["cookie"], f"cookie lost: {hello}")
    expect(any(s.dirs["data"].joinpath(IDENTIFIER).glob("cookies.sqlite*")), "no cookie file in the data folder")


def test_startup_log(s: Session):
    proc, _ = s.start()
    logs = wait_for("a startup log", s.startup_logs)
    wait_for("setup to complete", lambda: "setup: complete" in logs[0].read_text())
    expect("setup: begin" in logs[0].read_text(), logs[0].read_text())
    # This run has no StatusNotifier host on its bus: the tray fails and setup goes on.
    wait_for("the tray failure line", lambda: "tray init failed: no StatusNotifier host" in logs[0].read_text())
    proc.send_signal(signal.SIGTERM)
    expect(proc.wait(10) == 0, f"exit code after SIGTERM {proc.returncode}")


def test_badge_tooltip(s: Session):
    from bus_monitor import BusMonitor
    launcher = BusMonitor(["type='signal',interface='com.canonical.Unity.LauncherEntry'"])
    try:
        s.start()
        wait_for("the tray item", lambda: s.fakes.items)
        expect(s.fakes.tray_tooltip() == TITLE, f"tray tooltip before {s.fakes.tray_tooltip()}")
        s.server.actions.put("badge")
        wait_for("the unread count in the tray tooltip",
                 lambda: s.fakes.tray_tooltip() == f"{TITLE} \u2014 3 notifications")
        expect("NewToolTip" in s.fakes.item_signals, f"the hosts were not told: {s.fakes.item_signals}")
        expect(s.fakes.tray_title() == TITLE, f"tray title {s.fakes.tray_title()}")
        # The launcher badge names the installed desktop entry.
        update = wait_for("the launcher badge", lambda: launcher.members("Update"))[-1]
        expect(update[0] == f"application://{IDENTIFIER}.desktop" and update[1].get("count") == 3
               and update[1].get("count-visible") is True, f"launcher entry update {update}")
    finally:
        launcher.close()


def test_config_set(s: Session):
    s.start()
    r = s.act("config-set", "config-set")
    expect(r["event"] is not None, "no config event came")
    expect(r["event"]["minimiseToTray"] is False, f"config event {r['event']}")
    expect(r["cached"]["minimiseToTray"] is False, f"bridge cache {r['cached']}")
    settings = s.dirs["config"] / IDENTIFIER / "desktop-config.json"

    def saved():
        try:
            return json.loads(settings.read_text())["config"]["minimiseToTray"] is False
        except (OSError, ValueError, KeyError):
            return False
    wait_for("minimiseToTray false in the settings file", saved)


def test_maximise(s: Session):
    s.start()
    r = s.act("maximise", "maximise")
    expect([step["want"] for step in r["steps"]] == [True, False], f"{r}")
    for step in r["steps"]:
        expect(step["cached"] and step["value"] is step["want"], f"maximise answered {r['steps']}")
        expect(step["applied"], f"the window manager did not follow: {r['steps']}")


def test_open_external(s: Session):
    s.start()
    r = s.act("open-external", "open-external")
    expect(r["href"] == ORIGIN + "/", f"the view moved to {r['href']}")
    wait_for("the system handler", lambda: "https://example.org/x" in s.opened())


def test_data_page_refused(s: Session):
    # WebKit on its own keeps pages from moving the top frame to a data: URL; the test build lets
    # this run through, to see what the shell does with such a page: it never loads. Had it run,
    # it would have come back to the chat origin with its answer in the address.
    s.extra_env["KORVEL_TEST_DATA_NAVIGATION"] = "1"
    s.start()
    s.server.actions.put("data-page")
    r = s.run_js("await until(() => false, 1500); return location.href;")
    expect(r["ok"] and r["value"] == ORIGIN + "/", f"the data: page ran: {r}")


def test_notification(s: Session):
    s.start()
    s.server.actions.put("notify")
    shown = wait_for("the notification at the daemon", lambda: s.fakes.notifications)
    # Under the client's name and its desktop entry's icon, as the desktop shows the sender.
    expect(shown[0]["app"] == TITLE and shown[0]["icon"] == IDENTIFIER and shown[0]["summary"] == "Hello"
           and shown[0]["body"] == "World", f"notification {shown}")


# The update's "AppImage": a small program that records how it was started, so the test sees
# the restart into the new version.
PACKAGE_SOURCE = r"""
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
    FILE *f = fopen(getenv("KORVEL_E2E_MARKER"), "w");
    if (!f) return 1;
    for (int i = 0; i < argc; i++) fprintf(f, "%s\n", argv[i]);
    return fclose(f) != 0;
}
"""
NEW_VERSION = "1.6.1-korvel.1"


def make_signed_package(folder: Path):
    """Builds the package, a key pair and its signature; returns (package bytes, signature, pubkey) in base64."""
    import base64
    source, package = folder / "package.c", folder / "package"
    source.write_text(PACKAGE_SOURCE)
    subprocess.run(["cc", "-O2", "-o", str(package), str(source)], check=True)
    public, secret, signature = folder / "key.pub", folder / "key.sec", folder / "package.minisig"
    run = lambda *args: subprocess.run(["minisign", *args], check=True, capture_output=True)
    run("-G", "-W", "-f", "-p", str(public), "-s", str(secret))
    run("-S", "-s", str(secret), "-m", str(package), "-x", str(signature), "-t", f"version:{NEW_VERSION}")
    b64 = lambda path: base64.b64encode(path.read_bytes()).decode()
    return package.read_bytes(), b64(signature), b64(public)


def test_update_install(s: Session):
    from servers import Redirect, Route
    import threading
    work = s.tmp / "update"
    work.mkdir()
    package, signature, pubkey = make_signed_package(work)
    # Both the manifest and the package sit behind a redirect that keeps its connection open.
    download = "/desktop/e2e/Korvel_Chat_1.6.1.AppImage"
    manifest = json.dumps({"version": NEW_VERSION, "notes": "e2e", "pub_date": "2026-01-01T00:00:00Z",
                           "platforms": {"linux-x86_64-appimage": {"url": ORIGIN + "/releases/latest",
                                                                   "signature": signature}}}).encode()
    s.server.routes["/releases/latest"] = Redirect(download)
    s.server.routes["/desktop/updates-mirel/manifest.json"] = Route(manifest, "application/json")
    for path in ("/desktop/updates-mirel/linux/x86_64/1.6.0-korvel.5", "/desktop/updates-mirel/latest.json"):
        s.server.routes[path] = Redirect("/desktop/updates-mirel/manifest.json")
    # The package's second half waits until the page has reported download progress.
    release = threading.Event()
    s.server.routes[download] = Route(package, hold=release, split=len(package) // 2)

    # The client runs as the AppImage that the update replaces.
    appimage = s.tmp / "apps" / "Korvel_Chat.AppImage"
    appimage.parent.mkdir()
    shutil.copy2(s.binary, appimage)
    marker = s.tmp / "restarted"
    s.extra_env.update({
        "APPIMAGE": str(appimage),
        "APPDIR": str(appimage.parent),  # as the AppImage runtime sets it: the program lies inside
        "KORVEL_E2E_MARKER": str(marker),
        "KORVEL_TEST_UPDATE_PUBKEY": pubkey,
        "KORVEL_TEST_CA_FILE": str(s.ca),
        "https_proxy": f"http://127.0.0.1:{s.proxy.port}",  # the updater's HTTP client
    })
    proc = s.launch(binary=appimage, args=["--e2e-arg"])
    s.server.wait_report("hello")
    s.server.actions.put("update")
    # A redirect costs its bytes only, never a wait for its connection to end.
    first = s.server.wait_report("progress", timeout=10)["seen"]
    expect(first[0]["status"] == "download" and 0 < first[0]["percent"] < 100, f"first progress {first}")
    release.set()
    # The client lets the page run the events it sent before it restarts.
    ready = s.server.wait_report("ready", timeout=30)
    expect(ready["update"] == {"version": NEW_VERSION}, f"desktop-update-ready {ready}")
    seen = ready["seen"]
    expect(proc.wait(30) == 0, f"the restarted program ended with {proc.returncode}")
    expect(marker.is_file(), "the new AppImage did not run")
    expect(marker.read_text().splitlines() == [str(appimage), "--e2e-arg"],
           f"the restart ran {marker.read_text().splitlines()}")
    expect(appimage.read_bytes() == package, "the AppImage does not hold the package")
    expect(all(p["version"] == NEW_VERSION for p in seen), f"progress {seen}")
    downloads = [p["percent"] for p in seen[:-1]]
    expect(all(p["status"] == "download" for p in seen[:-1]) and downloads == sorted(downloads)
           and all(0 < p < 100 for p in downloads), f"download progress {seen}")
    expect(seen[-1]["status"] == "installing" and seen[-1]["percent"] == 100.0, f"last progress {seen[-1]}")


TESTS = {
    "page_api": (test_page_api, {}),
    "round_trip": (test_round_trip, {}),
    "window_facts": (test_window_facts, {}),
    "external_navigation": (test_external_navigation, {}),
    "close_to_tray": (test_close_to_tray, {}),
    "startup_log": (test_startup_log, {"tray_host": False}),
    "lock_without_socket": (test_lock_without_socket, {}),
    "storage_persists": (test_storage_persists, {}),
    "badge_tooltip": (test_badge_tooltip, {}),
    "config_set": (test_config_set, {}),
    "maximise": (test_maximise, {"wm": True}),
    "open_external": (test_open_external, {}),
    "data_page_refused": (test_data_page_refused, {}),
    "notification": (test_notification, {}),
    "update_install": (test_update_install, {}),
}

# Each module in cases/ adds its own table of tests (name: (body, Session options)).
for _module in sorted((HERE / "cases").glob("[!_]*.py")):
    TESTS.update(importlib.import_module(f"cases.{_module.stem}").TESTS)


def stand_in(args):
    own_display = bool(os.environ.get("DISPLAY")) and not args.screenshot
    s = Session(Path(args.binary), own_display=own_display, keep=True, root=args.folder)
    try:
        proc = s.launch()
        print(f"stand-in chat page at {ORIGIN} (local server port {s.server.port}); data in {s.tmp}")
        if own_display:
            proc.wait()
            return proc.returncode
        s.server.wait_report("hello", timeout=30)
        time.sleep(2)  # let the page paint
        s.screenshot(args.screenshot)
        print(f"screenshot: {args.screenshot}")
        return 0
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--test", choices=sorted(TESTS))
    parser.add_argument("--stand-in", action="store_true")
    parser.add_argument("--screenshot")
    parser.add_argument("--folder", help="stand-in: keep the client's folders here")
    parser.add_argument("--keep", action="store_true", help="keep the run's folder")
    args = parser.parse_args()
    headless = not (args.stand_in and os.environ.get("DISPLAY") and not args.screenshot)
    if headless and os.environ.get("KORVEL_E2E_BUS") != "1":
        # A private session bus for this run only; it ends with the run.
        env = dict(os.environ, KORVEL_E2E_BUS="1")
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__, *sys.argv[1:]], env)
    if args.stand_in:
        return stand_in(args)
    if not args.test:
        parser.error("--test or --stand-in")
    body, options = TESTS[args.test]
    s = Session(Path(args.binary), keep=args.keep, **options)
    try:
        body(s)
        print(f"PASS {args.test}")
        return 0
    except Exception as error:  # report everything the run saw
        import traceback
        traceback.print_exc()
        print(f"FAIL {args.test}: {error!r}")
        print(s.client_output())
        return 1
    finally:
        s.close()


if __name__ == "__main__":
    sys.exit(main())
