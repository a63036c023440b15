"""Local files that are not files to read: a FIFO where the update cache belongs, a sparse 1 GiB
settings file. The client comes up without reading them, says so in its startup log, and leaves
them as they are."""
import os
import signal
import stat
from pathlib import Path

from registry import case
from session import IDENTIFIER, Session, expect, wait_for

GIB = 1 << 30
# The window process peaks near 160 MiB here; reading the 1 GiB file whole took over 2 GiB.
PEAK_CEILING_KIB = 512 * 1024


def peak_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise AssertionError("no VmHWM in /proc")


def started(s: Session):
    """Starts the client; gives it and its startup log's text once setup is complete."""
    proc, _ = s.start()
    logs = wait_for("a startup log", s.startup_logs)
    wait_for("setup to complete", lambda: "setup: complete" in logs[-1].read_text())
    return proc, logs[-1].read_text()


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    expect(proc.wait(10) == 0, f"exit code after SIGTERM {proc.returncode}")


@case()
def test_fifo_update_cache(s: Session):
    folder = s.dirs["config"] / IDENTIFIER
    folder.mkdir(parents=True)
    cache = folder / "korvel-update-cache.json"
    os.mkfifo(cache, 0o600)
    # Nothing ever writes into the FIFO: a client that opens it to read waits for ever.
    proc, log = started(s)
    expect(f"settings file not read: {cache} (not a regular file); it reads as empty and is left "
           "as it is: nothing is saved to it" in log, f"startup log:\n{log}")
    r = s.run_js("return await window.native.getUpdateAvailable();")
    expect(r["ok"] and r["value"] is None, f"getUpdateAvailable {r}")
    stop(proc)  # the save at exit leaves the FIFO alone as well
    expect(stat.S_ISFIFO(os.lstat(cache).st_mode), "the FIFO was replaced")


@case()
def test_huge_settings_file(s: Session):
    folder = s.dirs["config"] / IDENTIFIER
    folder.mkdir(parents=True)
    settings = folder / "desktop-config.json"
    with open(settings, "wb") as f:
        f.write(b'{"config": {"minimiseToTray": false}, "pad": "')
        f.truncate(GIB)  # a hole: the file takes no disk space
    before = os.stat(settings)
    proc, log = started(s)
    peak = peak_kib(proc.pid)
    expect(peak < PEAK_CEILING_KIB, f"the window process peaked at {peak} KiB")
    expect(f"settings file not read: {settings} (larger than 16777216 bytes)" in log,
           f"startup log:\n{log}")
    r = s.run_js("return await mirel.core.invoke('get_desktop_config');")
    expect(r["ok"] and r["value"]["firstLaunch"] is False and r["value"]["minimiseToTray"] is True,
           f"the settings are not the defaults: {r}")
    stop(proc)
    after = os.stat(settings)
    expect((after.st_ino, after.st_size, after.st_mtime_ns) ==
           (before.st_ino, before.st_size, before.st_mtime_ns), "the settings file was written over")
