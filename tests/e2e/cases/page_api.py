"""The page API as the chat page sees it: present in the top frame only, its calls and events
answered, the window's facts, a settings change seen by page and file alike, and the page's
script action that the other tests drive the page with."""
import json

from registry import case
from session import IDENTIFIER, ORIGIN, Session, expect, wait_for


@case()
def test_page_api(s: Session):
    _, hello = s.start()
    expect(hello["origin"] == ORIGIN, f"page origin {hello['origin']}")
    expect(hello["mirel"] == "object" and hello["isMirel"], f"page API missing: {hello}")
    expect(hello["native"] == "object", f"bridge missing: {hello}")
    frame = s.server.wait_report("frame")
    expect(frame["mirel"] == "undefined" and frame["internals"] == "undefined",
           f"an iframe got the page API: {frame}")


@case()
def test_round_trip(s: Session):
    s.start()
    r = s.act("round-trip", "round-trip")
    expect(r["call"] == {"ok": False, "value": "Command e2e_unknown_command not found"},
           f"unknown command answered {r['call']}")
    event = r["event"]["received"]
    expect(event is not None, f"no event came back: {r['event']}")
    expect(event["event"] == "e2e-ping" and event["payload"] == {"n": 1, "text": "h\u00e9llo \"q\""},
           f"event {event}")


@case()
def test_script_action(s: Session):
    s.start()
    result = s.run_js("return await mirel.core.invoke('get_versions');")
    expect(result["ok"] and isinstance(result["value"], dict), f"script action {result}")


@case()
def test_window_facts(s: Session):
    s.launch()
    s.server.wait_report("hello")
    s.server.actions.put("window-facts")
    r = s.server.wait_report("window-facts")
    for name in ("visible", "inner", "scale", "title", "monitor", "path"):
        expect(r[name]["ok"], f"{name} refused: {r[name]}")
    expect(r["visible"]["value"] is True, f"isVisible {r['visible']}")
    scale, inner, page = r["scale"]["value"], r["inner"]["value"], r["page"]
    expect(inner["type"] == "Physical", f"innerSize {inner}")
    # The web view fills the window: its CSS size times the scale is the window's inner size.
    expect((inner["width"], inner["height"]) == (round(page["width"] * scale), round(page["height"] * scale)),
           f"innerSize {inner} for a page of {page} at scale {scale}")
    expect(r["title"]["value"] == "Korvel Chat", f"title {r['title']}")
    expect(r["monitor"]["value"]["size"]["width"] > 0, f"monitor {r['monitor']}")
    expect(r["path"]["value"] == "b", f"path.join {r['path']}")


@case()
def test_config_set(s: Session):
    s.start()
    r = s.act("config-set", "config-set")
    expect(r["event"] is not None, "no config event came")
    expect(r["event"]["minimiseToTray"] is False, f"config event {r['event']}")
    expect(r["cached"]["minimiseToTray"] is False, f"bridge cache {r['cached']}")
    settings = s.dirs["config"] / IDENTIFIER / "desktop-config.json"

    def saved():
        try:
            return json.loads(settings.read_text())["config"]["minimiseToTray"] is False
        except (OSError, ValueError, KeyError):
            return False
    wait_for("minimiseToTray false in the settings file", saved)
