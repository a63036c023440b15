"""The client over time: a soak of steady page traffic (memory growth, lost answers) and a storm
of window moves through the window manager (UI thread time per event, backlog)."""
import ctypes
import ctypes.util
import time

import statistics

from harness import stop, thread_cpu_ms, tree_private, tree_pss

SAMPLE_S = 60


def soak(bench, argv, env, minutes, warm_up_minutes=2.0, log=print):
    """The page makes 20 commands a second for `minutes`; PSS of the tree each minute after the
    warm-up. Returns a record of the samples, the growth and the page's counts."""
    warm_up_s = warm_up_minutes * 60
    bench.page("soak")
    proc, _ = bench.launch(argv, env)
    try:
        bench.wait_report("soak-ready", 40)
        start = time.monotonic()
        samples, private = [], []
        end = start + warm_up_s + minutes * 60
        next_sample = start + warm_up_s
        while next_sample <= end:
            time.sleep(max(0.0, next_sample - time.monotonic()))
            if proc.poll() is not None:
                raise RuntimeError("the client ended during the soak:\n" + bench.output())
            samples.append(tree_pss(proc.pid)[0] / 1024)
            private.append(tree_private(proc.pid) / 1024)
            log(f"  soak minute {(next_sample - start) / 60:4.1f}  PSS {samples[-1]:6.1f} MiB  "
                f"private {private[-1]:6.1f} MiB")
            next_sample += SAMPLE_S
        bench.server.actions.put("stop")
        final = bench.wait_report("soak-final", 30)
    finally:
        stop(proc)
    return {
        "minutes": minutes, "warm_up_minutes": warm_up_minutes, "pss_mib": samples,
        "private_mib": private, "growth": growth(samples), "private_growth": growth(private),
        "page": {k: v for k, v in final.items() if k != "kind"},
    }


def growth(samples):
    """Change from the start to the end of the samples, each end the median of its three
    samples: PSS dips for a minute whenever another program maps the same libraries (their
    pages are then shared out further), which is no change of ours."""
    k = max(1, min(3, len(samples) // 2))  # the ends never overlap
    head, tail = samples[:k], samples[-k:]
    return statistics.median(tail) / statistics.median(head) - 1


def soak_lines(r):
    p = r["page"]
    lost = p["sent"] - p["answered"]
    ok = (r["growth"] <= 0.05 and lost == 0 and p["failed"] == 0
          and p["configEvents"] == p["configSets"] and p["throttleEvents"] >= p["idleSets"])
    pss, private = r["pss_mib"], r["private_mib"]
    return [f"soak        {r['minutes']:g} min after {r['warm_up_minutes']:g} min warm-up: PSS "
            f"{pss[0]:.1f} -> {pss[-1]:.1f} MiB ({min(pss):.1f} to {max(pss):.1f}), growth "
            f"{r['growth'] * 100:+.1f} % (goal <= +5 %), private {private[0]:.1f} -> {private[-1]:.1f} MiB "
            f"({r['private_growth'] * 100:+.1f} %); {p['sent']} calls, {lost} unanswered, "
            f"{p['failed']} failed, events config {p['configEvents']}/{p['configSets']} "
            f"throttle {p['throttleEvents']} (>= {p['idleSets']}) {'MET' if ok else 'NOT MET'}"]


class Mover:
    """Moves one window by plain X requests: with a window manager running, each becomes a
    configure request the manager carries out, as a user's drag does."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)

    def move(self, window, x, y):
        self.x.XMoveWindow(self.dpy, window, x, y)
        self.x.XFlush(self.dpy)

    def close(self):
        self.x.XSync(self.dpy, 0)
        self.x.XCloseDisplay(self.dpy)


def storm(bench, argv, env, rate=1000, seconds=5.0, quiet_s=2.0):
    """Window moves at `rate` a second for `seconds`. The UI thread's time over the storm and
    the settling after it, less its idle time over as long, per move; the delay from the last
    move to the page's last throttle event; a round trip just after."""
    bench.page("storm")
    proc, _ = bench.launch(argv, env)
    mover = Mover(bench.display)
    try:
        bench.wait_report("storm-ready", 40)
        deadline = time.monotonic() + 10
        window = None
        while window is None and time.monotonic() < deadline:
            window = bench.window()
            time.sleep(0.05)
        if window is None:
            raise RuntimeError("no main window to move")
        time.sleep(1.0)  # the start's own work is over
        bench.server.actions.put("count")
        before = bench.wait_report("storm-count", 10)["count"]
        idle0 = thread_cpu_ms(proc.pid)
        time.sleep(quiet_s)
        idle_rate = (thread_cpu_ms(proc.pid) - idle0) / quiet_s  # ms of CPU a second

        cpu0, t0 = thread_cpu_ms(proc.pid), time.monotonic()
        moves = int(rate * seconds)
        for i in range(moves):
            # Within a screen, every move a different place, so each is a real move.
            mover.move(window, 100 + (i * 7) % 400, 100 + (i * 3) % 200)
            wait = t0 + (i + 1) / rate - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        t_last = time.time() * 1000
        sent_s = time.monotonic() - t0
        time.sleep(1.0)  # what is queued drains
        cpu1, t1 = thread_cpu_ms(proc.pid), time.monotonic()
        bench.server.actions.put("count")
        after = bench.wait_report("storm-count", 10)
    finally:
        mover.close()
        stop(proc)
    events = after["count"] - before
    busy = cpu1 - cpu0 - idle_rate * (t1 - t0)
    return {"moves": moves, "sent_rate": moves / sent_s, "events": events,
            "us_per_move": busy * 1000 / moves, "drain_ms": after["last"] - t_last,
            "round_trip_ms": after["roundTripMs"], "answer_ok": after["ok"]}


def storm_lines(r, goal=True):
    """The storm's line; without the goal (a program with no page API), the UI thread's time only."""
    if not goal:
        return [f"storm       {r['moves']} moves at {r['sent_rate']:.0f}/s: UI thread "
                f"{r['us_per_move']:.1f} us a move"]
    ok = r["us_per_move"] <= 50 and r["drain_ms"] <= 250 and r["answer_ok"]
    return [f"storm       {r['moves']} moves at {r['sent_rate']:.0f}/s, {r['events']} throttle events: "
            f"UI thread {r['us_per_move']:.1f} us a move (goal <= 50), last event "
            f"{r['drain_ms']:.0f} ms after the last move, round trip after {r['round_trip_ms']:.1f} ms "
            f"{'MET' if ok else 'NOT MET'}"]
