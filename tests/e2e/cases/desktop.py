"""The client on a Linux desktop: items revealed in the file manager, the os facts of the page
API, notifications and the unread count (tray tooltip and launcher badge), and the names that tie
the window and its notifications to the installed desktop entry."""
import json
import os
import platform
import subprocess

from bus_monitor import BusMonitor
from file_manager import FakeFileManager
from registry import case
from session import IDENTIFIER, TITLE, Session, expect, wait_for


def _record_folder_opens(s: Session):
    # Folders go to the default handler of inode/directory: the run's recorder stands in.
    apps = s.dirs["data"] / "applications"
    (apps / "korvel-e2e-files.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=e2e files\n"
        f"Exec={s.tmp / 'record-open'} %u\nMimeType=inode/directory;\nNoDisplay=true\n")
    with open(s.dirs["config"] / "mimeapps.list", "a") as mimeapps:
        mimeapps.write("inode/directory=korvel-e2e-files.desktop\n")


@case()
def test_reveal_item_in_dir(s: Session):
    _record_folder_opens(s)
    item = s.dirs["home"] / "Downloads" / "report one.txt"
    item.parent.mkdir()
    item.write_text("x")
    s.start()
    reveal = f"return await mirel.opener.revealItemInDir({json.dumps(str(item))});"

    # No file manager on the bus: the folder opens instead.
    r = s.run_js(reveal)
    expect(r["ok"] and r["value"] is None, f"reveal without a file manager answered {r}")
    # (GIO hands a local folder to the handler as a path.)
    wait_for("the folder opened", lambda: {str(item.parent), item.parent.as_uri()} & set(s.opened()))

    fm = FakeFileManager()
    try:
        opened = len(s.opened())
        r = s.run_js(reveal)
        expect(r["ok"] and r["value"] is None, f"reveal answered {r}")
        expect(fm.calls == [("ShowItems", [item.as_uri()])], f"file manager saw {fm.calls}")
        expect(len(s.opened()) == opened, f"a folder opened as well: {s.opened()}")
    finally:
        fm.close()


@case()
def test_os_facts_plain(s: Session):
    s.start()
    r = s.run_js("const os = mirel.os; return [os.platform(), os.arch(), os.family(), os.type(), "
                 "os.version(), os.exeExtension(), os.eol()];")
    want = ["linux", platform.machine(), "unix", "linux", os.uname().release, "", "\n"]
    expect(r["ok"] and r["value"] == want, f"os facts {r}, expected {want}")


@case()
def test_desktop_entry_names(s: Session):
    monitor = BusMonitor(["type='method_call',interface='org.freedesktop.Notifications',member='Notify'"])
    try:
        s.start()
        out = subprocess.run(["xprop", "-id", str(s.window()), "WM_CLASS"], env={"DISPLAY": s.display},
                             capture_output=True, text=True, check=True).stdout
        expect(out.strip() == f'WM_CLASS(STRING) = "{IDENTIFIER}", "{IDENTIFIER}"', f"window class {out}")
        s.server.actions.put("notify")
        calls = wait_for("the notification call", lambda: monitor.members("Notify"))
        hints = calls[0][6]
        expect(hints.get("desktop-entry") == IDENTIFIER, f"notification hints {hints}")
    finally:
        monitor.close()


@case()
def test_notification(s: Session):
    s.start()
    s.server.actions.put("notify")
    shown = wait_for("the notification at the daemon", lambda: s.fakes.notifications)
    # Under the client's name and its desktop entry's icon, as the desktop shows the sender.
    expect(shown[0]["app"] == TITLE and shown[0]["icon"] == IDENTIFIER and shown[0]["summary"] == "Hello"
           and shown[0]["body"] == "World", f"notification {shown}")


@case()
def test_badge_tooltip(s: Session):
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
