"""Addresses that leave the chat origin go to the system handler while the view stays: a page's
navigation, window.open from a click, the bridge's openExternal, and a link on the chat origin
that redirects (to another site, to the chat host on another port, or over http, which follows
the same exact-origin rule as a direct link)."""
import time

from registry import case
from servers import Redirect
from session import CHAT_HOST, ORIGIN, TITLE, Session, expect, wait_for
from x11 import find_windows

OUTSIDE = "https://outside.example/landing?from=short-link"
OTHER_PORT = f"https://{CHAT_HOST}:8443/elsewhere"


@case()
def test_external_navigation(s: Session):
    s.start()
    still = s.act("navigate-external", "still-here")
    expect(still["href"] == ORIGIN + "/", f"the view moved to {still['href']}")
    wait_for("the system handler", lambda: "https://elsewhere.example/outside" in s.opened())
    # window.open from a real click: the same rule, and no second window.
    window = s.window()
    geometry = dict(line.split("=") for line in s.xdotool("getwindowgeometry", "--shell", str(window)).split())
    s.xdotool("mousemove", "--window", str(window), str(int(geometry["WIDTH"]) - 60),
              str(int(geometry["HEIGHT"]) - 30))
    time.sleep(0.3)  # the page sees the pointer arrive before the press
    s.xdotool("click", "1")
    wait_for("window.open at the system handler", lambda: "https://elsewhere.example/popup" in s.opened())
    expect(len(find_windows(s.display, TITLE)) == 1, "a second window opened")
    # The page's foreign iframe loaded (and failed) in place: iframes never reach the handler.
    expect(not any("embedded" in t for t in s.opened()), f"an iframe went to the handler: {s.opened()}")
    expect(s.procs[0].poll() is None, "the client ended")


@case()
def test_open_external(s: Session):
    s.start()
    r = s.act("open-external", "open-external")
    expect(r["href"] == ORIGIN + "/", f"the view moved to {r['href']}")
    wait_for("the system handler", lambda: "https://example.org/x" in s.opened())


def follow(s: Session, path):
    """Sends the chat page to path; gives where the view is a moment later."""
    r = s.run_js(f"location.href = '{path}'; await until(() => false, 1500); return location.href;")
    expect(r["ok"], f"{path}: {r}")
    return r["value"]


@case()
def test_redirect_to_outside(s: Session):
    s.server.routes["/go-out"] = Redirect(OUTSIDE)
    s.server.routes["/go-port"] = Redirect(OTHER_PORT)
    s.server.routes["/go-http"] = Redirect(f"http://{CHAT_HOST}/?via=redirect")
    s.start()

    expect(follow(s, "/go-out") == ORIGIN + "/", "the view moved")
    wait_for("the outside address at the system handler", lambda: OUTSIDE in s.opened())
    expect(not any("outside.example" in c for c in s.proxy.connects + s.proxy.refused),
           f"the web view connected to the outside host: {s.proxy.connects}, {s.proxy.refused}")

    expect(follow(s, "/go-port") == ORIGIN + "/", "the view moved")
    wait_for("the other port at the system handler", lambda: OTHER_PORT in s.opened())
    expect(f"{CHAT_HOST}:8443" not in s.proxy.connects, f"the web view went to the other port: {s.proxy.connects}")

    # Plain http on the chat host is the chat origin over https.
    s.server.actions.put("js:location.href = '/go-http';")
    hello = s.server.wait_report("hello", where=lambda r: "via=redirect" in r["href"])
    expect(hello["href"] == ORIGIN + "/?via=redirect", f"ended on {hello['href']}")
    expect(not any(r.startswith("GET http:") for r in s.proxy.refused), f"plain http left: {s.proxy.refused}")
    expect(s.opened() == [OUTSIDE, OTHER_PORT], f"opened {s.opened()}")
