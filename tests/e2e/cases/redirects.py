"""A link on the chat origin that redirects: to another site it goes to the system handler and
the web view sends nothing there; to the chat host over http or on another port it follows the
same exact-origin rule as a direct link."""
from servers import Redirect
from session import CHAT_HOST, ORIGIN, Session, expect, wait_for

OUTSIDE = "https://outside.example/landing?from=short-link"
OTHER_PORT = f"https://{CHAT_HOST}:8443/elsewhere"


def follow(s: Session, path):
    """Sends the chat page to path; gives where the view is a moment later."""
    r = s.run_js(f"location.href = '{path}'; await until(() => false, 1500); return location.href;")
    expect(r["ok"], f"{path}: {r}")
    return r["value"]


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


TESTS = {"redirect_to_outside": (test_redirect_to_outside, {})}
