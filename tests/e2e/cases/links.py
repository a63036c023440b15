"""Addresses that leave the chat origin go to the system handler while the view stays: a page's
navigation, window.open from a click, the bridge's openExternal, and a link on the chat origin
that redirects (to another site, to the chat host on another port, or over http, which follows
the same exact-origin rule as a direct link)."""
from registry import case
from servers import Redirect
from session import CHAT_HOST, ORIGIN, TITLE, Session, expect, wait_for
from x11 import find_windows

OUTSIDE = "https://outside.example/landing?from=short-link"
OTHER_PORT = f"https://{CHAT_HOST}:8443/elsewhere"


@case()
def test_external_navigation(s: Session):
    s.start()
    href = s.sent_out("https://elsewhere.example/outside")
    expect(href == ORIGIN + "/", f"the view moved to {href}")
    # window.open from a real click: the same rule, and no second window.
    geometry = dict(line.split("=") for line in s.xdotool("getwindowgeometry", "--shell", str(s.window())).split())
    s.move_pointer(int(geometry["WIDTH"]) - 60, int(geometry["HEIGHT"]) - 30)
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


@case()
def test_redirect_to_outside(s: Session):
    s.server.routes["/go-out"] = Redirect(OUTSIDE)
    s.server.routes["/go-port"] = Redirect(OTHER_PORT)
    s.server.routes["/go-http"] = Redirect(f"http://{CHAT_HOST}/?via=redirect")
    s.start()

    expect(s.sent_out("/go-out", OUTSIDE) == ORIGIN + "/", "the view moved")
    expect(not any("outside.example" in c for c in s.proxy.connects + s.proxy.refused),
           f"the web view connected to the outside host: {s.proxy.connects}, {s.proxy.refused}")

    expect(s.sent_out("/go-port", OTHER_PORT) == ORIGIN + "/", "the view moved")
    expect(f"{CHAT_HOST}:8443" not in s.proxy.connects, f"the web view went to the other port: {s.proxy.connects}")

    # Plain http on the chat host is the chat origin over https.
    s.navigate("/go-http")
    hello = s.server.wait_report("hello", where=lambda r: "via=redirect" in r["href"])
    expect(hello["href"] == ORIGIN + "/?via=redirect", f"ended on {hello['href']}")
    expect(not any(r.startswith("GET http:") for r in s.proxy.refused), f"plain http left: {s.proxy.refused}")
    expect(s.opened() == [OUTSIDE, OTHER_PORT], f"opened {s.opened()}")
