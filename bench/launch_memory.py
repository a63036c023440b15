#!/usr/bin/python3
"""Launch, idle memory and page round trip of the client against Chromium --app and a bare
WebKitGTK program, all under Xvfb with a private session bus, against a local HTTPS server
playing the chat host behind a CONNECT proxy (the end-to-end tests' machinery).

  launch_memory.py --client PATH [--raw PATH] [--chromium PATH] [--runs N] [--rt-runs N]
                   [--only launch|roundtrip] [--json FILE]

launch: process spawn to the page's report of its first requestAnimationFrame after load
        (performance.timeOrigin + performance.now()), median over runs, fresh folders per run.
memory: 5 s after that report, the PSS of the whole process tree (/proc/PID/smaps_rollup).
round trip: the mean of 2000 sequential page calls ("get_versions" through the page API, or
        the raw program's message handler), median over runs.
The client must be a test build (it reads KORVEL_TEST_CERT_FILE and KORVEL_TEST_PROXY).
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e" / "support"))

from servers import CHAT_HOST, ChatServer, ConnectProxy, make_certificates  # noqa: E402

URL = f"https://{CHAT_HOST}/"
IDLE_SECONDS = 5.0
GOALS = {"launch": 0.9, "memory": 0.6, "roundtrip": 1.2}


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


def tree_pss(root):
    """(total KiB, {process name: KiB}) over the process tree."""
    parts = {}
    for pid, name in tree(root):
        parts[name] = parts.get(name, 0) + pss_kib(pid)
    return sum(parts.values()), parts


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


# ------------------------------------------------------------------------------ the bench

class Bench:
    """Certificates, one server and proxy per bench page, the display and the bus fakes."""

    def __init__(self, keep=False):
        self.keep = keep
        self.tmp = Path(tempfile.mkdtemp(prefix="korvel-bench-"))
        tls = self.tmp / "tls"
        tls.mkdir()
        _, self.cert, key = make_certificates(tls)
        self.spki = spki_hash(self.cert)
        self.sites = {}
        for page in ("launch", "roundtrip"):
            server = ChatServer(HERE / "www" / page, self.cert, key)
            self.sites[page] = (server, ConnectProxy(server.port))
        self.xvfb, self.display = start_xvfb()
        from session_bus import SessionBusFakes
        self.fakes = SessionBusFakes()
        self.runs = 0
        self.breakdown = False

    def folders(self):
        """Fresh home and XDG folders for one run."""
        self.runs += 1
        base = self.tmp / f"run-{self.runs}"
        dirs = {k: base / k for k in ("home", "config", "data", "cache", "runtime")}
        for d in dirs.values():
            d.mkdir(parents=True)
        dirs["runtime"].chmod(0o700)
        return dirs

    def env(self, dirs, page, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "KORVEL_", "WEBKIT_")) and "proxy" not in k.lower()}
        env.update({
            "DISPLAY": self.display,
            "HOME": str(dirs["home"]),
            "XDG_CONFIG_HOME": str(dirs["config"]),
            "XDG_DATA_HOME": str(dirs["data"]),
            "XDG_CACHE_HOME": str(dirs["cache"]),
            "XDG_RUNTIME_DIR": str(dirs["runtime"]),
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
            "KORVEL_TEST_CERT_FILE": str(self.cert),
            "KORVEL_TEST_PROXY": f"http://127.0.0.1:{self.sites[page][1].port}",
            # The update check is background network work with no counterpart in the browser.
            "KORVEL_CHAT_DISABLE_UPDATES": "1",
        })
        env.update(extra or {})
        return env

    def chromium_argv(self, chromium):
        return lambda dirs, page: self._chromium_argv(chromium, dirs, page)

    def _chromium_argv(self, chromium, dirs, page):
        argv = [chromium, f"--app={URL}", f"--user-data-dir={dirs['home'] / 'chromium'}",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-gpu", "--disable-quic",
                f"--proxy-server=http://127.0.0.1:{self.sites[page][1].port}",
                f"--ignore-certificate-errors-spki-list={self.spki}"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")
        return argv

    def launch(self, make_argv, page, extra_env=None):
        """Starts one program (make_argv(folders, page) -> argv) on fresh folders; returns
        (process, spawn time in ms)."""
        server = self.sites[page][0]
        while not server.reports.empty():  # late reports of an earlier run
            server.reports.get_nowait()
        dirs = self.folders()
        env = self.env(dirs, page, extra_env)
        argv = make_argv(dirs, page)
        log = open(self.tmp / f"run-{self.runs}" / "output.log", "wb")
        t0 = time.time_ns() / 1e6
        proc = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT,
                                cwd=dirs["home"], start_new_session=True)
        return proc, t0

    def output(self):
        return (self.tmp / f"run-{self.runs}" / "output.log").read_text(errors="replace")

    def close(self):
        self.fakes.close()
        self.xvfb.terminate()
        self.xvfb.wait()
        for server, proxy in self.sites.values():
            server.close()
            proxy.close()
        if not self.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)


def spki_hash(cert):
    """Base64 SHA-256 of the certificate's public key, as Chromium's SPKI list takes it."""
    pub = subprocess.run(["openssl", "x509", "-pubkey", "-noout", "-in", str(cert)],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pub,
                         check=True, capture_output=True).stdout
    import base64
    import hashlib
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


# ------------------------------------------------------------------------------ measures

def launch_and_idle(bench, argv, extra_env=None):
    """(ms from spawn to first frame, PSS KiB of the tree, {name: KiB}) of one run."""
    proc, t0 = bench.launch(argv, "launch", extra_env)
    try:
        try:
            report = bench.sites["launch"][0].wait_report("first-frame", timeout=40)
        except TimeoutError:
            raise RuntimeError("no first frame; output:\n" + bench.output())
        launch_ms = report["t"] - t0
        time.sleep(IDLE_SECONDS)
        total, parts = tree_pss(proc.pid)
        if bench.breakdown:
            for pid, name in tree(proc.pid):
                print(f"  {name} ({pid}): " + ", ".join(f"{Path(n).name} {k / 1024:.1f}"
                                                       for k, n in top_mappings(pid)), file=sys.stderr)
        return launch_ms, total, parts
    finally:
        stop(proc)


def round_trip(bench, argv, extra_env=None):
    proc, _ = bench.launch(argv, "roundtrip", extra_env)
    try:
        try:
            report = bench.sites["roundtrip"][0].wait_report("round-trip", timeout=60)
        except TimeoutError:
            raise RuntimeError("no round trip report; output:\n" + bench.output())
        if "error" in report:
            raise RuntimeError(f"round trip failed: {report['error']}")
        return report["mean_ms"]
    finally:
        stop(proc)


def fixed(argv):
    return lambda dirs, page: argv


def ratio_line(name, ours, theirs, goal, unit, smaller_is_better=True):
    ratio = ours / theirs
    met = ratio <= goal if smaller_is_better else ratio >= goal
    sign = "<=" if smaller_is_better else ">="
    return (f"{name:<11} ours {ours:9.3f} {unit:<4} baseline {theirs:9.3f} {unit:<4} "
            f"ratio {ratio:5.2f} (goal {sign} {goal}) {'MET' if met else 'NOT MET'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True, help="the client's test build")
    parser.add_argument("--raw", help="raw_webkit_roundtrip")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--rt-runs", type=int, default=5)
    parser.add_argument("--only", choices=("launch", "roundtrip"))
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the client")
    parser.add_argument("--json", help="write the measurements here")
    parser.add_argument("--keep", action="store_true", help="keep the run folders")
    parser.add_argument("--breakdown", action="store_true", help="largest mappings of each process")
    args = parser.parse_args()
    if os.environ.get("KORVEL_BENCH_BUS") != "1":
        # A private session bus for the whole measurement; it ends with it.
        env = dict(os.environ, KORVEL_BENCH_BUS="1")
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__,
                                        *sys.argv[1:]], env)
    client_env = dict(e.split("=", 1) for e in args.env)
    args.client = str(Path(args.client).resolve())
    if args.raw:
        args.raw = str(Path(args.raw).resolve())
    bench = Bench(keep=args.keep)
    bench.breakdown = args.breakdown
    results, lines = {}, []
    try:
        if args.only in (None, "launch"):
            ours, theirs = [], []
            pair = [("ours", fixed([args.client])), ("chromium", bench.chromium_argv(args.chromium))]
            for i in range(args.runs):
                # Alternate who goes first, so drift of the machine spreads over both.
                for side, argv in (pair if i % 2 == 0 else pair[::-1]):
                    r = launch_and_idle(bench, argv, client_env if side == "ours" else None)
                    (ours if side == "ours" else theirs).append(r)
                    print(f"  run {i + 1} {side:<8} first frame {r[0]:7.1f} ms  PSS {r[1] / 1024:6.1f} MiB",
                          file=sys.stderr)
            launch = (statistics.median(r[0] for r in ours), statistics.median(r[0] for r in theirs))
            memory = (statistics.median(r[1] for r in ours) / 1024, statistics.median(r[1] for r in theirs) / 1024)
            results["launch_ms"] = {"ours": launch[0], "chromium": launch[1]}
            results["idle_pss_mib"] = {"ours": memory[0], "chromium": memory[1]}
            results["pss_parts_kib"] = {"ours": ours[-1][2], "chromium": theirs[-1][2]}
            lines.append(ratio_line("launch", *launch, GOALS["launch"], "ms"))
            lines.append(ratio_line("memory", *memory, GOALS["memory"], "MiB"))
            for side, runs in (("ours", ours), ("chromium", theirs)):
                parts = ", ".join(f"{n} {k / 1024:.1f}" for n, k in sorted(runs[-1][2].items(), key=lambda p: -p[1]))
                lines.append(f"  PSS by process ({side}, MiB): {parts}")
        if args.only in (None, "roundtrip") and args.raw:
            ours, raw = [], []
            for i in range(args.rt_runs):
                ours.append(round_trip(bench, fixed([args.client]), client_env))
                raw.append(round_trip(bench, fixed([args.raw, URL])))
                print(f"  run {i + 1} round trip ours {ours[-1] * 1000:.1f} us raw {raw[-1] * 1000:.1f} us",
                      file=sys.stderr)
            rt = (statistics.median(ours) * 1000, statistics.median(raw) * 1000)
            results["roundtrip_us"] = {"ours": rt[0], "raw": rt[1]}
            lines.append(ratio_line("round trip", *rt, GOALS["roundtrip"], "us"))
    finally:
        bench.close()
    print("\n".join(lines))
    if args.json:
        Path(args.json).write_text(json.dumps(results, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
