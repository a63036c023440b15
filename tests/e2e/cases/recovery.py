"""The chat page always comes back: after its web process dies (again and again), when the chat
host cannot be reached at start, when an embed sends the top frame to about:blank, and after a
certificate failure, which only the reload keys retry."""
import os
import re
import signal
import time

from registry import case
from servers import Route, make_certificates
from session import ORIGIN, TITLE, Session, expect, pointer_watch, wait_for, web_processes

# The background of the client's own waiting page.
WAITING_PAGE = "#1a2332"
# A network failure's first retry comes this long after it: 2 s, on GLib's whole-second timers,
# which may fire up to a second late.
RETRY_DUE = 3.0


def waiting_page_shown(s: Session):
    return s.pixel(20, 20) == WAITING_PAGE


def log_lines(s: Session, pattern):
    """The startup log's lines matching pattern, and the same lines of the client's stderr."""
    logs = s.startup_logs()
    found = [m for line in logs[0].read_text().splitlines() if (m := re.search(pattern, line))] if logs else []
    stderr = [line for line in s.client_output().splitlines() if re.search(pattern, line)]
    return found, stderr


def page_answers(s: Session):
    r = s.run_js("return await mirel.core.invoke('get_versions');")
    expect(r["ok"] and isinstance(r["value"], dict), f"the page API after the comeback: {r}")


@case()
def test_web_process_killed(s: Session):
    proc, _ = s.start()
    killed = []
    for _ in range(5):
        # The process that shows the page now, not the one killed before (until it is reaped).
        web = wait_for("the page's web process",
                       lambda: [p for p in web_processes(proc.pid) if p not in killed])[0]
        os.kill(web, signal.SIGKILL)
        killed.append(web)
        at = time.monotonic()
        s.server.wait_report("hello", timeout=25)
        killed_for = time.monotonic() - at
        found, _ = log_lines(s, r"process crashed; loading \S+ again(?: in (\d+) s)?")
        expect(len(found) == len(killed), f"log lines {found} after {len(killed)} kills")
        delay = int(found[-1].group(1) or 0)
        expect(killed_for >= delay - 0.5, f"back after {killed_for:.1f} s, announced {delay} s")
    found, stderr = log_lines(s, r"process crashed; loading \S+ again(?: in (\d+) s)?")
    expect([int(m.group(1) or 0) for m in found] == [0, 1, 2, 4, 8], f"the back-off: {[m.group(0) for m in found]}")
    expect(len(stderr) == 5, f"stderr: {stderr}")
    expect(proc.poll() is None, "the client ended")
    page_answers(s)
    # The new process keeps the navigation rules: another site still goes to the system handler.
    href = s.sent_out("https://outside.example/after")
    expect(href == ORIGIN + "/", f"the view moved to {href}")


@case()
def test_unreachable_at_start(s: Session):
    down = 8.0
    s.proxy.drop_for(down)
    started = time.monotonic()
    s.launch()
    wait_for("the waiting page", lambda: waiting_page_shown(s), timeout=down - 1)
    # Back once reachable: the pending retry waits at most as long as the back-off has grown.
    s.server.wait_report("hello", timeout=down + 8 + 6)
    expect(time.monotonic() - started >= down, "the page loaded while the host was unreachable")
    page_answers(s)
    found, stderr = log_lines(s, r"cannot reach https://desktop\.korvel\.example/")
    expect(len(found) == 1 and len(stderr) == 1, f"the failure lines: {found}, {stderr}")
    expect(log_lines(s, r"reached https://desktop\.korvel\.example/ again")[0], "no line for the comeback")


# An outside site in an iframe of the chat page (the chat host on another port) that sends the
# top frame to about:blank: with the user's one click, or sandboxed but allowed top navigation,
# without any.
CLICK_AT = (300, 300)
CLICK_FRAME = f"""<!doctype html><button onclick="top.location = 'about:blank'"
  style="position: fixed; inset: 0; width: 100%; height: 100%">x</button>
<script>{pointer_watch(*CLICK_AT)}</script>""".encode()
AUTO_FRAME = b"""<!doctype html><script>top.location = 'about:blank';</script>"""
BLANKING_FRAMES = [
    ("sandboxed, no click", "/frame-auto", AUTO_FRAME, "allow-scripts allow-top-navigation", False),
    ("one click", "/frame-click", CLICK_FRAME, None, True),
]


@case()
def test_top_frame_blanked(s: Session):
    for _, path, body, _, _ in BLANKING_FRAMES:
        s.server.routes[path] = Route(body, "text/html")
    s.start()
    for name, path, _, sandbox, click in BLANKING_FRAMES:
        sandboxing = f"f.sandbox = {sandbox!r};" if sandbox else ""
        # The script answers before the frame has loaded, unless it waits for the frame to click.
        waiting = "await new Promise((r) => f.onload = r);" if click else ""
        r = s.run_js(f"""
          const f = document.createElement('iframe');
          {sandboxing}
          f.style = 'position: fixed; inset: 0; width: 100vw; height: 100vh; z-index: 99; border: 0';
          f.src = 'https://desktop.korvel.example:8443{path}';
          document.body.appendChild(f);
          {waiting}""")
        expect(r["ok"], f"{name}: no frame: {r}")
        if click:
            s.move_pointer(*CLICK_AT, watch=False)
            s.xdotool("click", "1")
        hello = s.server.wait_report("hello", timeout=15)
        expect(hello["href"] == ORIGIN + "/", f"{name}: came back at {hello['href']}")
        page_answers(s)
    found, _ = log_lines(s, r"about:blank")
    expect(len(found) == len(BLANKING_FRAMES), f"log lines {found}")


@case()
def test_certificate_failure_and_keys(s: Session):
    other = s.tmp / "other-ca"
    other.mkdir()
    _, cert, key = make_certificates(other)
    s.server.present(cert, key)  # the chat host's name, but not the certificate the client trusts
    proc = s.launch()
    wait_for("the waiting page", lambda: waiting_page_shown(s))
    found = wait_for("the certificate line", lambda: log_lines(s, r"https://desktop\.korvel\.example/.*certificate")[0])
    failed = time.monotonic()  # the client has dealt with the failure: its line is written
    asked = len(s.proxy.connects)
    expect(len(found) == 1, f"the certificate line: {found}")
    # Never retried by itself. The client's own loop answering (the tray's title, over the bus)
    # after a retry would be due shows that a retry's timer has had its turn. The F5 below asks
    # for its connection after such a retry would have, so once its page is back the proxy has
    # seen every connection asked for before the key.
    wait_for("the client's loop past a retry's time",
             lambda: time.monotonic() > failed + RETRY_DUE and s.fakes.items and s.fakes.tray_title() == TITLE)
    expect(waiting_page_shown(s), "the waiting page went away")

    s.server.present(s.cert, s.key)
    pressed = time.monotonic()
    s.xdotool("mousemove", "--window", str(s.window()), "300", "300")
    s.xdotool("key", "F5")
    s.server.wait_report("hello")
    retried = [target for target, at in zip(s.proxy.connects[asked:], s.proxy.connected_at[asked:]) if at < pressed]
    expect(not retried, f"retried by itself: {retried}")
    # On the chat page the page hears the keys first: one it keeps does nothing, Ctrl+R reloads.
    r = s.run_js("""
      window.__kept = true;
      addEventListener('keydown', (e) => { if (e.key === 'F5') { e.preventDefault(); report({ kind: 'key' }); } });""")
    expect(r["ok"], f"{r}")
    s.xdotool("key", "F5")
    s.server.wait_report("key")
    r = s.run_js("return window.__kept === true;")
    expect(r["ok"] and r["value"] is True, f"a key the page kept reloaded it: {r}")
    s.xdotool("key", "ctrl+r")
    hello = s.server.wait_report("hello")
    expect(hello["href"] == ORIGIN + "/", f"reloaded to {hello['href']}")
    expect(proc.poll() is None, "the client ended")
