// Settings files: window.__MIREL__.store
//   plugin:store|load {...options, path} -> rid     plugin:store|get_store {path} -> rid or null
//   plugin:store|set {rid, key, value}   get has delete {rid, key}   (get answers the value or null)
//   plugin:store|clear reset keys values entries length reload save {rid}
(function () {
  "use strict";
  if (!("__MIREL__" in window)) return;
  const core = window.__MIREL__.core;
  const invoke = core.invoke;

  class Store extends core.Resource {
    static load(path, options) {
      return load(path, options);
    }
    static get(path) {
      return getStore(path);
    }
    call(cmd, extra) {
      return invoke("plugin:store|" + cmd, Object.assign({ rid: this.rid }, extra));
    }
    set(key, value) {
      return this.call("set", { key, value: value === undefined ? null : value });
    }
    get(key) {
      return this.call("get", { key });
    }
    has(key) {
      return this.call("has", { key });
    }
    delete(key) {
      return this.call("delete", { key });
    }
  }
  for (const cmd of ["clear", "reset", "keys", "values", "entries", "length", "reload", "save"])
    Store.prototype[cmd] = function () {
      return this.call(cmd);
    };

  async function load(path, options) {
    return new Store(await invoke("plugin:store|load", Object.assign({}, options, { path })));
  }
  async function getStore(path) {
    const rid = await invoke("plugin:store|get_store", { path });
    return rid === null || rid === undefined ? null : new Store(rid);
  }

  Object.defineProperty(window.__MIREL__, "store", {
    value: Object.freeze({ load, getStore, Store }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
