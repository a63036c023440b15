"""The client on a Linux desktop: items revealed in the file manager, the os facts of the page
API, and the names that tie the window and its notifications to the installed desktop entry."""
import json
import os
import platform
import subprocess

from bus_monitor import BusMonitor
from file_manager import FakeFileManager
from session import IDENTIFIER, Session, expect, wait_for


def _record_folder_opens(s: Session):
    # Folders go to the default handler of inode/directory: the run's recorder stands in.
    apps = s.dirs["data"] / "applications"
    (apps / "korvel-e2e-files.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=e2e files\n"
        f"Exec={s.tmp / 'record-open'} %u\nMimeType=inode/directory;\nNoDisplay=true\n")
    with open(s.dirs["config"] / "mimeapps.list", "a") as mimeapps:
        mimeapps.write("inode/directory=korvel-e2e-files.desktop\n")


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


def test_os_facts_plain(s: Session):
    s.start()
    r = s.run_js("const os = mirel.os; return [os.platform(), os.arch(), os.family(), os.type(), "
                 "os.version(), os.exeExtension(), os.eol()];")
    want = ["linux", platform.machine(), "unix", "linux", os.uname().release, "", "\n"]
    expect(r["ok"] and r["value"] == want, f"os facts {r}, expected {want}")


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


TESTS = {
    "reveal_item_in_dir": (test_reveal_item_in_dir, {}),
    "os_facts_plain": (test_os_facts_plain, {}),
    "desktop_entry_names": (test_desktop_entry_names, {}),
}
