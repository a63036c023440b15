"""The bench's machinery: a private network where the chat host is 127.0.0.1:443 by /etc/hosts,
its HTTPS server, the display with a window manager, the session bus with the end-to-end tests'
fakes and an accessibility bus, fresh folders per run, and process-tree measures."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no cache files in the test support folder
sys.path.insert(0, str(HERE.parent / "tests" / "e2e" / "support"))

import servers  # noqa: E402
from servers import CHAT_HOST, ChatServer, Route, make_certificates, start_xvfb  # noqa: E402
from x11 import find_windows, request_close  # noqa: E402

URL = f"https://{CHAT_HOST}/"
TITLE = "Korvel Chat"


# ------------------------------------------------------------------------------ a private network

def enter_private_network(argv):
    """Re-runs this program in its own network and mount namespaces (the chat host resolves to
    127.0.0.1 there through a private /etc/hosts, its server listens on 443, nobody else's
    ports collide) under a private session bus. Returns only inside; the outer process exits."""
    if os.environ.get("KORVEL_BENCH_INSIDE") == "1":
        return
    log = Path(tempfile.gettempdir()) / f"korvel-bench-{os.getpid()}.log"
    print(f"(diagnostics: {log})", flush=True)
    hosts = Path(tempfile.mkdtemp(prefix="korvel-bench-hosts-")) / "hosts"
    hosts.write_text(f"127.0.0.1 localhost\n127.0.0.1 {CHAT_HOST}\n::1 localhost\n")
    # An address besides loopback's: name lookups with AI_ADDRCONFIG (GLib's) find nothing
    # on a machine with loopback alone.
    inner = ("ip link set lo up && ip addr add 10.255.0.1/32 dev lo && mount --bind \"$0\" /etc/hosts && "
             "exec dbus-run-session -- \"$@\" 2>>\"$KORVEL_BENCH_LOG\"")
    unshare = ["unshare", "--net", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    env = dict(os.environ, KORVEL_BENCH_INSIDE="1", KORVEL_BENCH_LOG=str(log))
    code = subprocess.call([*unshare, "sh", "-c", inner, str(hosts), sys.executable, *argv], env=env)
    shutil.rmtree(hosts.parent, ignore_errors=True)
    sys.exit(code)


class Port443Server(servers.QuietServer):
    """The chat server on the chat host's own port, as a user's client meets it."""

    def __init__(self, _address, handler):
        super().__init__(("127.0.0.1", 443), handler)


def chat_server(cert, key, www):
    saved = servers.QuietServer
    servers.QuietServer = Port443Server
    try:
        return ChatServer(www, cert, key)
    finally:
        servers.QuietServer = saved


# ------------------------------------------------------------------------------ processes

def process_table():
    """{pid: (ppid, name)} of every process now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        table[int(entry)] = (ppid, name)
    return table


def tree(root):
    """[(pid, name)] of root and all its descendants."""
    table = process_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in table:
            out.append((pid, table[pid][1]))
        todo.extend(children.get(pid, []))
    return out


def pss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def private_kib(pid):
    """Pages of this process alone (no other program moves this figure, unlike PSS)."""
    total = 0
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    except OSError:
        pass
    return total


def tree_private(root):
    return sum(private_kib(pid) for pid, _ in tree(root))


def tree_pss(root):
    """(total KiB, {process name: KiB}) over the process tree."""
    parts = {}
    for pid, name in tree(root):
        parts[name] = parts.get(name, 0) + pss_kib(pid)
    return sum(parts.values()), parts


def top_mappings(pid, count=10):
    """[(KiB, mapping)] of the process's largest PSS mappings (files by name, anonymous as such)."""
    sizes, name = {}, None
    try:
        lines = Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return []
    for line in lines:
        head = line.split()
        if head and "-" in head[0] and not head[0].endswith(":"):
            name = head[5] if len(head) > 5 else "[anon]"
        elif head and head[0] == "Pss:":
            sizes[name] = sizes.get(name, 0) + int(head[1])
    return sorted(((k, n) for n, k in sizes.items()), reverse=True)[:count]


def started_ms(pid):
    """When the process started, in ms since the epoch (10 ms steps)."""
    ticks = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    boot = next(float(line.split()[1]) for line in Path("/proc/stat").read_text().splitlines()
                if line.startswith("btime"))
    return (boot + ticks / os.sysconf("SC_CLK_TCK")) * 1000


def thread_cpu_ms(pid, tid=None):
    """User and system time of one thread (the main thread by default), in ms."""
    fields = Path(f"/proc/{pid}/task/{tid or pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(8)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # its own session: whatever of it is left
    except ProcessLookupError:
        pass
    if proc.poll() is None:
        proc.wait()


def spki_hash(cert):
    """Base64 SHA-256 of the certificate's public key, as Chromium's SPKI list takes it."""
    import base64
    import hashlib
    pub = subprocess.run(["openssl", "x509", "-pubkey", "-noout", "-in", str(cert)],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pub,
                         check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


# ------------------------------------------------------------------------------ the bench

class Bench:
    """Certificates, the chat server (its "/" is the page of the measure at hand), the display
    with its window manager, the bus fakes and the accessibility bus."""

    def __init__(self, keep=False):
        self.keep = keep
        self.tmp = Path(tempfile.mkdtemp(prefix="korvel-bench-"))
        tls = self.tmp / "tls"
        tls.mkdir()
        _, self.cert, key = make_certificates(tls)
        self.spki = spki_hash(self.cert)
        self.server = chat_server(self.cert, key, HERE / "www")
        self.xvfb, self.display = start_xvfb()
        self.fakes = self.wm = None
        try:
            from session_bus import SessionBusFakes
            self.fakes = SessionBusFakes()
            self.wm = self._window_manager()
            self.accessibility = self._accessibility_bus()
        except BaseException:
            self.close()
            raise
        self.runs = 0
        self.breakdown = False

    def _window_manager(self):
        ready = self.tmp / "wm-ready"
        wm = subprocess.Popen(["openbox", "--startup", f"touch {ready}"],
                              env=dict(os.environ, DISPLAY=self.display, HOME=str(self.tmp)),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not ready.exists():
            if time.monotonic() > deadline:
                raise RuntimeError("the window manager did not start")
            time.sleep(0.05)
        return wm

    def _accessibility_bus(self):
        # A desktop session has its accessibility bus running before any program starts;
        # starting it here keeps its activation out of the first measured launch.
        return subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
             "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
            capture_output=True, timeout=20).returncode == 0

    def page(self, name):
        """Makes www/<name>/index.html the chat host's "/" page."""
        body = (HERE / "www" / name / "index.html").read_bytes()
        self.server.routes["/"] = Route(body, "text/html; charset=utf-8")
        while not self.server.reports.empty():  # late reports of an earlier run
            self.server.reports.get_nowait()
        while not self.server.actions.empty():
            self.server.actions.get_nowait()

    def folders(self):
        """Fresh home and XDG folders for one run."""
        self.runs += 1
        base = self.tmp / f"run-{self.runs}"
        dirs = {k: base / k for k in ("home", "config", "data", "cache", "runtime")}
        for d in dirs.values():
            d.mkdir(parents=True)
        dirs["runtime"].chmod(0o700)
        return dirs

    def env(self, dirs, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "KORVEL_", "WEBKIT_", "NO_AT_BRIDGE"))
               and "proxy" not in k.lower()}
        env.update({
            "DISPLAY": self.display,
            "HOME": str(dirs["home"]),
            "XDG_CONFIG_HOME": str(dirs["config"]),
            "XDG_DATA_HOME": str(dirs["data"]),
            "XDG_CACHE_HOME": str(dirs["cache"]),
            "XDG_RUNTIME_DIR": str(dirs["runtime"]),
            "GSETTINGS_BACKEND": "memory",
            # The client's test build trusts the bench certificate for the chat host.
            "KORVEL_TEST_CERT_FILE": str(self.cert),
            # The update check is background network work with no counterpart in the browser.
            "KORVEL_CHAT_DISABLE_UPDATES": "1",
        })
        if not self.accessibility:
            env["NO_AT_BRIDGE"] = "1"
        env.update(extra or {})
        return env

    def chromium_argv(self, chromium, extra=()):
        def argv(dirs):
            out = [chromium, f"--app={URL}", f"--user-data-dir={dirs['home'] / 'chromium'}",
                   "--no-first-run", "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", f"--host-resolver-rules=MAP {CHAT_HOST} 127.0.0.1",
                   f"--ignore-certificate-errors-spki-list={self.spki}"]
            if os.geteuid() == 0:
                out.append("--no-sandbox")
            return out + list(extra)
        return argv

    def launch(self, make_argv, extra_env=None):
        """Starts one program (make_argv(folders) -> argv) on fresh folders; returns
        (process, spawn time in ms since the epoch)."""
        dirs = self.folders()
        env = self.env(dirs, extra_env)
        argv = make_argv(dirs)
        log = open(self.tmp / f"run-{self.runs}" / "output.log", "wb")
        t0 = time.time_ns() / 1e6
        proc = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT,
                                cwd=dirs["home"], start_new_session=True)
        return proc, t0

    def output(self):
        return (self.tmp / f"run-{self.runs}" / "output.log").read_text(errors="replace")

    def wait_report(self, kind, timeout):
        try:
            return self.server.wait_report(kind, timeout=timeout)
        except TimeoutError:
            raise RuntimeError(f"no {kind} report; requests {self.server.requests[-5:]}; "
                               "output:\n" + self.output())

    def window(self, visible=True):
        """The client's main window (its X id), or None."""
        found = find_windows(self.display, TITLE) if visible else []
        return found[0] if found else None

    def close_window(self, window):
        request_close(self.display, window)

    def close(self):
        if self.fakes:
            self.fakes.close()
        for proc in (self.wm, self.xvfb):
            if proc:
                proc.terminate()
                proc.wait()
        self.server.close()
        if not self.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)


def fixed(argv):
    return lambda dirs: argv
