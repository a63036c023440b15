"""The main window as it really is: focus, minimise and maximise under a window manager (and
maximise without one), each change re-evaluating the gaming throttle; the bridge's maximise
toggle; and the tray item's clicks as a StatusNotifier host sends them."""
import json
import subprocess
import threading

from registry import case
from session import IDENTIFIER, Session, expect, wait_for

# Collects every throttle announcement in the page, turns gaming mode on (it may be on already)
# and has the throttle announced once.
WATCH_THROTTLE = """
window.__throttle = [];
await mirel.event.listen('korvel-gaming-throttle', (e) => window.__throttle.push(e.payload));
await mirel.core.invoke('set_desktop_config', { patch: { gamingMode: true } });
await mirel.core.invoke('set_ui_idle', { idle: false });
return true;"""


def throttle_settles(s: Session, background, rate, what):
    """Waits until the page's last announcement is (background, rate); the stored state agrees."""
    r = s.run_js(f"""
const want = (t) => t && t.background === {json.dumps(background)} && t.frameRate === {rate};
const ok = await until(() => want(window.__throttle.at(-1)));
return {{ ok, last: window.__throttle.at(-1), stored: await mirel.core.invoke('get_gaming_throttle') }};""")
    value = r["value"]
    expect(r["ok"] and value["ok"], f"{what}: wanted background {background} at {rate}, page saw {value}")
    expect(value["stored"] == {"background": background, "gamingMode": True, "frameRate": rate},
           f"{what}: get_gaming_throttle {value['stored']}")


def set_ui_idle(s: Session):
    r = s.run_js("return await mirel.core.invoke('set_ui_idle', { idle: true });")
    expect(r["ok"] and r["value"] is None, f"set_ui_idle {r}")


def front_window(s: Session):
    """The main window in front and focused, gaming mode on and watched: 60."""
    s.start()
    s.xdotool("windowactivate", "--sync", str(s.window()))
    expect(s.run_js(WATCH_THROTTLE)["ok"], "watching the throttle")
    throttle_settles(s, False, 60, "in front")


def other_window_takes_focus(s: Session):
    from x11 import OtherWindow
    # Its connection ends with the test process, and the display with the session.
    other = OtherWindow(s.display)
    s.xdotool("windowactivate", "--sync", str(other.id))
    return other


@case(wm=True)
def test_focus_throttle(s: Session):
    front_window(s)
    set_ui_idle(s)
    throttle_settles(s, False, 30, "idle in front")
    other_window_takes_focus(s)
    throttle_settles(s, True, 8, "another window focused")
    s.xdotool("windowactivate", "--sync", str(s.window()))
    # The idle report did not outlive the trip to the background.
    throttle_settles(s, False, 60, "focus back")
    set_ui_idle(s)
    throttle_settles(s, False, 30, "idle in front again")


@case(wm=True)
def test_minimise_throttle(s: Session):
    front_window(s)
    main = s.window()
    other_window_takes_focus(s)
    throttle_settles(s, True, 8, "another window focused")
    # The main window has no focus to lose: only its minimised state changes.
    s.xdotool("windowminimize", "--sync", str(main))
    throttle_settles(s, True, 2, "minimised")
    s.xdotool("windowactivate", "--sync", str(main))
    throttle_settles(s, False, 60, "restored and activated")


@case(wm=True)
def test_maximise(s: Session):
    s.start()
    r = s.act("maximise", "maximise")
    expect([step["want"] for step in r["steps"]] == [True, False], f"{r}")
    for step in r["steps"]:
        expect(step["cached"] and step["value"] is step["want"], f"maximise answered {r['steps']}")
        expect(step["applied"], f"the window manager did not follow: {r['steps']}")


@case(wm=True)
@case("maximise_twice_no_wm")
def test_maximise_twice(s: Session):
    s.start()
    window = s.window()
    states = StateWatch(s, window) if s.wm else None
    r = s.run_js("return [await mirel.core.invoke('maximise'), await mirel.core.invoke('maximise')];")
    expect(r["ok"] and r["value"] == [True, False], f"maximise twice answered {r}")
    settings = s.dirs["config"] / IDENTIFIER / "desktop-config.json"

    def saved_maximised():
        return json.loads(settings.read_text())["config"]["windowState"]["isMaximised"]
    expect(saved_maximised() is False, f"settings {settings.read_text()}")
    if states:
        # The window manager carries out both requests, in order: maximised, then restored.
        try:
            wait_for("the window manager to maximise and restore", lambda: states.maximised_then_restored())
        finally:
            states.close()
        expect(not maximised(states.values[-1]), f"the window stayed maximised: {states.values}")
    r = s.run_js("return await mirel.core.invoke('maximise');")
    expect(r["ok"] and r["value"] is True, f"a third maximise answered {r}")
    expect(saved_maximised() is True, f"settings {settings.read_text()}")
    if s.wm:
        wait_for("the window manager to maximise", lambda: maximised(wm_state(s, window)))


def x_output(s: Session, *command):
    """What an X tool prints; nothing when it finds nothing (xdotool search then fails)."""
    return subprocess.run(command, env={"DISPLAY": s.display}, capture_output=True, text=True).stdout


def wm_state(s: Session, window):
    return x_output(s, "xprop", "-id", str(window), "_NET_WM_STATE")


def maximised(state):
    return "_NET_WM_STATE_MAXIMIZED" in state


class StateWatch:
    """Each value the window manager gives a window's _NET_WM_STATE from now on (xprop -spy
    prints the one it finds, then every change)."""

    def __init__(self, s: Session, window):
        self._proc = subprocess.Popen(["xprop", "-spy", "-id", str(window), "_NET_WM_STATE"],
                                      env={"DISPLAY": s.display}, stdout=subprocess.PIPE, text=True)
        self.values = []
        threading.Thread(target=self._read, daemon=True).start()
        wait_for("the window's state", lambda: self.values)

    def _read(self):
        for line in self._proc.stdout:
            self.values.append(line.strip())

    def maximised_then_restored(self):
        seen = list(self.values)
        first = next((i for i, v in enumerate(seen) if maximised(v)), None)
        return first is not None and any(not maximised(v) for v in seen[first + 1:])

    def close(self):
        self._proc.terminate()
        self._proc.wait()


def client_windows(s: Session):
    """The positions of the client's mapped windows."""
    found = x_output(s, "xdotool", "search", "--onlyvisible", "--pid", str(s.procs[0].pid)).split()
    places = []
    for window in found:
        geometry = dict(line.split("=") for line in x_output(s, "xdotool", "getwindowgeometry", "--shell", window).split())
        if "X" in geometry:
            places.append((int(geometry["X"]), int(geometry["Y"])))
    return places


def menu_opens_and_closes(s: Session, at, what):
    """The tray menu maps where the host says the pointer is; Escape closes it."""
    wait_for(f"the menu at the pointer ({what})", lambda: at in client_windows(s))
    s.xdotool("key", "Escape")
    wait_for(f"the menu to close ({what})", lambda: at not in client_windows(s))


@case(timeout=90, wm=True)
def test_tray_activate(s: Session):
    front_window(s)
    wait_for("the tray item", lambda: s.fakes.items)
    # The left click shows or hides the window and opens the menu as well.
    s.fakes.tray_call("Activate", x=300, y=120)
    s.server.wait_report("visibility", where=lambda r: r["state"] == "hidden")
    menu_opens_and_closes(s, (300, 120), "left click, window hidden")
    throttle_settles(s, True, 2, "hidden by the tray")
    # A panel that restarts forgets its items: the client registers again.
    s.fakes.restart_watcher()
    wait_for("the tray item again", lambda: s.fakes.items)
    s.fakes.tray_call("Activate", x=260, y=140)
    s.server.wait_report("visibility", where=lambda r: r["state"] == "visible")
    menu_opens_and_closes(s, (260, 140), "left click, window shown")
    throttle_settles(s, False, 60, "shown and focused by the tray")
    # The middle and right clicks leave the window alone; the right one opens the menu too.
    s.fakes.tray_call("SecondaryActivate")
    s.fakes.tray_call("ContextMenu", x=200, y=150)
    menu_opens_and_closes(s, (200, 150), "right click")
    r = s.run_js("return await mirel.window.getCurrentWindow().isVisible();")
    expect(r["ok"] and r["value"] is True, f"the window after the middle and right clicks: {r}")
    _, _, entries = s.fakes.tray_menu()
    expect([label for _, label, _, _ in entries] == ["Version 1.6.0-korvel.5", "Show App", "Hide App", "Quit App"],
           f"tray menu {entries}")
