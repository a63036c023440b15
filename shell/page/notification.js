// Notifications: window.__MIREL__.notification, and window.Notification shown as system
// notifications.
//   plugin:notification|notify {options: {title, body?, icon?, ...}}
//   is_permission_granted request_permission list_channels get_pending get_active {}
//   create_channel {id, name, ...}   delete_channel {id}   remove_active {notifications}
//   cancel {notifications: [id]}   register_action_types {types}
//   listeners through register_listener: "notification" (received), "actionPerformed"
(function () {
  "use strict";
  if (!("__MIREL__" in window)) return;
  const core = window.__MIREL__.core;
  const invoke = core.invoke;
  const call = (cmd, args) => invoke("plugin:notification|" + cmd, args);
  const notify = (options) => call("notify", { options });

  const Importance = Object.freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 });
  const Visibility = Object.freeze({ Secret: -1, Private: 0, Public: 1 });

  Object.defineProperty(window.__MIREL__, "notification", {
    value: Object.freeze({
      sendNotification: (options) =>
        notify(typeof options === "string" ? { title: options } : options),
      requestPermission: () => call("request_permission"),
      isPermissionGranted: () => call("is_permission_granted"),
      createChannel: (channel) => call("create_channel", Object.assign({}, channel)),
      removeChannel: (id) => call("delete_channel", { id }),
      channels: () => call("list_channels"),
      pending: () => call("get_pending"),
      active: () => call("get_active"),
      removeActive: (notifications) => call("remove_active", { notifications }),
      cancel: (notifications) => call("cancel", { notifications }),
      registerActionTypes: (types) => call("register_action_types", { types }),
      onNotificationReceived: (cb) => core.addPluginListener("notification", "notification", cb),
      onAction: (cb) => core.addPluginListener("notification", "actionPerformed", cb),
      Importance,
      Visibility,
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });

  // The page's web Notification: every notification is allowed and goes to the system.
  class Notification {
    constructor(title, options = {}) {
      if (arguments.length === 0) throw new TypeError("Notification needs a title");
      const opts = options || {};
      this.title = String(title);
      this.body = opts.body === undefined ? "" : String(opts.body);
      this.icon = opts.icon === undefined ? "" : String(opts.icon);
      this.tag = opts.tag === undefined ? "" : String(opts.tag);
      this.data = opts.data === undefined ? null : opts.data;
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      notify(Object.assign({}, opts, { title: this.title, body: this.body, icon: this.icon })).then(
        () => typeof this.onshow === "function" && this.onshow({ type: "show", target: this }),
        (e) => typeof this.onerror === "function" && this.onerror({ type: "error", target: this, error: e }),
      );
    }
    static get permission() {
      return "granted";
    }
    static requestPermission(callback) {
      if (typeof callback === "function") callback("granted");
      return Promise.resolve("granted");
    }
    close() {}
    addEventListener(type, fn) {
      if (["click", "show", "error", "close"].includes(type)) this["on" + type] = fn;
    }
    removeEventListener() {}
  }
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
})();
