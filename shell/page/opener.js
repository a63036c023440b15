// Opener: window.__MIREL__.opener, and links meant for a new tab go to the system browser.
//   plugin:opener|open_url {url, with?}   open_path {path, with?}   reveal_item_in_dir {paths}
(function () {
  "use strict";
  if (!("__MIREL__" in window)) return;
  const invoke = window.__MIREL__.core.invoke;
  Object.defineProperty(window.__MIREL__, "opener", {
    value: Object.freeze({
      openUrl: (url, openWith) => invoke("plugin:opener|open_url", { url, with: openWith }),
      openPath: (path, openWith) => invoke("plugin:opener|open_path", { path, with: openWith }),
      revealItemInDir: (path) =>
        invoke("plugin:opener|reveal_item_in_dir", { paths: [].concat(path) }),
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });

  // A web view has no tabs: a link that asks for one (target _blank, middle or ctrl/cmd click)
  // would otherwise go nowhere or replace the chat.
  const EXTERNAL = /^(https?:\/\/|mailto:|tel:)/i;
  function linkOf(node) {
    for (; node; node = node.parentNode)
      if (typeof node.tagName === "string" && node.tagName.toUpperCase() === "A") return node;
    return null;
  }
  function onClick(ev, middle) {
    if (ev.defaultPrevented) return;
    const link = linkOf(ev.target);
    if (!link) return;
    const href = typeof link.href === "string" ? link.href : link.getAttribute("href") || "";
    const newTab = middle || ev.ctrlKey || ev.metaKey || link.target === "_blank";
    if (!newTab || !EXTERNAL.test(href)) return;
    ev.preventDefault();
    invoke("plugin:opener|open_url", { url: href }).catch(() => {});
  }
  window.addEventListener("click", (ev) => {
    if (ev.button === 0) onClick(ev, false);
  });
  window.addEventListener("auxclick", (ev) => {
    if (ev.button === 1) onClick(ev, true);
  });
})();
