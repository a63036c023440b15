// Shell: window.__MIREL__.shell
//   plugin:shell|open {path, with?}
//   plugin:shell|execute {program, args, options}            -> {code, signal, stdout, stderr}
//   plugin:shell|spawn {program, args, options, onEvent: channel id} -> pid
//     channel messages {event: "Stdout"|"Stderr"|"Error"|"Terminated", payload}
//   plugin:shell|stdin_write {pid, buffer}   plugin:shell|kill {cmd: "killChild", pid}
(function () {
  "use strict";
  if (!("__MIREL__" in window)) return;
  const core = window.__MIREL__.core;
  const invoke = core.invoke;

  class EventEmitter {
    constructor() {
      this.handlers = Object.create(null);
    }
    on(event, fn) {
      (this.handlers[event] || (this.handlers[event] = [])).push(fn);
      return this;
    }
    addListener(event, fn) {
      return this.on(event, fn);
    }
    once(event, fn) {
      const wrapper = (...args) => {
        this.off(event, wrapper);
        fn(...args);
      };
      return this.on(event, wrapper);
    }
    off(event, fn) {
      const list = this.handlers[event];
      if (list) this.handlers[event] = list.filter((h) => h !== fn);
      return this;
    }
    removeListener(event, fn) {
      return this.off(event, fn);
    }
    removeAllListeners(event) {
      if (event === undefined) this.handlers = Object.create(null);
      else delete this.handlers[event];
      return this;
    }
    emit(event, ...args) {
      const list = this.handlers[event];
      if (!list || list.length === 0) return false;
      for (const fn of list.slice()) fn(...args);
      return true;
    }
    listenerCount(event) {
      return (this.handlers[event] || []).length;
    }
  }

  class Child {
    constructor(pid) {
      this.pid = pid;
    }
    write(data) {
      const buffer = typeof data === "string" ? data : Array.from(data);
      return invoke("plugin:shell|stdin_write", { pid: this.pid, buffer });
    }
    kill() {
      return invoke("plugin:shell|kill", { cmd: "killChild", pid: this.pid });
    }
  }

  class Command extends EventEmitter {
    constructor(program, args = [], options = {}) {
      super();
      this.program = program;
      this.args = typeof args === "string" ? [args] : args;
      this.options = options || {};
      this.stdout = new EventEmitter();
      this.stderr = new EventEmitter();
    }
    static create(program, args, options) {
      return new Command(program, args, options);
    }
    static sidecar(program, args, options) {
      return new Command(program, args, Object.assign({}, options, { sidecar: true }));
    }
    async spawn() {
      const channel = new core.Channel((msg) => {
        if (!msg) return;
        if (msg.event === "Stdout") this.stdout.emit("data", msg.payload);
        else if (msg.event === "Stderr") this.stderr.emit("data", msg.payload);
        else if (msg.event === "Error") this.emit("error", msg.payload);
        else if (msg.event === "Terminated") this.emit("close", msg.payload);
      });
      const pid = await invoke("plugin:shell|spawn", {
        program: this.program,
        args: this.args,
        options: this.options,
        onEvent: channel.id,
      });
      return new Child(pid);
    }
    execute() {
      return invoke("plugin:shell|execute", {
        program: this.program,
        args: this.args,
        options: this.options,
      });
    }
  }

  Object.defineProperty(window.__MIREL__, "shell", {
    value: Object.freeze({
      open: (path, openWith) => invoke("plugin:shell|open", { path, with: openWith }),
      Command,
      Child,
      EventEmitter,
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
