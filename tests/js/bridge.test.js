"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { dispatch, flush, makeMirel, makeWindow, plain, runScript } = require("./fakes.js");

const ORIGIN = "https://desktop.korvel.example";
const OVERLAY_ID = "korvel-electron-migrate-fallback";
const DONE_KEY = "korvel-mirel-electron-migrate-done";
const SNOOZE_KEY = "korvel-mirel-electron-migrate-snooze";
const STARTUP = ["get_desktop_config", "get_versions", "is_wayland"];

// A document with the page API in place and the bridge run once.
async function boot(options = {}) {
  const env = makeWindow(options);
  env.mirel = makeMirel();
  Object.assign(env.mirel.handlers, options.handlers);
  env.win.__MIREL__ = env.mirel;
  if (options.before) options.before(env);
  runScript(env, "page/bridge.js");
  await flush();
  env.mirel.calls.length = 0;
  env.native = env.win.native;
  env.config = env.win.desktopConfig;
  return env;
}

const lastCall = (env) => env.mirel.calls.at(-1);
const overlay = (env) => env.win.document.getElementById(OVERLAY_ID);
const button = (env, act) =>
  [...overlay(env).walk()].find((el) => el.getAttribute("data-act") === act);

test("start-up", async (t) => {
  await t.test("sends the three requests and registers the config listener", async () => {
    const env = makeWindow();
    env.mirel = makeMirel();
    env.win.__MIREL__ = env.mirel;
    runScript(env, "page/bridge.js");
    assert.deepEqual(env.mirel.commands(), STARTUP);
    assert.deepEqual(
      env.mirel.listeners.map((l) => l.event),
      ["config"],
    );
    assert.equal(env.win.__KORVEL_NATIVE_BRIDGE__, true);
  });

  await t.test("a second injection changes nothing and sends nothing", async () => {
    const env = await boot();
    const native = env.win.native;
    runScript(env, "page/bridge.js");
    await flush();
    assert.equal(env.win.native, native);
    assert.deepEqual(env.mirel.calls, []);
    assert.equal(env.mirel.listeners.length, 1);
    env.clock.advance(8000);
    assert.equal(
      [...env.win.document.documentElement.walk()].filter((el) => el.id === OVERLAY_ID).length,
      1,
    );
  });

  for (const [name, api] of [
    ["no __MIREL__", undefined],
    ["__MIREL__ without core", { event: {} }],
  ]) {
    await t.test(`${name}: one warning, no surface, no timer, guard stays`, () => {
      const env = makeWindow();
      if (api) env.win.__MIREL__ = api;
      runScript(env, "page/bridge.js");
      runScript(env, "page/bridge.js");
      assert.deepEqual(env.warnings, [
        ["[korvel-bridge] __MIREL__ missing — native APIs unavailable"],
      ]);
      assert.equal(env.win.native, undefined);
      assert.equal(env.win.desktopConfig, undefined);
      assert.equal(env.clock.timers.length, 0);
      assert.equal(env.win.__KORVEL_NATIVE_BRIDGE__, true);
    });
  }

  await t.test("failing start-up requests are swallowed; wayland then reads false", async () => {
    const fail = () => {
      throw "nope";
    };
    const env = await boot({
      handlers: { get_desktop_config: fail, get_versions: fail, is_wayland: fail },
    });
    assert.equal(env.win.__KORVEL_IS_WAYLAND__, false);
    assert.equal(env.config.get().gamingMode, true);
    assert.equal(env.native.versions.desktop(), "1.6.0-korvel.4");
  });
});

test("caches", async (t) => {
  await t.test("defaults before any answer", () => {
    const env = makeWindow();
    env.mirel = makeMirel();
    env.mirel.handlers.get_desktop_config = () => new Promise(() => {});
    env.mirel.handlers.get_versions = () => new Promise(() => {});
    env.mirel.handlers.is_wayland = () => new Promise(() => {});
    env.win.__MIREL__ = env.mirel;
    runScript(env, "page/bridge.js");
    const { native, desktopConfig } = env.win;
    assert.deepEqual(plain(desktopConfig.get()), {
      firstLaunch: true,
      customFrame: true,
      minimiseToTray: true,
      startMinimisedToTray: false,
      spellchecker: true,
      hardwareAcceleration: true,
      gamingMode: true,
      lastLaunchedDesktopVersion: "",
      windowState: { x: 0, y: 0, width: 0, height: 0, isMaximised: false },
    });
    const v = native.versions;
    assert.deepEqual(
      [v.node(), v.chrome(), v.electron(), v.desktop()],
      ["", "webview", "mirel", "1.6.0-korvel.4"],
    );
    assert.equal(native.isWayland(), false);
    assert.equal("__KORVEL_IS_WAYLAND__" in env.win, false);
  });

  await t.test("answers replace the caches; missing version members fall back", async () => {
    const env = await boot({
      handlers: {
        get_desktop_config: () => ({ gamingMode: false }),
        get_versions: () => ({ desktop: "1.6.0-korvel.5", chrome: "" }),
        is_wayland: () => 1,
      },
    });
    assert.deepEqual(plain(env.config.get()), { gamingMode: false });
    const v = env.native.versions;
    assert.deepEqual(
      [v.node(), v.chrome(), v.electron(), v.desktop()],
      ["", "webview", "mirel", "1.6.0-korvel.5"],
    );
    assert.equal(env.win.__KORVEL_IS_WAYLAND__, true);
    assert.equal(env.native.isWayland(), true);
  });

  await t.test("a falsy answer keeps the defaults", async () => {
    const env = await boot({ handlers: { get_desktop_config: () => null } });
    assert.equal(env.config.get().customFrame, true);
  });

  await t.test("config events with a payload replace the cache; null payloads do not", async () => {
    const env = await boot();
    env.mirel.emit("config", { minimiseToTray: false });
    assert.deepEqual(plain(env.config.get()), { minimiseToTray: false });
    env.mirel.emit("config", null);
    assert.deepEqual(plain(env.config.get()), { minimiseToTray: false });
  });

  await t.test("get returns the live object", async () => {
    // The native answer and a "config" payload are what get gives, not copies of them.
    const answered = { gamingMode: false };
    const env = await boot({ handlers: { get_desktop_config: () => answered } });
    assert.equal(env.config.get(), answered);
    const pushed = { minimiseToTray: false };
    env.mirel.emit("config", pushed);
    assert.equal(env.config.get(), pushed);
    // What the bridge changes in place shows on the object the page already holds.
    const held = env.config.get();
    env.mirel.handlers.maximise = () => true;
    env.native.maximise();
    await flush();
    assert.equal(env.config.get(), held);
    assert.equal(held.windowState.isMaximised, true);
  });

  await t.test("maximise writes the answer into windowState, creating it", async () => {
    const env = await boot({ handlers: { get_desktop_config: () => ({ a: 1 }) } });
    env.mirel.handlers.maximise = () => true;
    assert.equal(env.native.maximise(), undefined);
    await flush();
    assert.deepEqual(plain(env.config.get()), { a: 1, windowState: { isMaximised: true } });
    env.mirel.handlers.maximise = () => false;
    env.native.maximise();
    await flush();
    assert.equal(env.config.get().windowState.isMaximised, false);
  });
});

test("desktopConfig.set", async (t) => {
  await t.test("merges at once into a new object and sends the patch", async () => {
    const env = await boot();
    const before = env.config.get();
    env.config.set({ gamingMode: false, extra: 1 });
    const after = env.config.get();
    assert.notEqual(after, before);
    assert.equal(after.gamingMode, false);
    assert.equal(after.extra, 1);
    assert.equal(after.customFrame, true);
    assert.deepEqual(lastCall(env), {
      cmd: "set_desktop_config",
      args: { patch: { gamingMode: false, extra: 1 } },
    });
  });

  for (const next of [null, undefined]) {
    await t.test(`set(${next}) sends {patch: {}} and keeps the values`, async () => {
      const env = await boot();
      const before = env.config.get();
      env.config.set(next);
      assert.notEqual(env.config.get(), before);
      assert.deepEqual(plain(env.config.get()), plain(before));
      assert.deepEqual(lastCall(env), { cmd: "set_desktop_config", args: { patch: {} } });
    });
  }

  await t.test("a failure is swallowed after a warning", async () => {
    const env = await boot();
    env.mirel.handlers.set_desktop_config = () => {
      throw "disk full";
    };
    assert.equal(env.config.set({ spellchecker: false }), undefined);
    await flush();
    assert.deepEqual(env.warnings, [["[korvel-bridge] set_desktop_config", "disk full"]]);
    assert.equal(env.config.get().spellchecker, false);
  });

  await t.test("autostart: value turned into a bool, promises passed through", async () => {
    const env = await boot();
    env.mirel.handlers.set_autostart = (args) => args.value;
    assert.equal(await env.config.setAutostart(0), false);
    assert.deepEqual(lastCall(env), { cmd: "set_autostart", args: { value: false } });
    await env.config.setAutostart("yes");
    assert.deepEqual(lastCall(env).args, { value: true });
    env.mirel.handlers.get_autostart = () => {
      throw "registry";
    };
    await assert.rejects(env.config.getAutostart(), (e) => e === "registry");
  });
});

test("native commands", async (t) => {
  await t.test("setBadgeCount converts like count | 0", async () => {
    const env = await boot();
    const cases = [
      ["7", 7],
      [2.9, 2],
      [-3.5, -3],
      [undefined, 0],
      [4294967297, 1],
      ["many", 0],
      [2147483648, -2147483648],
    ];
    for (const [input, count] of cases) {
      env.native.setBadgeCount(input);
      assert.deepEqual(lastCall(env), { cmd: "set_badge_count", args: { count } }, `${input}`);
    }
  });

  await t.test("setUiIdle sends a bool", async () => {
    const env = await boot();
    for (const [input, idle] of [
      ["no", true],
      ["", false],
      [0, false],
      [undefined, false],
      [true, true],
    ]) {
      env.native.setUiIdle(input);
      assert.deepEqual(lastCall(env), { cmd: "set_ui_idle", args: { idle } }, `${input}`);
    }
  });

  await t.test("fire-and-forget members return nothing and swallow failures", async () => {
    const env = await boot();
    const members = {
      minimise: "minimise",
      maximise: "maximise",
      close: "close_window",
      reloadClient: "reload_client",
      setBadgeCount: "set_badge_count",
      setUiIdle: "set_ui_idle",
      installDesktopUpdate: "install_desktop_update",
    };
    for (const [member, cmd] of Object.entries(members)) {
      env.mirel.handlers[cmd] = () => {
        throw `${cmd} failed`;
      };
      assert.equal(env.native[member](), undefined, member);
      assert.equal(lastCall(env).cmd, cmd);
    }
    await flush();
    assert.deepEqual(env.warnings, [
      ["[korvel-bridge] install_desktop_update", "install_desktop_update failed"],
    ]);
  });

  await t.test("promise members pass answers and errors through", async () => {
    const env = await boot();
    const members = {
      openLogsFolder: "open_logs_folder",
      getDesktopUpdate: "get_desktop_update",
      getDesktopUpdateProgress: "get_desktop_update_progress",
      checkUpdate: "check_update",
      getUpdateAvailable: "get_update_available",
      downloadAndInstallUpdate: "download_and_install_update",
      quitAndInstall: "quit_and_install",
      isWaylandAsync: "is_wayland",
    };
    for (const [member, cmd] of Object.entries(members)) {
      env.mirel.handlers[cmd] = () => ({ answer: cmd });
      assert.deepEqual(plain(await env.native[member]()), { answer: cmd }, member);
      env.mirel.handlers[cmd] = () => {
        throw `${cmd} failed`;
      };
      await assert.rejects(env.native[member](), (e) => e === `${cmd} failed`);
    }
  });

  await t.test("isWaylandAsync asks again on every call; isWayland keeps the start answer", async () => {
    const env = await boot({ handlers: { is_wayland: () => false } });
    env.mirel.handlers.is_wayland = () => true;
    assert.equal(await env.native.isWaylandAsync(), true);
    assert.equal(await env.native.isWaylandAsync(), true);
    assert.deepEqual(env.mirel.commands(), ["is_wayland", "is_wayland"]);
    assert.equal(env.native.isWayland(), false);
  });
});

test("openExternal", async (t) => {
  const refuse = (text) => () => {
    throw text;
  };

  await t.test("non-text or empty url resolves at once and sends nothing", async () => {
    const env = await boot();
    for (const url of [42, "", undefined, null, { href: "https://x" }]) {
      assert.equal(await env.native.openExternal(url), undefined);
    }
    assert.deepEqual(env.mirel.calls, []);
    assert.deepEqual(env.opened, []);
  });

  await t.test("the opener's answer when it accepts", async () => {
    const env = await boot({ handlers: { "plugin:opener|open_url": () => "opened" } });
    assert.equal(await env.native.openExternal("https://a.example/"), "opened");
    assert.deepEqual(env.mirel.calls, [
      { cmd: "plugin:opener|open_url", args: { url: "https://a.example/" } },
    ]);
  });

  await t.test("opener refuses, shell accepts: the shell's answer", async () => {
    const env = await boot({
      handlers: {
        "plugin:opener|open_url": refuse("Not allowed to open url x"),
        "plugin:shell|open": () => "shell",
      },
    });
    assert.equal(await env.native.openExternal("x"), "shell");
    assert.deepEqual(env.mirel.calls.at(-1), { cmd: "plugin:shell|open", args: { path: "x" } });
    assert.deepEqual(env.opened, []);
  });

  await t.test("both refuse: window.open, still resolves", async () => {
    const env = await boot({
      handlers: { "plugin:opener|open_url": refuse("a"), "plugin:shell|open": refuse("b") },
    });
    assert.equal(await env.native.openExternal("ftp://f"), undefined);
    assert.deepEqual(env.opened, [["ftp://f", "_blank"]]);
    assert.deepEqual(env.warnings, []);
  });

  await t.test("window.open throwing: a warning, still resolves", async () => {
    const env = await boot({
      openThrows: true,
      handlers: { "plugin:opener|open_url": refuse("a"), "plugin:shell|open": refuse("b") },
    });
    assert.equal(await env.native.openExternal("ftp://f"), undefined);
    assert.equal(env.warnings.length, 1);
    assert.equal(env.warnings[0][0], "[korvel-bridge] openExternal");
    assert.equal(env.warnings[0][1].message, "blocked");
  });
});

test("subscriptions", async (t) => {
  const subscriptions = {
    onDesktopUpdateReady: "desktop-update-ready",
    onDesktopUpdateProgress: "desktop-update-progress",
    onUpdateAvailable: "update-available",
    onGamingThrottle: "korvel-gaming-throttle",
  };

  await t.test("each on… registers at once and hands over the payload only", async () => {
    const env = await boot();
    for (const [member, event] of Object.entries(subscriptions)) {
      const got = [];
      const off = env.native[member]((p) => got.push(plain(p)));
      assert.equal(typeof off, "function");
      assert.equal(env.mirel.listeners.at(-1).event, event, member);
      env.mirel.emit(event, { version: "9" });
      env.mirel.emit(event, null);
      assert.deepEqual(got, [{ version: "9" }, null], member);
    }
  });

  await t.test("an unsubscribe before registration completes keeps the listener", async () => {
    const env = await boot();
    env.mirel.holdListens = true;
    const got = [];
    const off = env.native.onUpdateAvailable((p) => got.push(p));
    off();
    env.mirel.releaseListens();
    await flush();
    off(); // the earlier call was not remembered; this one does unlisten
    env.mirel.emit("update-available", 1);
    assert.deepEqual(got, []);

    const got2 = [];
    const off2 = env.native.onUpdateAvailable((p) => got2.push(p));
    off2();
    env.mirel.releaseListens();
    await flush();
    env.mirel.emit("update-available", 2);
    assert.deepEqual(got2, [2]);
  });

  await t.test("an unsubscribe after registration calls unlisten", async () => {
    const env = await boot();
    const got = [];
    const off = env.native.onGamingThrottle((p) => got.push(p));
    await flush();
    off();
    assert.equal(env.mirel.listeners.at(-1).removed, true);
    env.mirel.emit("korvel-gaming-throttle", { frameRate: 8 });
    assert.deepEqual(got, []);
  });

  await t.test("a failed registration is swallowed", async () => {
    const env = await boot();
    env.mirel.event.listen = () => Promise.reject("denied");
    const off = env.native.onUpdateAvailable(() => {});
    await flush();
    assert.equal(off(), undefined);
  });
});

test("migration overlay", async (t) => {
  await t.test("appears after 8000 ms as the document element's last child", async () => {
    const env = await boot();
    env.clock.advance(7999);
    assert.equal(overlay(env), null);
    env.clock.advance(1);
    const root = overlay(env);
    assert.ok(root);
    assert.equal(root.parentNode, env.win.document.documentElement);
    assert.equal(env.win.document.documentElement.children.at(-1), root);
  });

  await t.test("structure, texts and exact styles", async () => {
    const env = await boot();
    env.clock.advance(8000);
    const root = overlay(env);
    assert.equal(root.getAttribute("role"), "dialog");
    assert.deepEqual(root.style, {
      position: "fixed",
      inset: "0",
      zIndex: "2147483000",
      display: "grid",
      placeItems: "center",
      background: "rgba(8,12,20,0.72)",
      fontFamily: "system-ui,sans-serif",
      padding: "1rem",
    });
    const [panel] = root.children;
    assert.equal(panel.style.background, "#1a2332");
    assert.equal(panel.style.boxShadow, "0 12px 40px rgba(0,0,0,.45)");
    const [title, text, row] = panel.children;
    assert.equal(title.textContent, "Switch to Korvel Chat Desktop");
    assert.equal(title.style.fontWeight, "650");
    assert.equal(
      text.textContent,
      "Korvel Chat is moving to Electron for Windows reliability. Download the primary " +
        "installer, quit this Mirel app, run the installer, then optionally uninstall Mirel.",
    );
    const [later, dl] = row.children;
    assert.deepEqual(
      [later.tagName, later.getAttribute("type"), later.textContent],
      ["BUTTON", "button", "Remind me later"],
    );
    assert.deepEqual(
      [dl.tagName, dl.getAttribute("type"), dl.textContent],
      ["BUTTON", "button", "Download & install Electron"],
    );
    // font-weight after the font shorthand, so the shorthand does not reset it
    const keys = Object.keys(dl.style);
    assert.ok(keys.indexOf("fontWeight") > keys.indexOf("font"));
    assert.equal(dl.style.background, "#f97316");
  });

  const suppressed = [
    ["done is \"1\"", { storage: { [DONE_KEY]: "1" } }, false],
    ["done is \"true\"", { storage: { [DONE_KEY]: "true" } }, true],
    ["done is \"01\"", { storage: { [DONE_KEY]: "01" } }, true],
    ["snooze in the future", { storage: { [SNOOZE_KEY]: "+1" } }, false],
    ["snooze in the past", { storage: { [SNOOZE_KEY]: "-1" } }, true],
    ["snooze letters", { storage: { [SNOOZE_KEY]: "soon" } }, true],
    ["snooze empty", { storage: { [SNOOZE_KEY]: "" } }, true],
    ["migration flag set", { flag: 1 }, false],
    ["migration flag falsy", { flag: 0 }, true],
    ["storage throws", { storageThrows: true }, true],
  ];
  for (const [name, setup, shown] of suppressed) {
    await t.test(`${name}: ${shown ? "shown" : "not shown"}`, async () => {
      const env = await boot({ storageThrows: setup.storageThrows });
      for (const [k, v] of Object.entries(setup.storage || {})) {
        const value = v === "+1" ? String(env.clock.now + 8001) : v === "-1" ? "1" : v;
        env.storage.setItem(k, value);
      }
      if ("flag" in setup) env.win.__KORVEL_ELECTRON_MIGRATION_UI__ = setup.flag;
      env.clock.advance(8000);
      assert.equal(!!overlay(env), shown);
    });
  }

  await t.test("an existing element with the id suppresses it", async () => {
    const env = await boot();
    const mine = env.win.document.createElement("div");
    mine.setAttribute("id", OVERLAY_ID);
    env.win.document.body.appendChild(mine);
    env.clock.advance(8000);
    assert.equal(env.win.document.documentElement.children.length, 1);
  });

  await t.test("Remind me later stores now + three days and removes it", async () => {
    const env = await boot();
    env.clock.advance(8000);
    const clickedAt = env.clock.now;
    dispatch(env.win, button(env, "later"), "click");
    assert.equal(env.storage.getItem(SNOOZE_KEY), String(clickedAt + 259200000));
    assert.equal(overlay(env), null);
  });

  await t.test("Remind me later with throwing storage still removes it", async () => {
    const env = await boot({ storageThrows: true });
    env.clock.advance(8000);
    dispatch(env.win, button(env, "later"), "click");
    assert.equal(overlay(env), null);
  });

  const platforms = [
    [{ platform: "Win32" }, "/desktop/KorvelChat-Setup.exe"],
    [{ platform: "WINDOWS" }, "/desktop/KorvelChat-Setup.exe"],
    [{ platform: "", userAgent: "Mozilla/5.0 (windows NT 10.0)" }, "/desktop/KorvelChat-Setup.exe"],
    [{ platform: "Linux x86_64", userAgent: "X11; Linux" }, "/desktop/KorvelChat-linux.AppImage"],
  ];
  for (const [nav, suffix] of platforms) {
    await t.test(`download on ${JSON.stringify(nav)} opens …${suffix}, overlay stays`, async () => {
      const env = await boot({ ...nav, handlers: { "plugin:opener|open_url": () => null } });
      env.clock.advance(8000);
      dispatch(env.win, button(env, "dl"), "click");
      assert.deepEqual(env.mirel.calls, [
        { cmd: "plugin:opener|open_url", args: { url: ORIGIN + suffix } },
      ]);
      assert.ok(overlay(env));
    });
  }

  await t.test("clicks on the backdrop, the panel text or a non-element do nothing", async () => {
    const env = await boot();
    env.clock.advance(8000);
    const root = overlay(env);
    const [panel] = root.children;
    dispatch(env.win, root, "click");
    dispatch(env.win, panel.children[1], "click");
    for (const fn of root.listeners.click) fn({ target: { nodeType: 3 } });
    assert.ok(overlay(env));
    assert.deepEqual(env.mirel.calls, []);
    assert.equal(env.storage.getItem(SNOOZE_KEY), null);
  });
});
