// Page bridge: gives the chat page the window.native / window.desktopConfig surface of the
// Electron edition, built on the shell's page API (window.__MIREL__).
(function () {
  "use strict";
  const APP_ORIGIN = "https://desktop.korvel.example";

  // Injected once per document; a second run must not double the listeners or requests.
  if (window.__KORVEL_NATIVE_BRIDGE__) return;
  window.__KORVEL_NATIVE_BRIDGE__ = true;

  const mirel = window.__MIREL__;
  if (!mirel || !mirel.core) {
    console.warn("[korvel-bridge] __MIREL__ missing — native APIs unavailable");
    return;
  }
  const invoke = mirel.core.invoke.bind(mirel.core);
  const listen = mirel.event.listen.bind(mirel.event);
  const ignore = () => {};
  const quietly = (cmd, args) => {
    invoke(cmd, args).catch(ignore);
  };

  // Answered synchronously until the native side has told us better.
  let configCache = {
    firstLaunch: true,
    customFrame: true,
    minimiseToTray: true,
    startMinimisedToTray: false,
    spellchecker: true,
    hardwareAcceleration: true,
    gamingMode: true,
    lastLaunchedDesktopVersion: "",
    windowState: { x: 0, y: 0, width: 0, height: 0, isMaximised: false },
  };
  let versionsCache = { node: "", chrome: "webview", electron: "mirel", desktop: "1.6.0-korvel.4" };

  invoke("get_desktop_config")
    .then((config) => {
      if (config) configCache = config;
    })
    .catch(ignore);
  invoke("get_versions")
    .then((versions) => {
      if (versions) versionsCache = versions;
    })
    .catch(ignore);
  listen("config", (e) => {
    if (e && e.payload) configCache = e.payload;
  }).catch(ignore);

  // The page gets a plain function at once; it can only unlisten once registration has finished,
  // and a call before that leaves the listener in place.
  function unsub(event, cb) {
    let unlisten = null;
    listen(event, (e) => cb(e.payload))
      .then((fn) => {
        unlisten = fn;
      })
      .catch(ignore);
    return () => {
      if (unlisten) unlisten();
    };
  }

  window.desktopConfig = {
    get: () => configCache,
    set(next) {
      const patch = next || {};
      configCache = Object.assign({}, configCache, patch);
      invoke("set_desktop_config", { patch }).catch((e) =>
        console.warn("[korvel-bridge] set_desktop_config", e),
      );
    },
    getAutostart: () => invoke("get_autostart"),
    setAutostart: (value) => invoke("set_autostart", { value: !!value }),
  };

  window.native = {
    versions: {
      node: () => versionsCache.node || "",
      chrome: () => versionsCache.chrome || "webview",
      electron: () => versionsCache.electron || "mirel",
      desktop: () => versionsCache.desktop || "",
    },
    minimise: () => quietly("minimise"),
    maximise() {
      invoke("maximise")
        .then((maximised) => {
          if (!configCache.windowState) configCache.windowState = {};
          configCache.windowState.isMaximised = !!maximised;
        })
        .catch(ignore);
    },
    close: () => quietly("close_window"),
    reloadClient: () => quietly("reload_client"),
    openLogsFolder: () => invoke("open_logs_folder"),
    setBadgeCount: (count) => quietly("set_badge_count", { count: count | 0 }),
    getDesktopUpdate: () => invoke("get_desktop_update"),
    getDesktopUpdateProgress: () => invoke("get_desktop_update_progress"),
    onDesktopUpdateReady: (cb) => unsub("desktop-update-ready", cb),
    onDesktopUpdateProgress: (cb) => unsub("desktop-update-progress", cb),
    installDesktopUpdate() {
      invoke("install_desktop_update").catch((e) =>
        console.warn("[korvel-bridge] install_desktop_update", e),
      );
    },
    checkUpdate: () => invoke("check_update"),
    getUpdateAvailable: () => invoke("get_update_available"),
    onUpdateAvailable: (cb) => unsub("update-available", cb),
    downloadAndInstallUpdate: () => invoke("download_and_install_update"),
    quitAndInstall: () => invoke("quit_and_install"),
    isWayland: () => !!window.__KORVEL_IS_WAYLAND__,
    onGamingThrottle: (cb) => unsub("korvel-gaming-throttle", cb),
    setUiIdle: (idle) => quietly("set_ui_idle", { idle: !!idle }),
    // The opener admits only its URL scope, the shell plugin its own pattern; the page's own
    // window.open is the last resort. The page never sees a rejection.
    openExternal(url) {
      if (!url || typeof url !== "string") return Promise.resolve();
      return invoke("plugin:opener|open_url", { url })
        .catch(() => invoke("plugin:shell|open", { path: url }))
        .catch(() => {
          try {
            window.open(url, "_blank");
          } catch (e) {
            console.warn("[korvel-bridge] openExternal", e);
          }
        });
    },
  };

  invoke("is_wayland").then(
    (wayland) => {
      window.__KORVEL_IS_WAYLAND__ = !!wayland;
    },
    () => {
      window.__KORVEL_IS_WAYLAND__ = false;
    },
  );
  window.native.isWaylandAsync = () => invoke("is_wayland");

  const OVERLAY_ID = "korvel-electron-migrate-fallback";
  const DONE_KEY = "korvel-mirel-electron-migrate-done";
  const SNOOZE_KEY = "korvel-mirel-electron-migrate-snooze";
  const SNOOZE_MS = 259200000; // three days

  function element(tag, style, text) {
    const el = document.createElement(tag);
    Object.assign(el.style, style);
    if (text !== undefined) el.textContent = text;
    return el;
  }
  function button(act, style, text) {
    const el = element("button", style, text);
    el.setAttribute("type", "button");
    el.setAttribute("data-act", act);
    return el;
  }

  function showElectronMigrationFallback() {
    if (window.__KORVEL_ELECTRON_MIGRATION_UI__) return;
    // Storage switched off reads as nothing stored.
    try {
      const storage = window.localStorage;
      if (storage.getItem(DONE_KEY) === "1") return;
      const until = Number(storage.getItem(SNOOZE_KEY) || 0);
      if (until && Date.now() < until) return;
    } catch (_) {
      // fall through: show it
    }
    if (document.getElementById(OVERLAY_ID)) return;

    const nav = window.navigator || {};
    const windows = /win/i.test(nav.platform || "") || /windows/i.test(nav.userAgent || "");
    const download =
      APP_ORIGIN + (windows ? "/desktop/KorvelChat-Setup.exe" : "/desktop/KorvelChat-linux.AppImage");

    const root = element("div", {
      position: "fixed",
      inset: "0",
      zIndex: "2147483000",
      display: "grid",
      placeItems: "center",
      background: "rgba(8,12,20,0.72)",
      fontFamily: "system-ui,sans-serif",
      padding: "1rem",
    });
    root.setAttribute("id", OVERLAY_ID);
    root.setAttribute("role", "dialog");
    const panel = element("div", {
      maxWidth: "26rem",
      padding: "1.35rem 1.5rem",
      borderRadius: "0.75rem",
      background: "#1a2332",
      color: "#e8eef8",
      boxShadow: "0 12px 40px rgba(0,0,0,.45)",
      border: "1px solid rgba(255,255,255,.06)",
    });
    const title = element(
      "div",
      { fontSize: "1.1rem", fontWeight: "650", marginBottom: ".4rem" },
      "Switch to Korvel Chat Desktop",
    );
    const text = element(
      "div",
      { fontSize: ".9rem", opacity: ".8", lineHeight: "1.45", marginBottom: "1rem" },
      "Korvel Chat is moving to Electron for Windows reliability. Download the " +
        "primary installer, quit this Mirel app, run the installer, then optionally " +
        "uninstall Mirel.",
    );
    const row = element("div", {
      display: "flex",
      gap: ".5rem",
      justifyContent: "flex-end",
      flexWrap: "wrap",
    });
    const later = button(
      "later",
      {
        background: "transparent",
        border: "0",
        color: "#cbd5e1",
        padding: ".45rem .75rem",
        cursor: "pointer",
        font: "inherit",
      },
      "Remind me later",
    );
    const dl = button(
      "dl",
      {
        background: "#f97316",
        border: "0",
        color: "#0c121a",
        padding: ".5rem .9rem",
        borderRadius: ".5rem",
        cursor: "pointer",
        font: "inherit",
        fontWeight: "600",
      },
      "Download & install Electron",
    );
    row.appendChild(later);
    row.appendChild(dl);
    panel.appendChild(title);
    panel.appendChild(text);
    panel.appendChild(row);
    root.appendChild(panel);

    // Only the clicked element itself counts: the backdrop and the texts do nothing.
    root.addEventListener("click", (ev) => {
      const target = ev.target;
      if (!target || typeof target.getAttribute !== "function") return;
      const act = target.getAttribute("data-act");
      if (act === "later") {
        try {
          window.localStorage.setItem(SNOOZE_KEY, String(Date.now() + SNOOZE_MS));
        } catch (_) {
          // storage switched off: the notice still goes away
        }
        root.remove();
      } else if (act === "dl") {
        window.native.openExternal(download);
      }
    });
    document.documentElement.appendChild(root);
  }

  setTimeout(showElectronMigrationFallback, 8000);
})();
