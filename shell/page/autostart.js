// Start at login: window.__MIREL__.autostart
(function () {
  "use strict";
  if (!("__MIREL__" in window)) return;
  const invoke = window.__MIREL__.core.invoke;
  Object.defineProperty(window.__MIREL__, "autostart", {
    value: Object.freeze({
      enable: () => invoke("plugin:autostart|enable"),
      disable: () => invoke("plugin:autostart|disable"),
      isEnabled: () => invoke("plugin:autostart|is_enabled"),
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
