// Operating-system facts: window.__MIREL__.os
// The synchronous facts come from __MIREL_INTERNALS__.os, which the shell sets at document
// start; without it (a host that does not) they are asked for and the caller gets a promise.
//   plugin:os|arch exe_extension family hostname locale os_type platform version {}
(function () {
  "use strict";
  if (!("__MIREL__" in window)) return;
  const invoke = window.__MIREL__.core.invoke;
  const known = () => (window.__MIREL_INTERNALS__ && window.__MIREL_INTERNALS__.os) || null;
  const fact = (key, cmd) => () => {
    const os = known();
    return os && key in os ? os[key] : invoke("plugin:os|" + cmd);
  };
  const eol = () => {
    const os = known();
    if (os && typeof os.eol === "string") return os.eol;
    const family = os && os.family;
    const nav = window.navigator || {};
    const windows = family ? family === "windows" : /win/i.test(nav.platform || "");
    return windows ? "\r\n" : "\n";
  };
  Object.defineProperty(window.__MIREL__, "os", {
    value: Object.freeze({
      arch: fact("arch", "arch"),
      eol,
      exeExtension: fact("exeExtension", "exe_extension"),
      family: fact("family", "family"),
      hostname: () => invoke("plugin:os|hostname"),
      locale: () => invoke("plugin:os|locale"),
      platform: fact("platform", "platform"),
      type: fact("type", "os_type"),
      version: fact("version", "version"),
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
