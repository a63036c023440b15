#!/usr/bin/python3
"""Launch, idle memory and page round trip of the client against Chromium --app and a bare
WebKitGTK program, all under Xvfb with a private session bus, against a local HTTPS server
playing the chat host behind a CONNECT proxy (the end-to-end tests' machinery).

  launch_memory.py --client PATH [--raw PATH] [--chromium PATH] [--runs N] [--rt-runs N]
                   [--only launch|roundtrip] [--env NAME=VALUE] [--json FILE] [--breakdown]
  launch_memory.py --client PATH --against OTHER [--against-env NAME=VALUE] ...
                   A/B of two client builds or settings: OTHER takes the baselines' place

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
sys.dont_write_bytecode = True  # no cache files in the test support folder
sys.path.insert(0, str(HERE.parent / "tests" / "e2e" / "support"))

from servers import CHAT_HOST, ChatServer, ConnectProxy, make_certificates, start_xvfb  # noqa: E402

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


def started_ms(pid):
    """When the process started, in ms since the epoch (10 ms steps)."""
    ticks = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    boot = next(float(line.split()[1]) for line in Path("/proc/stat").read_text().splitlines()
                if line.startswith("btime"))
    return (boot + ticks / os.sysconf("SC_CLK_TCK")) * 1000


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


# ------------------------------------------------------------------------------ measures

def until_report(bench, argv, page, kind, timeout, extra_env, then):
    """Starts one run, waits for the page's report of this kind, returns then(proc, t0, report)
    and ends the run."""
    proc, t0 = bench.launch(argv, page, extra_env)
    try:
        try:
            report = bench.sites[page][0].wait_report(kind, timeout=timeout)
        except TimeoutError:
            raise RuntimeError(f"no {kind} report; output:\n" + bench.output())
        return then(proc, t0, report)
    finally:
        stop(proc)


def launch_and_idle(bench, argv, extra_env=None):
    """(ms from spawn to first frame, PSS KiB of the tree, {name: KiB}) of one run."""
    def idle(proc, t0, report):
        time.sleep(IDLE_SECONDS)
        total, parts = tree_pss(proc.pid)
        if bench.breakdown:
            for pid, name in tree(proc.pid):
                maps = ", ".join(f"{Path(n).name} {k / 1024:.1f}" for k, n in top_mappings(pid))
                print(f"  {name} ({pid}) started at {started_ms(pid) - t0:.0f} ms: {maps}", flush=True)
        return report["t"] - t0, total, parts
    return until_report(bench, argv, "launch", "first-frame", 40, extra_env, idle)


def round_trip(bench, argv, extra_env=None):
    def mean(proc, t0, report):
        if "error" in report:
            raise RuntimeError(f"round trip failed: {report['error']}")
        return report["mean_ms"]
    return until_report(bench, argv, "roundtrip", "round-trip", 60, extra_env, mean)


def fixed(argv):
    return lambda dirs, page: argv


def ratio_line(name, ours, theirs, goal, unit, smaller_is_better=True):
    ratio = ours / theirs
    met = ratio <= goal if smaller_is_better else ratio >= goal
    sign = "<=" if smaller_is_better else ">="
    return (f"{name:<11} ours {ours:9.3f} {unit:<4} baseline {theirs:9.3f} {unit:<4} "
            f"ratio {ratio:5.2f} (goal {sign} {goal}) {'MET' if met else 'NOT MET'}")


def measure_launch(bench, sides, runs):
    """{side name: [(ms, KiB, parts)]}, the sides taking turns at going first."""
    out = {name: [] for name, _, _ in sides}
    for i in range(runs):
        order = sides if i % 2 == 0 else sides[::-1]  # drift of the machine spreads over both
        for name, argv, env in order:
            r = launch_and_idle(bench, argv, env)
            out[name].append(r)
            print(f"  run {i + 1} {name:<9} first frame {r[0]:7.1f} ms  PSS {r[1] / 1024:6.1f} MiB",
                  flush=True)
    return out


def measure_round_trip(bench, sides, runs):
    out = {name: [] for name, _, _ in sides}
    for i in range(runs):
        for name, argv, env in sides:
            out[name].append(round_trip(bench, argv, env) * 1000)
        print(f"  run {i + 1} round trip " + "  ".join(f"{n} {v[-1]:.1f} us" for n, v in out.items()),
              flush=True)
    return out


def env_pairs(items):
    return dict(e.split("=", 1) for e in items)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True, help="the client's test build")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the client")
    parser.add_argument("--raw", help="raw_webkit_roundtrip: the round trip baseline")
    parser.add_argument("--chromium", default="/usr/bin/chromium", help="the launch and memory baseline")
    parser.add_argument("--against", help="compare with this client build instead of the baselines")
    parser.add_argument("--against-env", action="append", default=[], help="NAME=VALUE for --against")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--rt-runs", type=int, default=5)
    parser.add_argument("--only", choices=("launch", "roundtrip"))
    parser.add_argument("--json", help="write the measurements here")
    parser.add_argument("--keep", action="store_true", help="keep the run folders")
    parser.add_argument("--breakdown", action="store_true", help="largest mappings of each process")
    args = parser.parse_args()
    if os.environ.get("KORVEL_BENCH_BUS") != "1":
        # A private session bus for the whole measurement; it ends with it. What the bus and
        # the services it starts say goes to a log, the measurements to standard output.
        env = dict(os.environ, KORVEL_BENCH_BUS="1")
        log = Path(tempfile.gettempdir()) / f"korvel-bench-{os.getpid()}.log"
        print(f"(diagnostics: {log})", flush=True)
        fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(fd, 2)
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__,
                                        *sys.argv[1:]], env)
    absolute = lambda path: str(Path(path).resolve())
    bench = Bench(keep=args.keep)
    bench.breakdown = args.breakdown
    ours = ("ours", fixed([absolute(args.client)]), env_pairs(args.env))
    if args.against:
        other = ("against", fixed([absolute(args.against)]), env_pairs(args.against_env))
        launch_base = rt_base = other
    else:
        launch_base = ("chromium", bench.chromium_argv(args.chromium), None)
        rt_base = ("raw", fixed([absolute(args.raw), URL]), None) if args.raw else None
    results, lines = {}, []
    try:
        if args.only in (None, "launch"):
            runs = measure_launch(bench, [ours, launch_base], args.runs)
            mine, base = runs["ours"], runs[launch_base[0]]
            launch = (statistics.median(r[0] for r in mine), statistics.median(r[0] for r in base))
            memory = (statistics.median(r[1] for r in mine) / 1024, statistics.median(r[1] for r in base) / 1024)
            results["launch_ms"] = {"ours": launch[0], launch_base[0]: launch[1]}
            results["idle_pss_mib"] = {"ours": memory[0], launch_base[0]: memory[1]}
            lines.append(ratio_line("launch", *launch, GOALS["launch"], "ms"))
            lines.append(ratio_line("memory", *memory, GOALS["memory"], "MiB"))
            for name, side_runs in (("ours", mine), (launch_base[0], base)):
                parts = side_runs[len(side_runs) // 2][2]
                results.setdefault("pss_parts_kib", {})[name] = parts
                lines.append(f"  PSS by process ({name}, MiB): " +
                             ", ".join(f"{n} {k / 1024:.1f}" for n, k in sorted(parts.items(), key=lambda p: -p[1])))
        if args.only in (None, "roundtrip") and rt_base:
            runs = measure_round_trip(bench, [ours, rt_base], args.rt_runs)
            rt = (statistics.median(runs["ours"]), statistics.median(runs[rt_base[0]]))
            results["roundtrip_us"] = {"ours": rt[0], rt_base[0]: rt[1]}
            lines.append(ratio_line("round trip", *rt, GOALS["roundtrip"], "us"))
    finally:
        bench.close()
    print("\n".join(lines))
    if args.json:
        Path(args.json).write_text(json.dumps(results, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception:  # standard error is the bus log: say it here
        import traceback
        traceback.print_exc(file=sys.stdout)
        sys.exit(1)
