// A small browser stand-in for running page scripts under node:vm: window, document with a
// minimal element tree and event dispatch, localStorage, a console that records, manual timers
// and a settable clock.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const ROOT = path.resolve(__dirname, "..", "..");

// Objects made inside the vm realm carry its prototypes; compare plain copies.
const plain = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

const flush = () => new Promise((resolve) => setImmediate(resolve));

class FakeElement {
  constructor(tagName, ownerDocument) {
    this.tagName = tagName.toUpperCase();
    this.ownerDocument = ownerDocument;
    this.attributes = new Map();
    this.style = {};
    this.children = [];
    this.parentNode = null;
    this.textContent = "";
    this.listeners = {};
  }
  get id() {
    return this.getAttribute("id") || "";
  }
  get href() {
    return this.getAttribute("href") || "";
  }
  get target() {
    return this.getAttribute("target") || "";
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  appendChild(child) {
    if (child.parentNode) child.remove();
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  remove() {
    if (!this.parentNode) return;
    const siblings = this.parentNode.children;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentNode = null;
  }
  addEventListener(type, fn) {
    (this.listeners[type] ||= []).push(fn);
  }
  *walk() {
    yield this;
    for (const child of this.children) yield* child.walk();
  }
}

// Bubbles from target through its ancestors to document and window.
function dispatch(win, target, type, init = {}) {
  const ev = {
    type,
    target,
    button: 0,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    defaultPrevented: false,
    preventDefault() {
      this.defaultPrevented = true;
    },
    ...init,
  };
  const chain = [];
  for (let node = target; node; node = node.parentNode) chain.push(node);
  chain.push(win.document, win);
  for (const node of chain) for (const fn of node.listeners[type] || []) fn(ev);
  return ev;
}

function makeStorage() {
  const data = new Map();
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
    removeItem: (k) => data.delete(k),
  };
}

// Timers fire only when the test advances the clock.
function makeClock(start) {
  const clock = { now: start, timers: [] };
  clock.setTimeout = (fn, ms = 0) => {
    clock.timers.push({ fn, at: clock.now + ms });
    return clock.timers.length;
  };
  clock.advance = (ms) => {
    clock.now += ms;
    const due = clock.timers.filter((t) => t.at <= clock.now);
    clock.timers = clock.timers.filter((t) => t.at > clock.now);
    for (const t of due) t.fn();
  };
  return clock;
}

// options: platform, userAgent, storageThrows
function makeWindow(options = {}) {
  const clock = makeClock(options.now ?? 1_700_000_000_000);
  const warnings = [];
  const errors = [];
  const opened = [];
  const win = {
    listeners: {},
    addEventListener(type, fn) {
      (this.listeners[type] ||= []).push(fn);
    },
    navigator: { platform: options.platform ?? "Linux x86_64", userAgent: options.userAgent ?? "" },
    console: {
      log() {},
      warn: (...args) => warnings.push(args),
      error: (...args) => errors.push(args),
    },
    setTimeout: clock.setTimeout,
    clearTimeout() {},
    open: (...args) => {
      opened.push(args);
      if (options.openThrows) throw new Error("blocked");
      return null;
    },
  };
  const document = {
    listeners: {},
    addEventListener(type, fn) {
      (this.listeners[type] ||= []).push(fn);
    },
    createElement: (tag) => new FakeElement(tag, document),
    getElementById(id) {
      for (const el of document.documentElement.walk()) if (el.id === id) return el;
      return null;
    },
  };
  document.documentElement = new FakeElement("html", document);
  document.body = document.documentElement.appendChild(new FakeElement("body", document));
  win.document = document;
  const storage = makeStorage();
  Object.defineProperty(win, "localStorage", {
    get() {
      if (options.storageThrows) throw new Error("SecurityError: storage disabled");
      return storage;
    },
  });
  win.window = win;
  const context = vm.createContext(win);
  vm.runInContext("Date", context).now = () => clock.now;
  return { win, context, clock, storage, warnings, errors, opened };
}

function runScript(env, relPath) {
  const file = path.join(ROOT, relPath);
  vm.runInContext(fs.readFileSync(file, "utf8"), env.context, { filename: file });
}

// A stand-in for the shell's page API as the bridge sees it: invoke answers from a table of
// handlers (a thrown error rejects), listen resolves at once unless holdListens is set.
function makeMirel() {
  const calls = [];
  const handlers = {};
  const listeners = [];
  const held = [];
  let nextId = 1;
  const mirel = {
    calls,
    handlers,
    listeners,
    holdListens: false,
    core: {
      invoke(cmd, args) {
        calls.push({ cmd, args: plain(args) });
        const handler = handlers[cmd];
        try {
          return Promise.resolve(handler ? handler(args) : null);
        } catch (e) {
          return Promise.reject(e);
        }
      },
    },
    event: {
      listen(event, handler) {
        const entry = { event, handler, id: nextId++, removed: false };
        listeners.push(entry);
        const unlisten = async () => {
          entry.removed = true;
        };
        if (!mirel.holdListens) return Promise.resolve(unlisten);
        return new Promise((resolve) => held.push(() => resolve(unlisten)));
      },
    },
    releaseListens() {
      held.splice(0).forEach((release) => release());
    },
    emit(event, payload) {
      for (const l of listeners)
        if (l.event === event && !l.removed) l.handler({ event, id: l.id, payload });
    },
    commands: () => calls.map((c) => c.cmd),
  };
  return mirel;
}

module.exports = { FakeElement, dispatch, flush, makeMirel, makeWindow, plain, runScript };
