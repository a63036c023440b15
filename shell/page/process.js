// Process: window.__MIREL__.process
//   plugin:process|exit {code}   plugin:process|restart {}
(function () {
  "use strict";
  if (!("__MIREL__" in window)) return;
  const invoke = window.__MIREL__.core.invoke;
  Object.defineProperty(window.__MIREL__, "process", {
    value: Object.freeze({
      exit: (code = 0) => invoke("plugin:process|exit", { code }),
      relaunch: () => invoke("plugin:process|restart"),
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
