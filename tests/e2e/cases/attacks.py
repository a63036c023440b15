"""Attacks on the client: an outside site in an iframe of the chat page, a chat document whose
navigation stalls, a working folder whose name is not UTF-8, another client on the session bus
sending the tray whatever it likes, and a page flooding a settings store with changes."""
import os
import threading

from registry import case
from servers import Route
from session import HERE, IDENTIFIER, ORIGIN, Session, expect, wait_for

# An outside site in an iframe: the chat host on another port is another origin. It sends its
# own frame to mailto: addresses, without a click, hoping the client hands them to the system.
# Each navigation starts in the task after its assignment and asks the client there, so the next
# task sees it asked; the user's click later is asked after both.
MAILTO_FRAME = b"""<!doctype html><script>
const task = () => new Promise((r) => setTimeout(r, 0));
(async () => {
  location.href = 'mailto:frame@example.com?subject=one';
  await task();
  location.href = 'mailto:frame@example.com?subject=two';
  await task();
  parent.postMessage('tried', '*');
})();
</script>"""


@case()
def test_iframe_mailto(s: Session):
    hold = threading.Event()
    s.server.routes["/frame-mailto"] = Route(MAILTO_FRAME, "text/html")
    s.server.routes["/slow"] = Route(b"done", "text/plain", hold=hold)
    s.start()
    r = s.run_js("""
      const tried = new Promise((r) => addEventListener('message', (e) => e.data === 'tried' && r()));
      const f = document.createElement('iframe');
      f.src = 'https://desktop.korvel.example:8443/frame-mailto';
      document.body.appendChild(f);
      await tried;
      // The chat page's own mail link, over the whole window, for the user to click.
      const a = document.createElement('a');
      a.href = 'mailto:chat@example.com';
      a.style = 'position: fixed; inset: 0; z-index: 99; background: #fff';
      document.body.appendChild(a);
      window.slow = fetch('/slow').then((r) => r.text(), (e) => 'failed ' + e);""")
    expect(r["ok"], f"script failed: {r}")
    window = str(s.window())
    s.xdotool("mousemove", "--window", window, "200", "200", "click", "1")
    wait_for("the chat page's mail link", lambda: "mailto:chat@example.com" in s.opened())
    hold.set()
    # The page's own loads go on across its mail link.
    r = s.run_js("return { slow: await window.slow, href: location.href };")
    expect(r["ok"] and r["value"] == {"slow": "done", "href": ORIGIN + "/"}, f"the chat page: {r}")
    expect(s.opened() == ["mailto:chat@example.com"], f"opened {s.opened()}")


# The next document's first part, then a stall: it is committed while its load is not done. It
# reports how its first call was answered.
NEXT_HEAD = (b"<!doctype html><script>window.__MIREL__.core.invoke('plugin:app|version').then("
             b"(v) => { window.__early = ['ok', v]; }, (e) => { window.__early = ['err', e]; }).then(() => "
             b"fetch('/report', { method: 'POST', body: JSON.stringify({ kind: 'early', early: window.__early }) }));"
             b"</script><!--" + b" " * 8192 + b"-->")


@case()
def test_stalled_navigation(s: Session):
    # While a top-frame load is pending the committed document is still the caller, and its calls
    # are answered; the document that commits gets its own token and is answered as itself.
    hold = threading.Event()
    page = (HERE / "www" / "index.html").read_bytes()
    # Its type names the charset: without one WebKit keeps the document's start back while it
    # looks for one further on.
    s.server.routes["/held"] = Route(NEXT_HEAD + page, "text/html; charset=utf-8", hold=hold, split=len(NEXT_HEAD))
    s.start()
    s.run_js("""
      const log = (x) => localStorage.setItem('calls', JSON.stringify([...JSON.parse(localStorage.getItem('calls')), x]));
      localStorage.setItem('calls', '[]');
      let n = 0, answered = 0;
      // Calls every 50 ms; once three are answered, the navigation, with calls still going out.
      setInterval(() => { const i = n++;
        mirel.core.invoke('plugin:app|version').then(() => log([i, 'ok']), (e) => log([i, String(e)]))
          .then(() => { if (++answered === 3) { log('navigating'); location.href = '/held'; } }); }, 50);""")
    # The old document has stopped and the new one is committed, its load held, when its first
    # call is answered.
    early = s.server.wait_report("early")["early"]
    hold.set()
    s.server.wait_report("hello", where=lambda r: r["href"] == ORIGIN + "/held")
    r = s.run_js("""
      const now = await mirel.core.invoke('plugin:app|version');
      return { calls: JSON.parse(localStorage.getItem('calls')), now };""")
    expect(r["ok"], f"script failed: {r}")
    calls = r["value"]["calls"]
    start = calls.index("navigating")
    expect([c for c in calls if c != "navigating" and c[1] != "ok"] == [], f"old document refused: {calls}")
    expect(any(c != "navigating" for c in calls[start + 1:]), f"no call while the load was pending: {calls}")
    expect(early[0] == "ok" and r["value"]["now"], f"the new document: {early}, {r['value']}")


@case()
def test_folder_not_utf8(s: Session):
    # Started from a folder whose name is not UTF-8: path answers carry U+FFFD, the client runs on.
    folder = os.fsencode(s.dirs["home"]) + b"/caf\xe9"
    os.mkdir(folder)
    proc = s.launch(cwd=folder)
    s.server.wait_report("hello")
    r = s.run_js("return await mirel.core.invoke('plugin:path|resolve', { paths: ['a'] });")
    expect(r["ok"] and r["value"] == str(s.dirs["home"]) + "/caf\ufffd/a", f"resolve answered {r}")
    expect(proc.poll() is None, "the client ended")


@case()
def test_hostile_bus_client(s: Session):
    # StatusNotifier lets any bus client click; what it sends beyond that is refused or ignored.
    from gi.repository import Gio, GLib
    s.start()
    wait_for("the tray item", lambda: s.fakes.items)
    name, path = s.fakes.items[0]
    _, menu_path, entries = s.fakes.tray_menu()
    sni, menu, props = "org.kde.StatusNotifierItem", "com.canonical.dbusmenu", "org.freedesktop.DBus.Properties"
    v = GLib.Variant
    calls = [
        (path, sni, "Activate", v("(s)", ("x",))),
        (path, sni, "Activate", None),
        (path, sni, "Scroll", v("(is)", (5, "x" * 100000))),
        (path, sni, "NoSuchMethod", None),
        (path, props, "Set", v("(ssv)", (sni, "Title", v("s", "other")))),
        (path, props, "Get", v("(ss)", (sni, "NoSuchProperty"))),
        (menu_path, menu, "Event", v("(isvu)", (99999, "clicked", v("i", 0), 0))),
        (menu_path, menu, "Event", v("(isvu)", (-1, "clicked", v("s", "x"), 0))),
        (menu_path, menu, "Event", v("(isvu)", (entries[0][0], "x" * 100000, v("ai", [1] * 1000), 0))),
        (menu_path, menu, "EventGroup", v("(a(isvu))", ([(99999, "clicked", v("i", 0), 0)] * 2000,))),
        (menu_path, menu, "GetLayout", v("(iias)", (99999, -1, []))),
        (menu_path, menu, "GetLayout", v("(iias)", (0, 2**31 - 1, ["x"] * 1000))),
        (menu_path, menu, "GetGroupProperties", v("(aias)", ([-1, 0, 99999] * 1000, ["label"]))),
        (menu_path, menu, "AboutToShowGroup", v("(ai)", ([99999, -1] * 1000,))),
    ]
    for obj, iface, method, args in calls:
        try:
            s.fakes.bus.call_sync(name, obj, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error as error:
            expect("NoReply" not in str(error) and "Timeout" not in str(error), f"{method}: {error}")
        expect(s.procs[0].poll() is None, f"the client ended after {method} {args}")
    expect(s.fakes.tray_title() == "Korvel Chat", f"title {s.fakes.tray_title()}")
    expect(s.fakes.tray_menu()[2] == entries, f"menu changed: {s.fakes.tray_menu()[2]}")
    r = s.run_js("return await mirel.window.getCurrentWindow().isVisible();")
    expect(r["ok"] and r["value"] is True, f"the window after the calls: {r}")


@case()
def test_store_set_flood(s: Session):
    # A page changes one store as fast as it can for a few seconds; the saves wait without
    # holding the workers, so the client's task commands keep answering.
    s.start()
    r = s.run_js("""
      const rid = await mirel.core.invoke('plugin:store|load', { path: 'flood.json' });
      const end = performance.now() + 4000;
      let sets = 0;
      const waits = [];
      const flood = (async () => {
        while (performance.now() < end) {
          const batch = [];
          for (let i = 0; i < 200; i++)
            batch.push(mirel.core.invoke('plugin:store|set', { rid, key: 'k' + (i % 8), value: sets++ }));
          await Promise.all(batch);
        }
      })();
      const answered = (p) => Promise.race([p.then(() => true), new Promise((r) => setTimeout(() => r(false), 3000))]);
      while (performance.now() < end) {
        const t = performance.now();
        const ok = await answered(mirel.core.invoke('get_autostart'));
        waits.push(ok ? Math.round(performance.now() - t) : 'none within 3 s');
        await new Promise((r) => setTimeout(r, 200));
      }
      await flood;
      await mirel.core.invoke('plugin:store|set', { rid, key: 'done', value: sets });
      return { sets, waits };""", timeout=30)
    expect(r["ok"], f"script failed: {r}")
    sets, waits = r["value"]["sets"], r["value"]["waits"]
    expect(sets > 10000, f"only {sets} changes reached the client")
    # Behind the page's own queued changes: a few milliseconds (the bound leaves room for load).
    expect(all(isinstance(w, int) and w < 1000 for w in waits), f"get_autostart waited (ms): {waits}")
    # The last change reaches the file once the changes stop.
    saved = s.dirs["config"] / IDENTIFIER / "flood.json"
    wait_for("the flood's last save", lambda: saved.exists() and f'"done": {sets}' in saved.read_text())
