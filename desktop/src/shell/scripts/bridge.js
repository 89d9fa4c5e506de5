// The shell's script interface, installed in every page before its own
// script runs: calls go to the back end as fetches on the ipc scheme, and the
// back end answers channel messages and events by running callbacks.
(() => {
  const callbacks = new Map();
  let next = 1;
  const bridge = {
    transformCallback(callback, once) {
      const id = next++;
      callbacks.set(id, { callback, once: Boolean(once) });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback(id, value) {
      const entry = callbacks.get(id);
      if (!entry) return;
      if (entry.once) callbacks.delete(id);
      entry.callback(value);
    },
    async invoke(command, args) {
      const response = await fetch("ipc://localhost/" + encodeURIComponent(command), {
        method: "POST",
        headers: { "Content-Type": "text/plain" },
        body: JSON.stringify(args === undefined ? {} : args),
      });
      const value = JSON.parse(await response.text());
      if (response.ok) return value;
      throw value;
    },
  };
  Object.defineProperty(window, "__ZEV_IPC__", { value: Object.freeze(bridge) });
})();
