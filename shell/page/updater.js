// Updater: window.__MIREL__.updater
//   plugin:updater|check {...options} -> null or {rid, version, currentVersion, date, body, rawJson}
//   plugin:updater|download {rid, onEvent: channel id, ...options}
//   plugin:updater|download_and_install {rid, onEvent: channel id, ...options}
//   plugin:updater|install {rid}
//   channel messages: {event: "Started", data: {contentLength}} | {event: "Progress",
//   data: {chunkLength}} | {event: "Finished"}
(function () {
  "use strict";
  if (!("__MIREL__" in window)) return;
  const core = window.__MIREL__.core;
  const invoke = core.invoke;

  class Update extends core.Resource {
    constructor(metadata) {
      super(metadata.rid);
      this.available = true;
      this.version = metadata.version;
      this.currentVersion = metadata.currentVersion;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
    }
    download(onEvent, options) {
      const channel = new core.Channel(onEvent);
      return invoke("plugin:updater|download", Object.assign({}, options, { rid: this.rid, onEvent: channel.id }));
    }
    install() {
      return invoke("plugin:updater|install", { rid: this.rid });
    }
    downloadAndInstall(onEvent, options) {
      const channel = new core.Channel(onEvent);
      return invoke(
        "plugin:updater|download_and_install",
        Object.assign({}, options, { rid: this.rid, onEvent: channel.id }),
      );
    }
  }

  async function check(options) {
    const metadata = await invoke("plugin:updater|check", Object.assign({}, options));
    return metadata ? new Update(metadata) : null;
  }

  Object.defineProperty(window.__MIREL__, "updater", {
    value: Object.freeze({ check, Update }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
