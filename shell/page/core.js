// Page API of the shell: window.isMirel and window.__MIREL__ (the plugin scripts add members).
//
// Transport. Before this script runs the backend defines window.__MIREL_INTERNALS__ with
// send(text); this script keeps that object and adds receive(text).
//   page -> native  {"id":<int>,"cmd":"<command>","payload":<JSON, {} when none>}
//   native -> page  {"kind":"reply","id":<call id>,"ok":true|false,"value":<JSON>}
//                   {"kind":"event","event":"<name>","id":<callback id>,"payload":<JSON>}
// An event goes to the callback registered under its id: an event.listen handler (it gets
// {event, id, payload}) or a Channel (it gets the payload; event is free, e.g. "channel").
// Optional values the shell may put on __MIREL_INTERNALS__: label (this page's window label,
// default "main"), os {arch, eol, exeExtension, family, platform, type, version}.
//
// Payloads sent, by command ("plugin:" omitted; rid = resource id; label = window label):
//   event|listen      {event, target, handler: callback id}  target {kind:"Any"} or
//                     {kind:"AnyLabel", label} or whatever object options.target gives
//   event|unlisten    {event, eventId: callback id}
//   event|emit        {event, payload}       event|emit_to {target, event, payload}
//   app|version name mirel_version identifier bundle_type supports_multiple_windows
//       app_show app_hide default_window_icon   {}          app|set_app_theme {theme}
//   resources|close   {rid}
//   window|<getter>   {label}   is_visible is_focused is_maximized is_minimized is_decorated
//       is_resizable is_maximizable is_minimizable is_closable is_enabled is_fullscreen
//       is_always_on_top inner_size outer_size inner_position outer_position scale_factor
//       title theme activity_name scene_identifier internal_toggle_maximize
//       current_monitor primary_monitor available_monitors cursor_position
//   window|<action>   {label}   minimize maximize unmaximize unminimize show hide close
//       destroy center set_focus start_dragging toggle_maximize
//   window|<setter>   {label, value}   set_title set_resizable set_maximizable set_minimizable
//       set_closable set_decorations set_always_on_top set_fullscreen set_size set_min_size
//       set_max_size set_position set_skip_taskbar set_enabled set_theme set_badge_count
//   window|monitor_from_point {label, x, y}      window|get_all_windows {}
//   webview|webview_position webview_size internal_toggle_devtools {label}
//   webview|get_all_webviews {}
//   path|resolve_directory {directory: BaseDirectory number, path: text or null}
//   path|resolve join {paths}   path|normalize dirname extname is_absolute {path}
//   path|basename {path, ext}
//   image|new {rgba: byte array, width, height}   image|from_bytes {bytes: byte array}
//   image|from_path {path}      image|rgba size {rid}     (answers: rid; byte array; {width, height})
//   menu|new {kind, options, handler: channel id}          -> {rid, id}
//       kind: "Menu" "MenuItem" "Submenu" "Check" "Predefined"
//   menu|append prepend {rid, kind, items: [{rid, kind}]}  menu|insert {rid, kind, items, position}
//   menu|remove {rid, kind, item: {rid, kind}}              menu|remove_at {rid, kind, position}
//   menu|items {rid, kind} -> [{rid, kind, id}]             menu|get {rid, kind, id}
//   menu|popup {rid, kind, window: label, at: position or null}
//   menu|create_default {} -> {rid, id}   menu|set_as_app_menu {rid}  set_as_window_menu {rid, window}
//   menu|text is_enabled is_checked {rid, kind}   menu|set_text {rid, kind, text}
//   menu|set_enabled {rid, kind, enabled}  set_checked {rid, kind, checked}
//   menu|set_accelerator {rid, kind, accelerator}   menu|set_icon {rid, kind, icon}
//   tray|new {options, handler: channel id} -> {rid, id}   tray|get_by_id remove_by_id {id}
//   tray|set_icon {rid, icon}  set_menu {rid, menu: {rid, kind} or null}  set_tooltip {rid, tooltip}
//   tray|set_title {rid, title}  set_visible {rid, visible}  set_temp_dir_path {rid, path}
//   tray|set_icon_as_template {rid, asTemplate}  set_show_menu_on_left_click {rid, onLeft}
//   <plugin>|register_listener {event, handler: channel id}
//   <plugin>|remove_listener   {event, channelId}
(function () {
  "use strict";
  if ("__MIREL__" in window) return;

  const internals = window.__MIREL_INTERNALS__ || (window.__MIREL_INTERNALS__ = {});
  const pending = new Map(); // call id -> {resolve, reject}
  const callbacks = new Map(); // callback id -> function
  let lastId = 0;
  const nextId = () => ++lastId;
  const ignore = () => {};

  function receive(text) {
    let msg;
    try {
      msg = typeof text === "string" ? JSON.parse(text) : text;
    } catch (_) {
      return;
    }
    if (!msg || typeof msg !== "object") return;
    if (msg.kind === "reply") {
      const call = pending.get(msg.id);
      if (!call) return;
      pending.delete(msg.id);
      const value = msg.value === undefined ? null : msg.value;
      if (msg.ok === true) call.resolve(value);
      else call.reject(value);
    } else if (msg.kind === "event") {
      const cb = callbacks.get(msg.id);
      if (!cb) return;
      const payload = msg.payload === undefined ? null : msg.payload;
      try {
        cb({ event: msg.event, id: msg.id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }
  internals.receive = receive;

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== "string") throw new TypeError("command name must be a string");
      const id = nextId();
      // Serialise first: a value JSON cannot carry must fail here, not leave the call hanging.
      const payload = JSON.stringify(args);
      if (payload === undefined) throw new TypeError("arguments cannot be serialised");
      if (typeof internals.send !== "function") throw new Error("native transport unavailable");
      pending.set(id, { resolve, reject });
      try {
        internals.send('{"id":' + id + ',"cmd":' + JSON.stringify(cmd) + ',"payload":' + payload + "}");
      } catch (e) {
        pending.delete(id);
        throw e;
      }
    });
  }

  function transformCallback(callback, once = false) {
    const id = nextId();
    callbacks.set(id, (e) => {
      if (once) callbacks.delete(id);
      if (typeof callback === "function") callback(e);
    });
    return id;
  }

  class Channel {
    constructor(onmessage) {
      this.onmessage = typeof onmessage === "function" ? onmessage : ignore;
      this.id = transformCallback((e) => this.onmessage(e.payload));
    }
    close() {
      callbacks.delete(this.id);
    }
    toJSON() {
      return this.id;
    }
  }

  class Resource {
    constructor(rid) {
      this.rid = rid;
    }
    async close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      Object.assign(this, { plugin, event, channelId });
    }
    async unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  async function addPluginListener(plugin, event, cb) {
    const channel = new Channel(cb);
    await invoke(`plugin:${plugin}|register_listener`, { event, handler: channel.id });
    return new PluginListener(plugin, event, channel.id);
  }

  // ------------------------------------------------------------------ event
  const toTarget = (target) =>
    target === undefined ? { kind: "Any" } : typeof target === "string" ? { kind: "AnyLabel", label: target } : target;

  async function listen(event, handler, options = {}) {
    const id = transformCallback(handler);
    try {
      await invoke("plugin:event|listen", { event, target: toTarget(options && options.target), handler: id });
    } catch (e) {
      callbacks.delete(id);
      throw e;
    }
    let listening = true;
    return async () => {
      if (!listening) return;
      listening = false;
      callbacks.delete(id);
      await invoke("plugin:event|unlisten", { event, eventId: id });
    };
  }

  async function once(event, handler, options) {
    let fired = false;
    let unlisten = null;
    unlisten = await listen(
      event,
      (e) => {
        if (fired) return;
        fired = true;
        if (unlisten) unlisten().catch(ignore);
        handler(e);
      },
      options,
    );
    if (fired) unlisten().catch(ignore);
    return unlisten;
  }

  const event = {
    listen,
    once,
    emit: (name, payload) => invoke("plugin:event|emit", { event: name, payload }),
    emitTo: (target, name, payload) =>
      invoke("plugin:event|emit_to", { target: toTarget(target), event: name, payload }),
  };

  // ------------------------------------------------------------------ dpi
  class LogicalSize {
    constructor(width, height) {
      Object.assign(this, { type: "Logical", width, height });
    }
    toPhysical(scale) {
      return new PhysicalSize(Math.round(this.width * scale), Math.round(this.height * scale));
    }
  }
  class PhysicalSize {
    constructor(width, height) {
      Object.assign(this, { type: "Physical", width, height });
    }
    toLogical(scale) {
      return new LogicalSize(this.width / scale, this.height / scale);
    }
  }
  class LogicalPosition {
    constructor(x, y) {
      Object.assign(this, { type: "Logical", x, y });
    }
    toPhysical(scale) {
      return new PhysicalPosition(Math.round(this.x * scale), Math.round(this.y * scale));
    }
  }
  class PhysicalPosition {
    constructor(x, y) {
      Object.assign(this, { type: "Physical", x, y });
    }
    toLogical(scale) {
      return new LogicalPosition(this.x / scale, this.y / scale);
    }
  }
  const dpi = { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition };

  const toSize = (v) => (v ? new PhysicalSize(v.width, v.height) : v);
  const toPosition = (v) => (v ? new PhysicalPosition(v.x, v.y) : v);
  const toMonitor = (m) =>
    m ? Object.assign({}, m, { size: toSize(m.size), position: toPosition(m.position) }) : null;

  // ------------------------------------------------------------------ app
  const appCall = (cmd, args) => invoke("plugin:app|" + cmd, args);
  const app = {
    getVersion: () => appCall("version"),
    getName: () => appCall("name"),
    getMirelVersion: () => appCall("mirel_version"),
    getIdentifier: () => appCall("identifier"),
    getBundleType: () => appCall("bundle_type"),
    supportsMultipleWindows: () => appCall("supports_multiple_windows"),
    show: () => appCall("app_show"),
    hide: () => appCall("app_hide"),
    setTheme: (theme) => appCall("set_app_theme", { theme }),
    defaultWindowIcon: async () => {
      const rid = await appCall("default_window_icon");
      return rid === null ? null : new Image(rid);
    },
  };

  // ------------------------------------------------------------------ window
  const WINDOW_GETTERS = {
    isVisible: "is_visible",
    isFocused: "is_focused",
    isMaximized: "is_maximized",
    isMinimized: "is_minimized",
    isDecorated: "is_decorated",
    isResizable: "is_resizable",
    isMaximizable: "is_maximizable",
    isMinimizable: "is_minimizable",
    isClosable: "is_closable",
    isEnabled: "is_enabled",
    isFullscreen: "is_fullscreen",
    isAlwaysOnTop: "is_always_on_top",
    scaleFactor: "scale_factor",
    title: "title",
    theme: "theme",
    activityName: "activity_name",
    sceneIdentifier: "scene_identifier",
    toggleMaximize: "internal_toggle_maximize",
  };
  const WINDOW_CONVERTED = {
    innerSize: ["inner_size", toSize],
    outerSize: ["outer_size", toSize],
    innerPosition: ["inner_position", toPosition],
    outerPosition: ["outer_position", toPosition],
  };
  const WINDOW_ACTIONS = {
    minimize: "minimize",
    maximize: "maximize",
    unmaximize: "unmaximize",
    unminimize: "unminimize",
    show: "show",
    hide: "hide",
    close: "close",
    destroy: "destroy",
    center: "center",
    setFocus: "set_focus",
    startDragging: "start_dragging",
  };
  const WINDOW_SETTERS = {
    setTitle: "set_title",
    setResizable: "set_resizable",
    setMaximizable: "set_maximizable",
    setMinimizable: "set_minimizable",
    setClosable: "set_closable",
    setDecorations: "set_decorations",
    setAlwaysOnTop: "set_always_on_top",
    setFullscreen: "set_fullscreen",
    setSize: "set_size",
    setMinSize: "set_min_size",
    setMaxSize: "set_max_size",
    setPosition: "set_position",
    setSkipTaskbar: "set_skip_taskbar",
    setEnabled: "set_enabled",
    setTheme: "set_theme",
    setBadgeCount: "set_badge_count",
  };

  class Window {
    constructor(label) {
      this.label = label;
    }
    listen(name, handler) {
      return listen(name, handler, { target: { kind: "Window", label: this.label } });
    }
    once(name, handler) {
      return once(name, handler, { target: { kind: "Window", label: this.label } });
    }
    emit(name, payload) {
      return event.emit(name, payload);
    }
    emitTo(target, name, payload) {
      return event.emitTo(target, name, payload);
    }
  }
  const windowCall = (self, cmd, extra) => invoke("plugin:window|" + cmd, Object.assign({ label: self.label }, extra));
  for (const [name, cmd] of Object.entries(Object.assign({}, WINDOW_GETTERS, WINDOW_ACTIONS)))
    Window.prototype[name] = function () {
      return windowCall(this, cmd);
    };
  for (const [name, [cmd, convert]] of Object.entries(WINDOW_CONVERTED))
    Window.prototype[name] = function () {
      return windowCall(this, cmd).then(convert);
    };
  for (const [name, cmd] of Object.entries(WINDOW_SETTERS))
    Window.prototype[name] = function (value) {
      return windowCall(this, cmd, { value });
    };

  const currentLabel = () => (typeof internals.label === "string" ? internals.label : "main");
  const here = () => ({ label: currentLabel() });
  const windowApi = {
    Window,
    getCurrentWindow: () => new Window(currentLabel()),
    getAllWindows: async () => (await invoke("plugin:window|get_all_windows")).map((l) => new Window(l)),
    currentMonitor: async () => toMonitor(await invoke("plugin:window|current_monitor", here())),
    primaryMonitor: async () => toMonitor(await invoke("plugin:window|primary_monitor", here())),
    availableMonitors: async () =>
      (await invoke("plugin:window|available_monitors", here())).map(toMonitor),
    monitorFromPoint: async (x, y) =>
      toMonitor(await invoke("plugin:window|monitor_from_point", Object.assign(here(), { x, y }))),
    cursorPosition: async () => toPosition(await invoke("plugin:window|cursor_position", here())),
  };

  // ------------------------------------------------------------------ webview
  const webviewMethods = {
    position() {
      return invoke("plugin:webview|webview_position", { label: this.label }).then(toPosition);
    },
    size() {
      return invoke("plugin:webview|webview_size", { label: this.label }).then(toSize);
    },
  };
  class Webview {
    constructor(label) {
      this.label = label;
      this.window = new Window(label);
    }
  }
  Object.assign(Webview.prototype, webviewMethods);
  class WebviewWindow extends Window {}
  Object.assign(WebviewWindow.prototype, webviewMethods);

  const webview = {
    Webview,
    getCurrentWebview: () => new Webview(currentLabel()),
    getAllWebviews: async () => (await invoke("plugin:webview|get_all_webviews")).map((l) => new Webview(l)),
    internalToggleDevtools: () => invoke("plugin:webview|internal_toggle_devtools", here()),
  };
  const webviewWindow = {
    WebviewWindow,
    getCurrentWebviewWindow: () => new WebviewWindow(currentLabel()),
  };

  // ------------------------------------------------------------------ path
  const DIRECTORIES = [
    "Audio", "Cache", "Config", "Data", "LocalData", "Document", "Download", "Picture", "Public",
    "Video", "Resource", "Temp", "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog",
    "Desktop", "Executable", "Font", "Home", "Runtime", "Template",
  ];
  const BaseDirectory = {};
  DIRECTORIES.forEach((name, i) => (BaseDirectory[name] = i + 1));
  Object.freeze(BaseDirectory);

  const onWindows = () => {
    const os = internals.os;
    if (os && os.family) return os.family === "windows";
    const nav = window.navigator || {};
    return /win/i.test(nav.platform || "");
  };
  const pathCall = (cmd, args) => invoke("plugin:path|" + cmd, args);
  const path = {
    BaseDirectory,
    resolveDirectory: (directory, sub) => pathCall("resolve_directory", { directory, path: sub === undefined ? null : sub }),
    resolve: (...paths) => pathCall("resolve", { paths }),
    normalize: (p) => pathCall("normalize", { path: p }),
    join: (...paths) => pathCall("join", { paths }),
    dirname: (p) => pathCall("dirname", { path: p }),
    extname: (p) => pathCall("extname", { path: p }),
    basename: (p, ext) => pathCall("basename", { path: p, ext }),
    isAbsolute: (p) => pathCall("is_absolute", { path: p }),
    sep: () => (onWindows() ? "\\" : "/"),
    delimiter: () => (onWindows() ? ";" : ":"),
  };
  // appDataDir(), homeDir(), tempDir(), ... one per base directory
  for (const name of DIRECTORIES)
    path[name[0].toLowerCase() + name.slice(1) + "Dir"] = () => path.resolveDirectory(BaseDirectory[name]);

  // ------------------------------------------------------------------ image
  const bytes = (data) => Array.from(data instanceof ArrayBuffer ? new Uint8Array(data) : data);
  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke("plugin:image|new", { rgba: bytes(rgba), width, height }));
    }
    static async fromBytes(data) {
      return new Image(await invoke("plugin:image|from_bytes", { bytes: bytes(data) }));
    }
    static async fromPath(p) {
      return new Image(await invoke("plugin:image|from_path", { path: p }));
    }
    async rgba() {
      return new Uint8Array(await invoke("plugin:image|rgba", { rid: this.rid }));
    }
    async size() {
      return invoke("plugin:image|size", { rid: this.rid });
    }
  }
  const image = { Image };

  // ------------------------------------------------------------------ menu
  const menuCall = (self, cmd, extra) =>
    invoke("plugin:menu|" + cmd, Object.assign({ rid: self.rid, kind: self.kind }, extra));
  const itemRef = (item) => ({ rid: item.rid, kind: item.kind });

  class MenuItemBase extends Resource {
    constructor(rid, id, kind) {
      super(rid);
      this.id = id;
      this.kind = kind;
    }
    static async create(Kind, kind, options = {}) {
      const channel = new Channel(options.action);
      const opts = Object.assign({}, options);
      delete opts.action;
      if (Array.isArray(opts.items)) opts.items = opts.items.map(itemRef);
      const made = await invoke("plugin:menu|new", { kind, options: opts, handler: channel.id });
      return new Kind(made.rid, made.id, kind);
    }
    text() {
      return menuCall(this, "text");
    }
    setText(text) {
      return menuCall(this, "set_text", { text });
    }
    isEnabled() {
      return menuCall(this, "is_enabled");
    }
    setEnabled(enabled) {
      return menuCall(this, "set_enabled", { enabled });
    }
    setAccelerator(accelerator) {
      return menuCall(this, "set_accelerator", { accelerator });
    }
    setIcon(icon) {
      return menuCall(this, "set_icon", { icon: icon instanceof Image ? icon.rid : icon });
    }
  }
  class MenuItem extends MenuItemBase {
    static new(options) {
      return MenuItemBase.create(MenuItem, "MenuItem", options);
    }
  }
  class CheckMenuItem extends MenuItemBase {
    static new(options) {
      return MenuItemBase.create(CheckMenuItem, "Check", options);
    }
    isChecked() {
      return menuCall(this, "is_checked");
    }
    setChecked(checked) {
      return menuCall(this, "set_checked", { checked });
    }
  }
  class PredefinedMenuItem extends MenuItemBase {
    static new(options) {
      return MenuItemBase.create(PredefinedMenuItem, "Predefined", options);
    }
  }
  // Menus and submenus hold items.
  const containerMethods = {
    append(items) {
      return menuCall(this, "append", { items: [].concat(items).map(itemRef) });
    },
    prepend(items) {
      return menuCall(this, "prepend", { items: [].concat(items).map(itemRef) });
    },
    insert(items, position) {
      return menuCall(this, "insert", { items: [].concat(items).map(itemRef), position });
    },
    remove(item) {
      return menuCall(this, "remove", { item: itemRef(item) });
    },
    removeAt(position) {
      return menuCall(this, "remove_at", { position });
    },
    items() {
      return menuCall(this, "items");
    },
    get(id) {
      return menuCall(this, "get", { id });
    },
    popup(at, win) {
      return menuCall(this, "popup", { window: win ? win.label : currentLabel(), at: at === undefined ? null : at });
    },
  };
  class Submenu extends MenuItemBase {
    static new(options) {
      return MenuItemBase.create(Submenu, "Submenu", options);
    }
  }
  Object.assign(Submenu.prototype, containerMethods);
  class Menu extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
      this.kind = "Menu";
    }
    static new(options) {
      return MenuItemBase.create(Menu, "Menu", options);
    }
    static async default() {
      const made = await invoke("plugin:menu|create_default");
      return new Menu(made.rid, made.id);
    }
    setAsAppMenu() {
      return invoke("plugin:menu|set_as_app_menu", { rid: this.rid });
    }
    setAsWindowMenu(win) {
      return invoke("plugin:menu|set_as_window_menu", { rid: this.rid, window: win ? win.label : currentLabel() });
    }
  }
  Object.assign(Menu.prototype, containerMethods);
  const menu = { Menu, MenuItem, CheckMenuItem, PredefinedMenuItem, Submenu };

  // ------------------------------------------------------------------ tray
  const trayCall = (self, cmd, extra) => invoke("plugin:tray|" + cmd, Object.assign({ rid: self.rid }, extra));
  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
    }
    static async new(options = {}) {
      const channel = new Channel(options.action);
      const opts = Object.assign({}, options);
      delete opts.action;
      if (opts.menu) opts.menu = itemRef(opts.menu);
      if (opts.icon instanceof Image) opts.icon = opts.icon.rid;
      const made = await invoke("plugin:tray|new", { options: opts, handler: channel.id });
      return new TrayIcon(made.rid, made.id);
    }
    static async getById(id) {
      const rid = await invoke("plugin:tray|get_by_id", { id });
      return rid === null ? null : new TrayIcon(rid, id);
    }
    static removeById(id) {
      return invoke("plugin:tray|remove_by_id", { id });
    }
    setIcon(icon) {
      return trayCall(this, "set_icon", { icon: icon instanceof Image ? icon.rid : icon });
    }
    setMenu(m) {
      return trayCall(this, "set_menu", { menu: m ? itemRef(m) : null });
    }
    setTooltip(tooltip) {
      return trayCall(this, "set_tooltip", { tooltip });
    }
    setTitle(title) {
      return trayCall(this, "set_title", { title });
    }
    setVisible(visible) {
      return trayCall(this, "set_visible", { visible });
    }
    setTempDirPath(p) {
      return trayCall(this, "set_temp_dir_path", { path: p });
    }
    setIconAsTemplate(asTemplate) {
      return trayCall(this, "set_icon_as_template", { asTemplate });
    }
    setShowMenuOnLeftClick(onLeft) {
      return trayCall(this, "set_show_menu_on_left_click", { onLeft });
    }
  }
  const tray = { TrayIcon };

  // ------------------------------------------------------------------ the object itself
  const core = {
    invoke,
    transformCallback,
    Channel,
    Resource,
    PluginListener,
    addPluginListener,
  };
  window.isMirel = true;
  window.__MIREL__ = {
    app,
    core,
    dpi,
    event,
    image,
    menu,
    mocks: { clearMocks: ignore },
    path,
    tray,
    webview,
    webviewWindow,
    window: windowApi,
  };
})();
