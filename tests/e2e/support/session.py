"""The pieces of one end-to-end run: folders, certificates, servers, bus fakes, display and
the client processes, with small waiting and checking helpers shared by every case."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SUPPORT = Path(__file__).resolve().parent
HERE = SUPPORT.parent
sys.path.insert(0, str(SUPPORT))

from servers import CHAT_HOST, ChatServer, ConnectProxy, make_certificates, start_xvfb  # noqa: E402

IDENTIFIER = "org.marrowgate.korvel-chat"
TITLE = "Korvel Chat"
ORIGIN = f"https://{CHAT_HOST}"


def wait_for(what, check, timeout=15.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(step)


def bound_unix_socket(path: Path):
    """A Unix socket bound at path, however long (named through its folder's descriptor)."""
    import socket
    sock = socket.socket(socket.AF_UNIX)
    folder = os.open(path.parent, os.O_PATH | os.O_DIRECTORY)
    try:
        sock.bind(f"/proc/self/fd/{folder}/{path.name}")
    finally:
        os.close(folder)
    return sock


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def pointer_watch(x, y):
    """A script for a document that fills the main window: it reports "pointer" to the test server
    once the pointer has moved onto (x, y)."""
    return f"""
      const arrived = (e) => {{
        if (Math.round(e.clientX) !== {x} || Math.round(e.clientY) !== {y}) return;
        removeEventListener('mousemove', arrived, true);
        fetch('/report', {{ method: 'POST', body: JSON.stringify({{ kind: 'pointer', x: {x}, y: {y} }}) }});
      }};
      addEventListener('mousemove', arrived, true);"""


def web_processes(parent):
    """The live WebKitWebProcess children of the client process `parent` (not yet reaped ones
    left out)."""
    found = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            text = stat.read_text()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        state, ppid = text[text.rindex(")") + 2:].split()[:2]
        if name == "WebKitWebProces" and int(ppid) == parent and state != "Z":
            found.append(int(stat.parent.name))
    return found


class Session:
    """Folders, certificates, servers, bus fakes, display and the client processes of one run."""

    def __init__(self, binary: Path, tray_host=True, own_display=False, keep=False, root=None, wm=False):
        self.binary = binary.resolve()
        self.keep = keep
        self.procs = []
        self.extra_env = {}  # added to the client's environment by a test
        self.tmp = Path(root) if root else Path(tempfile.mkdtemp(prefix="korvel-e2e-"))
        self.tmp.mkdir(parents=True, exist_ok=True)
        self.dirs = {k: self.tmp / k for k in ("home", "config", "data", "cache", "runtime", "tls")}
        for d in self.dirs.values():
            d.mkdir(exist_ok=True)
        self.dirs["runtime"].chmod(0o700)
        self.ca, self.cert, self.key = make_certificates(self.dirs["tls"])
        self.server = ChatServer(HERE / "www", self.cert, self.key)
        self.proxy = ConnectProxy(self.server.port)
        self.opened_log = self.tmp / "opened.log"
        self._install_browser_stand_in()
        self.xvfb = None
        self.fakes = None
        self.wm = None
        if own_display:
            self.display = os.environ["DISPLAY"]
        else:
            self.xvfb, self.display = start_xvfb()
            from session_bus import SessionBusFakes
            self.fakes = SessionBusFakes(watcher=tray_host)
            if wm:
                self._start_window_manager()

    def _start_window_manager(self):
        # Xvfb alone has no window manager, so nothing would act on a maximise request.
        ready = self.tmp / "wm-ready"
        self.wm = subprocess.Popen(["openbox", "--startup", f"touch {ready}"],
                                   env=dict(self.env(), DISPLAY=self.display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", ready.exists)

    def _install_browser_stand_in(self):
        # GIO picks the default handler of a URI scheme from mimeapps.list and the desktop
        # files; a recording handler there exercises the client's real launch path.
        recorder = self.tmp / "record-open"
        recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{self.opened_log}'\n")
        recorder.chmod(0o755)
        apps = self.dirs["data"] / "applications"
        apps.mkdir(exist_ok=True)
        kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"]
        (apps / "korvel-e2e-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=e2e browser\n"
            f"Exec={recorder} %u\nMimeType={';'.join(kinds)};\nNoDisplay=true\n")
        (self.dirs["config"] / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"{k}=korvel-e2e-browser.desktop\n" for k in kinds))

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "KORVEL_TEST_"))}
        env.update({
            "DISPLAY": self.display,
            "HOME": str(self.dirs["home"]),
            "XDG_CONFIG_HOME": str(self.dirs["config"]),
            "XDG_DATA_HOME": str(self.dirs["data"]),
            "XDG_CACHE_HOME": str(self.dirs["cache"]),
            "XDG_RUNTIME_DIR": str(self.dirs["runtime"]),
            "GSETTINGS_BACKEND": "memory",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
            "KORVEL_TEST_CERT_FILE": str(self.cert),
            "KORVEL_TEST_PROXY": f"http://127.0.0.1:{self.proxy.port}",
        })
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                     "APPIMAGE", "APPDIR", "KORVEL_CHAT_DISABLE_UPDATES"):
            env.pop(name, None)
        env.update(self.extra_env)
        return env

    def launch(self, binary=None, args=(), cwd=None):
        log = open(self.tmp / f"client-{len(self.procs)}.log", "wb")
        proc = subprocess.Popen([str(binary or self.binary), *args], env=self.env(), stdout=log,
                                stderr=subprocess.STDOUT, cwd=cwd or self.dirs["home"])
        self.procs.append(proc)
        return proc

    def start(self):
        """Launches the client and waits for its page to say hello."""
        proc = self.launch()
        return proc, self.server.wait_report("hello")

    def act(self, action, report):
        """Has the page do an action and waits for its report."""
        self.server.actions.put(action)
        return self.server.wait_report(report)

    def run_js(self, body, timeout=20.0):
        """Runs a script body in the chat page (see index.html's "js:" actions); gives its report."""
        self.server.actions.put("js:" + body)
        return self.server.wait_report("js", timeout=timeout)

    def navigate(self, href):
        """Has the page send the top frame to href (see index.html's "go:" actions)."""
        self.server.actions.put("go:" + href)

    def sent_out(self, href, address=None):
        """Sends the chat page to href, which leaves the chat origin, and waits for `address` (href
        by default) at the system handler; gives where the view is then. The client hands an
        address over once the navigation filter has stopped the load, so the page answering after
        that shows where the view stayed (and whether it is still the document that was there)."""
        address = address or href
        expect(self.run_js("window.__beforeSentOut = true;")["ok"], "marking the page")
        self.navigate(href)
        wait_for(f"{address} at the system handler", lambda: address in self.opened())
        r = self.run_js("return window.__beforeSentOut ? location.href : 'another document at ' + location.href;")
        expect(r["ok"], f"the page after {href}: {r}")
        return r["value"]

    def move_pointer(self, x, y, watch=True):
        """Moves the pointer to (x, y) in the main window and waits until the page has seen it
        arrive, so that a press that follows is the page's. watch=False: the document there (a
        frame over the window) runs pointer_watch itself."""
        if watch:
            expect(self.run_js(pointer_watch(x, y))["ok"], "watching the pointer")
        self.xdotool("mousemove", "--window", str(self.window()), str(x), str(y))
        self.server.wait_report("pointer", where=lambda r: (r["x"], r["y"]) == (x, y))

    def opened(self):
        return self.opened_log.read_text().split() if self.opened_log.exists() else []

    def startup_logs(self):
        return sorted((self.dirs["config"] / IDENTIFIER / "logs").glob("startup-*.log"))

    def window(self):
        from x11 import find_windows
        return wait_for("the main window", lambda: find_windows(self.display, TITLE))[0]

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env={"DISPLAY": self.display}, check=True,
                              capture_output=True, text=True).stdout

    def pixel(self, x, y):
        """The colour ("#rrggbb") at (x, y) inside the main window."""
        out = subprocess.run(["import", "-window", str(self.window()), "-crop", f"1x1+{x}+{y}", "-depth", "8",
                              "txt:-"], env={"DISPLAY": self.display}, check=True, capture_output=True,
                             text=True).stdout
        return "#" + out.split("#", 2)[2][:6].lower()

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", str(path)], env={"DISPLAY": self.display}, check=True)

    def client_output(self):
        return "\n".join(f"--- {p.name}\n" + p.read_text(errors="replace") for p in sorted(self.tmp.glob("client-*.log")))

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.wm:
            self.wm.terminate()
            self.wm.wait()
        if self.fakes:
            self.fakes.close()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        self.server.close()
        self.proxy.close()
        if not self.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)
