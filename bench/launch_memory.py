"""Launch, idle and tray memory, page round trip and pipelined calls, a soak and a storm of
window moves: the client against Chromium --app and a bare WebKitGTK program (or, with
--against, another client build), all under Xvfb with a window manager, a private session bus
and a private network where the chat host is 127.0.0.1:443 (see harness.py).

  launch_memory.py --client PATH [--raw PATH] [--chromium PATH] [--runs N] [--rt-runs N]
                   [--tray-runs N] [--soak-minutes M] [--only launch,tray,roundtrip,storm,soak]
                   [--env NAME=VALUE] [--json FILE] [--breakdown]
  launch_memory.py --client PATH --against OTHER [--against-env NAME=VALUE] ...
                   A/B of two client builds or settings: OTHER takes the baselines' place

launch: process spawn to the page's report of its first requestAnimationFrame after load
        (performance.timeOrigin + performance.now()), median over runs, fresh folders per run.
memory: 5 s after that report, the PSS of the whole process tree (/proc/PID/smaps_rollup).
tray:   the tree's PSS 60 s after the window is closed to the tray (the page keeps running).
round trip: the mean of 2000 sequential page calls ("get_versions" through the page API, or
        the raw program's message handler), median over runs; then 10,000 calls at once.
The measures run in the order --only names them. The client must be a test build (it reads
KORVEL_TEST_CERT_FILE).
"""
import argparse
import json
import os
import statistics
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from endurance import soak, soak_lines, storm, storm_lines  # noqa: E402
from harness import (URL, Bench, enter_private_network, fixed, started_ms, stop,  # noqa: E402
                     top_mappings, tree, tree_pss)

IDLE_SECONDS = 5.0
TRAY_SECONDS = 60.0
GOALS = {"launch": 0.9, "memory": 0.6, "tray": 0.5, "roundtrip": 1.2}
MEASURES = ("launch", "tray", "roundtrip", "storm", "soak")


# ------------------------------------------------------------------------------ measures

def until_report(bench, argv, page, kind, timeout, extra_env, then):
    """Starts one run on this page, waits for the page's report of this kind, returns
    then(proc, t0, report) and ends the run."""
    bench.page(page)
    proc, t0 = bench.launch(argv, extra_env)
    try:
        return then(proc, t0, bench.wait_report(kind, timeout))
    finally:
        stop(proc)


def print_breakdown(proc, t0):
    for pid, name in tree(proc.pid):
        maps = ", ".join(f"{Path(n).name} {k / 1024:.1f}" for k, n in top_mappings(pid))
        print(f"  {name} ({pid}) started at {started_ms(pid) - t0:.0f} ms: {maps}", flush=True)


def launch_and_idle(bench, argv, extra_env=None):
    """(ms from spawn to first frame, PSS KiB of the tree, {name: KiB}) of one run."""
    def idle(proc, t0, report):
        time.sleep(IDLE_SECONDS)
        total, parts = tree_pss(proc.pid)
        if bench.breakdown:
            print_breakdown(proc, t0)
        return report["t"] - t0, total, parts
    return until_report(bench, argv, "launch", "first-frame", 40, extra_env, idle)


def in_tray(bench, argv, extra_env=None):
    """(PSS KiB of the tree, {name: KiB}) 60 s after the window was closed to the tray."""
    def tray(proc, t0, report):
        time.sleep(IDLE_SECONDS)
        window = bench.window()
        if window is None:
            raise RuntimeError("no main window to close")
        bench.close_window(window)
        deadline = time.monotonic() + 5
        while bench.window() is not None:
            if time.monotonic() > deadline:
                raise RuntimeError("the window did not go to the tray")
            time.sleep(0.05)
        time.sleep(TRAY_SECONDS)
        if proc.poll() is not None:
            raise RuntimeError("the client ended instead of going to the tray")
        total, parts = tree_pss(proc.pid)
        if bench.breakdown:
            print_breakdown(proc, t0)
        return total, parts
    return until_report(bench, argv, "launch", "first-frame", 40, extra_env, tray)


def round_trip(bench, argv, extra_env=None):
    """(sequential mean ms, pipelined record) of one run."""
    def mean(proc, t0, report):
        if "error" in report:
            raise RuntimeError(f"round trip failed: {report['error']}")
        return report["mean_ms"], report["pipelined"]
    return until_report(bench, argv, "roundtrip", "round-trip", 90, extra_env, mean)


def ratio_line(name, ours, theirs, goal, unit, smaller_is_better=True):
    ratio = ours / theirs
    met = ratio <= goal if smaller_is_better else ratio >= goal
    sign = "<=" if smaller_is_better else ">="
    return (f"{name:<11} ours {ours:9.3f} {unit:<4} baseline {theirs:9.3f} {unit:<4} "
            f"ratio {ratio:5.2f} (goal {sign} {goal}) {'MET' if met else 'NOT MET'}")


def spread(values):
    return f"median {statistics.median(values):.1f}, {min(values):.1f} to {max(values):.1f}"


def pair_line(ours, theirs):
    """The two sides' runs of one pair ran back to back, so their ratio moves less with the
    machine's load than either side's median does."""
    ratios = [a / b for a, b in zip(ours, theirs)]
    low, _, high = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
    return (f"  ratio of each pair: median {statistics.median(ratios):.3f}, quartiles {low:.3f} to "
            f"{high:.3f}, {min(ratios):.3f} to {max(ratios):.3f}; ours faster in "
            f"{sum(r < 1 for r in ratios)} of {len(ratios)}")


def alternate(sides, runs, one, show):
    """{side name: [one(side) results]}, the sides taking turns at going first, so that drift
    of the machine spreads over both."""
    out = {name: [] for name, _, _ in sides}
    for i in range(runs):
        for name, argv, env in (sides if i % 2 == 0 else sides[::-1]):
            out[name].append(one(argv, env))
            print(f"  run {i + 1} {name:<9} {show(out[name][-1])}", flush=True)
    return out


def pss_parts_line(name, parts):
    return (f"  PSS by process ({name}, MiB): " +
            ", ".join(f"{n} {k / 1024:.1f}" for n, k in sorted(parts.items(), key=lambda p: -p[1])))


def env_pairs(items):
    return dict(e.split("=", 1) for e in items)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True, help="the client's test build")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the client")
    parser.add_argument("--raw", help="raw_webkit_roundtrip: the round trip baseline")
    parser.add_argument("--chromium", default="/usr/bin/chromium", help="the launch and memory baseline")
    parser.add_argument("--chromium-arg", action="append", default=[],
                        help="one more argument for Chromium (e.g. --chromium-arg=--disable-gpu)")
    parser.add_argument("--against", help="compare with this client build instead of the baselines")
    parser.add_argument("--against-env", action="append", default=[], help="NAME=VALUE for --against")
    parser.add_argument("--runs", type=int, default=9, help="launch pairs")
    parser.add_argument("--rt-runs", type=int, default=5, help="round trip pairs")
    parser.add_argument("--tray-runs", type=int, default=3, help="tray memory runs (a side)")
    parser.add_argument("--soak-minutes", type=float, default=20, help="PSS sampled over this long")
    parser.add_argument("--soak-warm-up", type=float, default=2, help="minutes before the first sample")
    parser.add_argument("--only", default=",".join(MEASURES),
                        help="comma-separated measures, run in this order: " + ",".join(MEASURES))
    parser.add_argument("--json", help="write the measurements here")
    parser.add_argument("--keep", action="store_true", help="keep the run folders")
    parser.add_argument("--breakdown", action="store_true", help="largest mappings of each process")
    args = parser.parse_args()
    only = args.only.split(",")
    if not set(only) <= set(MEASURES):
        parser.error(f"--only takes {','.join(MEASURES)}")
    enter_private_network(sys.argv)

    absolute = lambda path: str(Path(path).resolve())
    bench = Bench(keep=args.keep)
    bench.breakdown = args.breakdown
    print(f"(accessibility bus: {'running' if bench.accessibility else 'not available, NO_AT_BRIDGE=1'})",
          flush=True)
    ours = ("ours", fixed([absolute(args.client)]), env_pairs(args.env))
    if args.against:
        other = ("against", fixed([absolute(args.against)]), env_pairs(args.against_env))
        launch_bases, rt_base = [other], other
    else:
        # Chromium as a user runs it, and without its GPU process (on a machine without a GPU
        # its default is software GL in that process), so either comparison can be read.
        launch_bases = [("chromium", bench.chromium_argv(args.chromium, args.chromium_arg), None),
                        ("chromium-nogpu", bench.chromium_argv(
                            args.chromium, args.chromium_arg + ["--disable-gpu"]), None)]
        rt_base = ("raw", fixed([absolute(args.raw), URL]), None) if args.raw else None
    mine_sides = [ours] + ([rt_base] if args.against else [])
    results, lines = {}, []
    idle_base = None
    try:
        for measure in only:
            print(f"== {measure}", flush=True)
            if measure == "launch":
                runs = alternate([ours, *launch_bases], args.runs,
                                 lambda argv, env: launch_and_idle(bench, argv, env),
                                 lambda r: f"first frame {r[0]:7.1f} ms  PSS {r[1] / 1024:6.1f} MiB")
                results["launch_ms"] = {n: [r[0] for r in v] for n, v in runs.items()}
                results["idle_pss_mib"] = {n: [r[1] / 1024 for r in v] for n, v in runs.items()}
                launch = {n: statistics.median(r[0] for r in v) for n, v in runs.items()}
                memory = {n: statistics.median(r[1] for r in v) / 1024 for n, v in runs.items()}
                idle_base = memory[launch_bases[0][0]]
                for base, _, _ in launch_bases:
                    lines.append(ratio_line("launch", launch["ours"], launch[base], GOALS["launch"], "ms")
                                 + f" ({base})")
                for name, side_runs in runs.items():
                    lines.append(f"  launch ms ({name}): {spread([r[0] for r in side_runs])}")
                for base, _, _ in launch_bases:
                    lines.append(ratio_line("memory", memory["ours"], memory[base], GOALS["memory"], "MiB")
                                 + f" ({base})")
                for name, side_runs in runs.items():
                    lines.append(f"  idle PSS MiB ({name}): {spread([r[1] / 1024 for r in side_runs])}")
                    parts = sorted(side_runs, key=lambda r: r[1])[len(side_runs) // 2][2]
                    results.setdefault("pss_parts_kib", {})[name] = parts
                    lines.append(pss_parts_line(name, parts))
            elif measure == "tray":
                runs = alternate(mine_sides, args.tray_runs,
                                 lambda argv, env: in_tray(bench, argv, env),
                                 lambda r: f"in the tray PSS {r[0] / 1024:6.1f} MiB")
                medians = {n: statistics.median(r[0] for r in v) / 1024 for n, v in runs.items()}
                results["tray_pss_mib"] = {n: [r[0] / 1024 for r in v] for n, v in runs.items()}
                if args.against:
                    lines.append(ratio_line("tray", medians["ours"], medians["against"], 1.0, "MiB"))
                elif idle_base:
                    lines.append(ratio_line("tray", medians["ours"], idle_base, GOALS["tray"], "MiB")
                                 + " (baseline: Chromium idle)")
                else:
                    lines.append(f"tray        ours {medians['ours']:9.3f} MiB (run launch first "
                                 "for Chromium's idle PSS)")
                for name, side_runs in runs.items():
                    parts = sorted(side_runs, key=lambda r: r[0])[len(side_runs) // 2][1]
                    lines.append(pss_parts_line(name + ", tray", parts))
            elif measure == "roundtrip" and rt_base:
                runs = alternate([ours, rt_base], args.rt_runs,
                                 lambda argv, env: round_trip(bench, argv, env),
                                 lambda r: f"round trip {r[0] * 1000:7.1f} us  pipelined "
                                           f"{r[1]['answered']}/{r[1]['n']} in {r[1]['ms']:.0f} ms")
                rt = {n: [r[0] * 1000 for r in v] for n, v in runs.items()}
                rate = {n: [r[1]["n"] / r[1]["ms"] * 1000 for r in v] for n, v in runs.items()}
                lost = {n: sum(r[1]["n"] - r[1]["answered"] for r in v) for n, v in runs.items()}
                results["roundtrip_us"] = rt
                results["pipelined_calls_per_s"] = rate
                lines.append(ratio_line("round trip", statistics.median(rt["ours"]),
                                        statistics.median(rt[rt_base[0]]), GOALS["roundtrip"], "us"))
                for name in runs:
                    lines.append(f"  round trip us ({name}): {spread(rt[name])}")
                lines.append(pair_line(rt["ours"], rt[rt_base[0]]))
                for name in runs:
                    lines.append(f"pipelined   {name:<8} {statistics.median(rate[name]):8.0f} calls/s "
                                 f"({spread(rate[name])}), {lost[name]} of "
                                 f"{sum(r[1]['n'] for r in runs[name])} unanswered"
                                 + (" (goal >= 10000/s, all answered)" if name == "ours" else ""))
            elif measure == "storm":
                # The bare WebKit program shows what the toolkit and WebKit cost per move alone.
                for name, argv, env in mine_sides + ([rt_base] if rt_base and not args.against else []):
                    r = storm(bench, argv, env)
                    results.setdefault("storm", {})[name] = r
                    lines += [f"{line} ({name})" for line in storm_lines(r, goal=name != "raw")]
                    print(f"  {lines[-1]}", flush=True)
            elif measure == "soak":
                r = soak(bench, ours[1], ours[2], args.soak_minutes, args.soak_warm_up,
                         log=lambda text: print(text, flush=True))
                results["soak"] = r
                lines += soak_lines(r)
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
