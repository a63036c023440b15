"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { dispatch, flush, makeWindow, plain, runScript } = require("./fakes.js");

const SCRIPTS = [
  "core.js",
  "autostart.js",
  "notification.js",
  "opener.js",
  "os.js",
  "process.js",
  "shell.js",
  "store.js",
  "updater.js",
];
const PLUGINS = ["autostart", "notification", "opener", "os", "process", "shell", "store", "updater"];

// A page with the backend's send in place and every page script run in order. `native` plays
// the other end: it sees each sent message and may answer it.
function page({ internals = {}, native = () => {} } = {}) {
  const env = makeWindow();
  env.sent = [];
  env.win.__MIREL_INTERNALS__ = Object.assign(
    {
      send(text) {
        const msg = JSON.parse(text);
        env.sent.push(msg);
        native(msg, env);
      },
    },
    internals,
  );
  for (const file of SCRIPTS) runScript(env, "shell/page/" + file);
  env.api = env.win.__MIREL__;
  env.reply = (id, ok, value) =>
    env.win.__MIREL_INTERNALS__.receive(JSON.stringify({ kind: "reply", id, ok, value }));
  env.event = (event, id, payload) =>
    env.win.__MIREL_INTERNALS__.receive(JSON.stringify({ kind: "event", event, id, payload }));
  return env;
}

// Answers every call at once with {cmd, payload} echoed back.
const echo = (msg, env) =>
  queueMicrotask(() => env.reply(msg.id, true, { cmd: msg.cmd, payload: msg.payload }));
const answerNull = (msg, env) => queueMicrotask(() => env.reply(msg.id, true, null));

test("core.invoke", async (t) => {
  await t.test("round trip: message shape, fresh ids, answer by id", async () => {
    const env = page();
    const first = env.api.core.invoke("get_versions");
    const second = env.api.core.invoke("set_ui_idle", { idle: true });
    assert.deepEqual(env.sent.map(plain), [
      { id: env.sent[0].id, cmd: "get_versions", payload: {} },
      { id: env.sent[1].id, cmd: "set_ui_idle", payload: { idle: true } },
    ]);
    assert.ok(Number.isInteger(env.sent[0].id));
    assert.notEqual(env.sent[0].id, env.sent[1].id);
    // answered out of order: each promise gets its own reply
    env.reply(env.sent[1].id, true, null);
    env.reply(env.sent[0].id, true, { desktop: "1.6.0-korvel.5" });
    assert.deepEqual(plain(await first), { desktop: "1.6.0-korvel.5" });
    assert.equal(await second, null);
  });

  await t.test("a reply with ok false rejects with its value", async () => {
    const env = page();
    const call = env.api.core.invoke("plugin:window|set_title", { label: "main" });
    env.reply(env.sent[0].id, false, "Command plugin:window|set_title not allowed by ACL");
    await assert.rejects(call, (e) => e === "Command plugin:window|set_title not allowed by ACL");
  });

  await t.test("a reply is used once; unknown ids and garbage are ignored", async () => {
    const env = page();
    const call = env.api.core.invoke("x");
    const { id } = env.sent[0];
    env.win.__MIREL_INTERNALS__.receive("not json");
    env.win.__MIREL_INTERNALS__.receive("null");
    env.reply(id + 100, true, "other");
    env.reply(id, true, "mine");
    env.reply(id, false, "late");
    assert.equal(await call, "mine");
  });

  for (const [name, args] of [
    ["BigInt", { n: 1n }],
    ["circular", (() => { const o = {}; o.self = o; return o; })()],
    ["a function", () => {}],
  ]) {
    await t.test(`${name} as argument rejects at once without sending`, async () => {
      const env = page();
      await assert.rejects(env.api.core.invoke("set_badge_count", args), { name: "TypeError" });
      assert.deepEqual(env.sent, []);
    });
  }

  await t.test("a throwing send rejects and leaves nothing pending", async () => {
    const env = page({ internals: { send() { throw new Error("gone"); } } });
    await assert.rejects(env.api.core.invoke("x"), /gone/);
  });

  await t.test("the backend's internals object and send are kept", () => {
    const internals = { send() {}, extra: 1 };
    const env = makeWindow();
    env.win.__MIREL_INTERNALS__ = internals;
    runScript(env, "shell/page/core.js");
    assert.equal(env.win.__MIREL_INTERNALS__, internals);
    assert.equal(typeof internals.receive, "function");
    assert.equal(env.win.isMirel, true);
    assert.deepEqual(Object.keys(env.win.__MIREL__).sort(), [
      "app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview",
      "webviewWindow", "window",
    ]);
  });
});

test("events", async (t) => {
  await t.test("listen, delivery by listener id, unlisten", async () => {
    const env = page({ native: echo });
    const got = [];
    const unlisten = await env.api.event.listen("update-available", (e) => got.push(plain(e)));
    const listenMsg = plain(env.sent[0]);
    assert.equal(listenMsg.cmd, "plugin:event|listen");
    const handler = listenMsg.payload.handler;
    assert.ok(Number.isInteger(handler));
    assert.deepEqual(listenMsg.payload, { event: "update-available", target: { kind: "Any" }, handler });

    env.event("update-available", handler, { version: "2" });
    env.event("update-available", handler + 1000, "not ours");
    env.event("update-available", handler); // no payload: null
    assert.deepEqual(got, [
      { event: "update-available", id: handler, payload: { version: "2" } },
      { event: "update-available", id: handler, payload: null },
    ]);

    await unlisten();
    assert.deepEqual(plain(env.sent.at(-1)).payload, { event: "update-available", eventId: handler });
    assert.equal(env.sent.at(-1).cmd, "plugin:event|unlisten");
    env.event("update-available", handler, "after");
    assert.equal(got.length, 2);
  });

  await t.test("a refused listen rejects and drops the local handler", async () => {
    const env = page({
      native: (msg, e) => queueMicrotask(() => e.reply(msg.id, false, "denied")),
    });
    const got = [];
    await assert.rejects(env.api.event.listen("config", (e) => got.push(e)), (e) => e === "denied");
    env.event("config", env.sent[0].payload.handler, 1);
    assert.deepEqual(got, []);
  });

  await t.test("a throwing handler does not break delivery", async () => {
    const env = page({ native: answerNull });
    await env.api.event.listen("a", () => {
      throw new Error("page bug");
    });
    assert.doesNotThrow(() => env.event("a", env.sent[0].payload.handler, 1));
    assert.equal(env.errors.length, 1);
  });

  await t.test("once unlistens after the first event", async () => {
    const env = page({ native: answerNull });
    const got = [];
    await env.api.event.once("config", (e) => got.push(e.payload));
    const id = env.sent[0].payload.handler;
    env.event("config", id, 1);
    env.event("config", id, 2);
    await flush();
    assert.deepEqual(got, [1]);
    assert.deepEqual(plain(env.sent.at(-1)), {
      id: env.sent.at(-1).id,
      cmd: "plugin:event|unlisten",
      payload: { event: "config", eventId: id },
    });
  });

  await t.test("emit and emitTo", async () => {
    const env = page({ native: answerNull });
    await env.api.event.emit("ping", { n: 1 });
    await env.api.event.emitTo("main", "ping", 2);
    assert.deepEqual(
      env.sent.map((m) => [m.cmd, plain(m.payload)]),
      [
        ["plugin:event|emit", { event: "ping", payload: { n: 1 } }],
        ["plugin:event|emit_to", { target: { kind: "AnyLabel", label: "main" }, event: "ping", payload: 2 }],
      ],
    );
  });

  await t.test("a Channel gets the payload of events sent to its id", () => {
    const env = page();
    const got = [];
    const channel = new env.api.core.Channel((m) => got.push(m));
    env.event("channel", channel.id, { chunk: 1 });
    assert.deepEqual(got.map(plain), [{ chunk: 1 }]);
    assert.equal(JSON.stringify({ onEvent: channel }), `{"onEvent":${channel.id}}`);
  });
});

// The commands the page permission set knows: each manifest's command list, as the manifest
// table it is built from declares them ("core:window" holds the "plugin:window|..." commands).
function knownCommands() {
  const source = fs.readFileSync(path.join(__dirname, "..", "..", "context", "manifests.cpp"), "utf8");
  const table = source.slice(source.indexOf("kManifests[]"), source.indexOf("// clang-format on"));
  const known = new Set();
  for (const [, key, list] of table.matchAll(/\{"([a-z:]+)",\s*\{([^}]*)\}/g))
    for (const [, cmd] of list.matchAll(/"([a-z_]+)"/g)) known.add(`plugin:${key.replace(/^core:/, "")}|${cmd}`);
  return known;
}

test("core members call the commands the permission set knows", async () => {
  const known = knownCommands();
  const env = page({ native: echo });
  const w = env.api.window.getCurrentWindow();
  assert.equal(w.label, "main");
  const cases = [
    [() => w.isVisible(), "plugin:window|is_visible", { label: "main" }],
    [() => w.toggleMaximize(), "plugin:window|internal_toggle_maximize", { label: "main" }],
    [() => w.setTitle("x"), "plugin:window|set_title", { label: "main", value: "x" }],
    [() => env.api.window.monitorFromPoint(3, 4), "plugin:window|monitor_from_point", { label: "main", x: 3, y: 4 }],
    [() => env.api.app.getVersion(), "plugin:app|version", {}],
    [() => env.api.app.getMirelVersion(), "plugin:app|mirel_version", {}],
    [() => env.api.path.appDataDir(), "plugin:path|resolve_directory", { directory: env.api.path.BaseDirectory.AppData, path: null }],
    [() => env.api.path.join("a", "b"), "plugin:path|join", { paths: ["a", "b"] }],
    [() => new env.api.core.Resource(7).close(), "plugin:resources|close", { rid: 7 }],
    [() => env.api.webview.getCurrentWebview().size(), "plugin:webview|webview_size", { label: "main" }],
    [() => env.api.tray.TrayIcon.getById("main"), "plugin:tray|get_by_id", { id: "main" }],
  ];
  for (const [run, cmd, payload] of cases) {
    await run();
    assert.deepEqual([env.sent.at(-1).cmd, plain(env.sent.at(-1).payload)], [cmd, payload]);
    assert.ok(known.has(cmd), `${cmd} is not a command of the permission set`);
  }
});

test("window getters wrap sizes and positions", async () => {
  const env = page({
    native: (msg, e) => queueMicrotask(() => e.reply(msg.id, true, { width: 200, height: 100 })),
  });
  const size = await env.api.window.getCurrentWindow().innerSize();
  assert.deepEqual([size.type, size.width, size.height], ["Physical", 200, 100]);
  const logical = size.toLogical(2);
  assert.deepEqual([logical.type, logical.width, logical.height], ["Logical", 100, 50]);
});

test("plugin scripts", async (t) => {
  await t.test("without __MIREL__ they define nothing", () => {
    const env = makeWindow();
    const before = Object.keys(env.win).sort();
    for (const file of SCRIPTS.slice(1)) runScript(env, "shell/page/" + file);
    assert.deepEqual(Object.keys(env.win).sort(), before);
    assert.equal(env.win.Notification, undefined);
    assert.equal(env.win.listeners.click, undefined);
  });

  await t.test("members are read-only, non-enumerable and frozen", () => {
    const env = page();
    for (const name of PLUGINS) {
      const d = Object.getOwnPropertyDescriptor(env.api, name);
      assert.ok(d, name);
      assert.deepEqual([d.enumerable, d.writable, d.configurable], [false, false, false], name);
      assert.ok(Object.isFrozen(d.value), name);
    }
    assert.ok(!Object.keys(env.api).some((k) => PLUGINS.includes(k)));
    for (const statement of ["window.__MIREL__.opener = {}", "window.__MIREL__.opener.openUrl = null"])
      assert.throws(() => vm.runInContext(`"use strict"; ${statement};`, env.context), {
        name: "TypeError",
      });
  });

  await t.test("each member's commands and payloads", async () => {
    const env = page({ native: echo });
    const api = env.api;
    const cases = [
      [() => api.autostart.isEnabled(), "plugin:autostart|is_enabled", {}],
      [() => api.opener.openUrl("https://a/"), "plugin:opener|open_url", { url: "https://a/" }],
      [() => api.opener.openUrl("https://a/", "firefox"), "plugin:opener|open_url", { url: "https://a/", with: "firefox" }],
      [() => api.opener.revealItemInDir("/tmp/x"), "plugin:opener|reveal_item_in_dir", { paths: ["/tmp/x"] }],
      [() => api.os.locale(), "plugin:os|locale", {}],
      [() => api.os.type(), "plugin:os|os_type", {}],
      [() => api.process.exit(3), "plugin:process|exit", { code: 3 }],
      [() => api.process.relaunch(), "plugin:process|restart", {}],
      [() => api.shell.open("mailto:a@b"), "plugin:shell|open", { path: "mailto:a@b" }],
      [() => new api.shell.Command("ls", ["-l"]).execute(), "plugin:shell|execute", { program: "ls", args: ["-l"], options: {} }],
      [() => api.store.getStore("s.json"), "plugin:store|get_store", { path: "s.json" }],
      [() => api.notification.removeChannel("c"), "plugin:notification|delete_channel", { id: "c" }],
    ];
    for (const [run, cmd, payload] of cases) {
      await run();
      assert.deepEqual([env.sent.at(-1).cmd, plain(env.sent.at(-1).payload)], [cmd, payload]);
    }
  });

  await t.test("os facts come from the internals when present", () => {
    const env = page({ internals: { os: { platform: "linux", family: "unix", arch: "x86_64" } } });
    assert.equal(env.api.os.platform(), "linux");
    assert.equal(env.api.os.arch(), "x86_64");
    assert.equal(env.api.os.eol(), "\n");
    assert.deepEqual(env.sent, []);
  });

  await t.test("store: load gives a Store whose methods carry its rid", async () => {
    const env = page({
      native: (msg, e) => queueMicrotask(() => e.reply(msg.id, true, msg.cmd === "plugin:store|load" ? 5 : null)),
    });
    const store = await env.api.store.load("settings.json", { autoSave: 100 });
    assert.deepEqual(plain(env.sent[0].payload), { autoSave: 100, path: "settings.json" });
    await store.set("k", { v: 1 });
    await store.get("k");
    await store.save();
    await store.close();
    assert.deepEqual(
      env.sent.slice(1).map((m) => [m.cmd, plain(m.payload)]),
      [
        ["plugin:store|set", { rid: 5, key: "k", value: { v: 1 } }],
        ["plugin:store|get", { rid: 5, key: "k" }],
        ["plugin:store|save", { rid: 5 }],
        ["plugin:resources|close", { rid: 5 }],
      ],
    );
  });

  await t.test("updater: check gives an Update or null; downloads carry a channel", async () => {
    const meta = { rid: 9, version: "1.6.0-korvel.6", currentVersion: "1.6.0-korvel.5", date: null, body: "notes", rawJson: {} };
    let answer = meta;
    const env = page({ native: (msg, e) => queueMicrotask(() => e.reply(msg.id, true, msg.cmd === "plugin:updater|check" ? answer : null)) });
    const update = await env.api.updater.check();
    assert.deepEqual([update.version, update.currentVersion, update.body, update.rid], [meta.version, meta.currentVersion, "notes", 9]);
    const progress = [];
    await update.downloadAndInstall((m) => progress.push(plain(m)));
    const sent = plain(env.sent.at(-1));
    assert.equal(sent.cmd, "plugin:updater|download_and_install");
    assert.equal(sent.payload.rid, 9);
    env.event("channel", sent.payload.onEvent, { event: "Finished" });
    assert.deepEqual(progress, [{ event: "Finished" }]);
    await update.install();
    assert.deepEqual(plain(env.sent.at(-1).payload), { rid: 9 });
    answer = null;
    assert.equal(await env.api.updater.check(), null);
  });
});

test("Notification replacement", async (t) => {
  await t.test("construction sends notify; permission is granted", async () => {
    const env = page({ native: answerNull });
    const N = env.win.Notification;
    assert.equal(N.permission, "granted");
    assert.equal(await N.requestPermission(), "granted");
    const shown = [];
    const n = new N("New message", { body: "hi", icon: "https://x/i.png", tag: "t" });
    n.onshow = () => shown.push(true);
    assert.equal(n.title, "New message");
    assert.deepEqual([env.sent[0].cmd, plain(env.sent[0].payload)], [
      "plugin:notification|notify",
      { options: { body: "hi", icon: "https://x/i.png", tag: "t", title: "New message" } },
    ]);
    await flush();
    assert.deepEqual(shown, [true]);
  });

  await t.test("a refused notify reaches onerror, not the page as a rejection", async () => {
    const env = page({ native: (msg, e) => queueMicrotask(() => e.reply(msg.id, false, "no")) });
    const errors = [];
    const n = new env.win.Notification("x");
    n.onerror = (ev) => errors.push(ev.error);
    await flush();
    assert.deepEqual(errors, ["no"]);
  });
});

test("opener link clicks", async (t) => {
  const cases = [
    ["target _blank https", { href: "https://example.com/a", target: "_blank" }, {}, true],
    ["target _blank mailto", { href: "mailto:a@b.c", target: "_blank" }, {}, true],
    ["ctrl click tel", { href: "tel:123" }, { ctrlKey: true }, true],
    ["middle click (auxclick)", { href: "http://example.com/" }, { type: "auxclick", button: 1 }, true],
    ["plain click stays in the page", { href: "https://example.com/" }, {}, false],
    ["target _blank javascript:", { href: "javascript:alert(1)", target: "_blank" }, {}, false],
    ["target _blank file:", { href: "file:///etc/passwd", target: "_blank" }, {}, false],
    ["right click", { href: "https://example.com/", target: "_blank" }, { button: 2 }, false],
    ["already prevented by the page", { href: "https://example.com/", target: "_blank" }, { defaultPrevented: true }, false],
  ];
  for (const [name, attrs, init, opened] of cases) {
    await t.test(name, () => {
      const env = page();
      const doc = env.win.document;
      const a = doc.body.appendChild(doc.createElement("a"));
      for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
      const inner = a.appendChild(doc.createElement("span")); // the click lands on a child
      const { type = "click", ...rest } = init;
      const ev = dispatch(env.win, inner, type, rest);
      if (opened) {
        assert.equal(ev.defaultPrevented, true);
        assert.deepEqual([env.sent.at(-1).cmd, plain(env.sent.at(-1).payload)], [
          "plugin:opener|open_url",
          { url: attrs.href },
        ]);
      } else {
        assert.deepEqual(env.sent, []);
        assert.equal(ev.defaultPrevented, !!init.defaultPrevented);
      }
    });
  }

  await t.test("a click outside any link does nothing", () => {
    const env = page();
    const ev = dispatch(env.win, env.win.document.body, "click", { ctrlKey: true });
    assert.equal(ev.defaultPrevented, false);
    assert.deepEqual(env.sent, []);
  });
});

test("the bridge on the real page API", async () => {
  const answers = { get_versions: { desktop: "1.6.0-korvel.5" }, is_wayland: true };
  const env = page({
    native: (msg, e) => queueMicrotask(() => e.reply(msg.id, true, answers[msg.cmd] ?? null)),
  });
  runScript(env, "page/bridge.js");
  await flush();
  const native = env.win.native;
  assert.equal(native.versions.desktop(), "1.6.0-korvel.5");
  assert.equal(native.isWayland(), true);

  const got = [];
  const off = native.onUpdateAvailable((p) => got.push(plain(p)));
  await flush();
  const listenMsg = env.sent.findLast((m) => m.cmd === "plugin:event|listen");
  assert.equal(listenMsg.payload.event, "update-available");
  env.event("update-available", listenMsg.payload.handler, { version: "1.6.0-korvel.6" });
  assert.deepEqual(got, [{ version: "1.6.0-korvel.6" }]);
  off();
  await flush();
  assert.deepEqual(plain(env.sent.at(-1).payload), {
    event: "update-available",
    eventId: listenMsg.payload.handler,
  });

  const configMsg = env.sent.find((m) => m.cmd === "plugin:event|listen");
  env.event("config", configMsg.payload.handler, { gamingMode: false });
  assert.deepEqual(plain(env.win.desktopConfig.get()), { gamingMode: false });
});
