"""The client's files and folders: the startup log, the page's storage kept across starts, private
modes whatever the umask, a hand-over folder nobody else owns, and what a killed save leaves
behind."""
import fcntl
import json
import os
import signal
import stat
import subprocess

from registry import case
from session import IDENTIFIER, Session, bound_unix_socket, expect, wait_for


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def started_and_settled(s: Session):
    """Starts the client and waits until setup has finished and the cookie file exists."""
    proc, _ = s.start()
    logs = wait_for("a startup log", s.startup_logs)
    wait_for("setup to complete", lambda: "setup: complete" in logs[-1].read_text())
    return proc


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    expect(proc.wait(10) == 0, f"exit code after SIGTERM {proc.returncode}")


@case(tray_host=False)
def test_startup_log(s: Session):
    proc, _ = s.start()
    logs = wait_for("a startup log", s.startup_logs)
    wait_for("setup to complete", lambda: "setup: complete" in logs[0].read_text())
    expect("setup: begin" in logs[0].read_text(), logs[0].read_text())
    # This run has no StatusNotifier host on its bus: the tray fails and setup goes on.
    wait_for("the tray failure line", lambda: "tray init failed: no StatusNotifier host" in logs[0].read_text())
    stop(proc)


def holds(folder, pattern, *texts):
    """Whether one of the files matching pattern in folder holds every one of texts."""
    return any(all(t in p.read_bytes() for t in texts) for p in folder.glob(pattern) if p.is_file())


@case()
def test_storage_persists(s: Session):
    proc, hello = s.start()
    expect(hello["stored"] is None and "e2e-mark" not in hello["cookie"], f"fresh profile: {hello}")
    # The page set its marks before its hello; WebKit writes them to the data folder a moment
    # later (local storage keeps its values in UTF-16).
    data = s.dirs["data"] / IDENTIFIER
    wait_for("the cookie in the data folder", lambda: holds(data, "cookies.sqlite*", b"e2e-mark", b"kept"))
    wait_for("local storage in the data folder",
             lambda: holds(data, "localstorage/*", b"e2e-mark", "kept".encode("utf-16-le")))
    stop(proc)
    _, hello = s.start()
    expect(hello["stored"] == "kept", f"local storage lost: {hello}")
    expect("e2e-mark=kept" in hello["cookie"], f"cookie lost: {hello}")
    expect(any(s.dirs["data"].joinpath(IDENTIFIER).glob("cookies.sqlite*")), "no cookie file in the data folder")


@case()
def test_file_modes(s: Session):
    data, cache = s.dirs["data"] / IDENTIFIER, s.dirs["cache"] / IDENTIFIER
    settings = s.dirs["config"] / IDENTIFIER / "desktop-config.json"
    cookies = data / "cookies.sqlite"

    def check(when):
        files = [settings, cookies, *s.startup_logs(), *data.glob("cookies.sqlite-*")]
        modes = {str(p): oct(mode(p)) for p in files} | {str(d): oct(mode(d)) for d in (data, cache)}
        want = {str(p): oct(0o600) for p in files} | {str(d): oct(0o700) for d in (data, cache)}
        expect(modes == want, f"{when}: modes {modes}")

    # A first start under umask 000: nothing comes out readable by others.
    old = os.umask(0)
    try:
        proc = started_and_settled(s)
    finally:
        os.umask(old)
    wait_for("the cookie file", cookies.exists)
    check("first start under umask 000")
    stop(proc)

    # Folders and the cookie file left open by an earlier version are tightened at the next start.
    for path, loose in ((data, 0o755), (cache, 0o755), (cookies, 0o644)):
        path.chmod(loose)
    stop(started_and_settled(s))
    check("a start over loose modes")


@case()
def test_stale_save_temporary(s: Session):
    folder = s.dirs["config"] / IDENTIFIER
    settings = folder / "desktop-config.json"
    stop(started_and_settled(s))
    whole = settings.read_text()
    # What a save killed before its rename leaves: its process is gone.
    gone = subprocess.Popen(["true"])
    gone.wait()
    stale = folder / f".desktop-config.json.{gone.pid}.0.tmp"
    stale.write_text('{\n  "config": {\n    "custo')
    others = [folder / ".desktop-config.json.backup", folder / "notes.0.tmp",
              folder / f".korvel-update-cache.json.x.{gone.pid}.tmp"]
    for other in others:
        other.write_text("keep me")
    stop(started_and_settled(s))
    expect(not stale.exists(), "the killed save's temporary file is still there")
    expect(all(o.read_text() == "keep me" for o in others), "a file that is not a stale temporary was touched")
    expect(settings.read_text() == whole and json.loads(whole)["config"]["firstLaunch"] is False,
           f"settings file {settings.read_text()!r}")


def hostile_runtime(s: Session, name, give_away):
    """A runtime folder where another user waits: a held lock and a listening socket."""
    folder = s.tmp / name
    folder.mkdir(mode=0o700)
    lock = open(folder / f"{IDENTIFIER}-sim", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    listener = bound_unix_socket(folder / f"{IDENTIFIER}-sic")
    listener.listen(8)
    listener.setblocking(False)
    if give_away:
        for path in (folder, folder / f"{IDENTIFIER}-sim", folder / f"{IDENTIFIER}-sic"):
            os.chown(path, 65534, 65534, follow_symlinks=False)
    return lock, listener


@case(timeout=90)
def test_runtime_not_ours(s: Session):
    variants = [("a symlink to the other folder", False)]
    if os.geteuid() == 0:  # only root can hand a folder to another user
        variants.append(("another user's folder", True))
    fallback = s.dirs["cache"] / IDENTIFIER / "run"
    for n, (what, give_away) in enumerate(variants):
        lock, listener = hostile_runtime(s, f"hostile-{n}", give_away)
        runtime = s.tmp / f"hostile-{n}"
        if not give_away:
            (s.tmp / f"link-{n}").symlink_to(runtime)
            runtime = s.tmp / f"link-{n}"
        s.extra_env["XDG_RUNTIME_DIR"] = str(runtime)
        try:
            logs = len(s.startup_logs())
            # Refused: this launch neither hands over to the waiting socket nor exits.
            first = started_and_settled(s)
            try:
                listener.accept()
                raise AssertionError(f"{what}: the launch connected to the other user's socket")
            except BlockingIOError:
                pass
            expect(first.poll() is None, f"{what}: the launch ended")
            expect(mode(fallback) == 0o700 and (fallback / f"{IDENTIFIER}-sic").exists(),
                   f"{what}: no private socket under the cache folder")
            # Later launches find the first one there.
            second = s.launch()
            expect(second.wait(15) == 0, f"{what}: second launch exit code {second.returncode}")
            expect(len(s.startup_logs()) == logs + 1, f"{what}: the handing-over launch wrote a log")
            stop(first)
        finally:
            listener.close()
            lock.close()


@case()
def test_long_runtime_path(s: Session):
    # A runtime folder whose path is too long for a socket address: the hand-over still works.
    runtime = s.tmp / ("r" * max(1, 110 - len(str(s.tmp)) - 1))
    runtime.mkdir(mode=0o700)
    expect(len(str(runtime)) >= 110, f"runtime path of {len(str(runtime))} bytes")
    s.extra_env["XDG_RUNTIME_DIR"] = str(runtime)
    first = started_and_settled(s)
    expect((runtime / f"{IDENTIFIER}-sic").exists(), "no socket in the runtime folder")
    second = s.launch()
    expect(second.wait(15) == 0, f"second launch exit code {second.returncode}")
    expect(len(s.startup_logs()) == 1, "the handing-over launch wrote a startup log")
    expect(first.poll() is None, "the first launch ended")
    log = (s.tmp / "client-0.log").read_text(errors="replace")
    expect("too long for a socket address" in log, "the long path was not logged")
    stop(first)
