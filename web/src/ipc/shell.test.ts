import { describe, expect, it } from "vitest";
import { Channel, eventEntry, listen, once, installBridge, wrapResult, type Bridge } from "./shell";

// A bridge whose callbacks the test runs by hand, as the back end would.
function fakeBridge() {
  const callbacks = new Map<number, (value: unknown) => void>();
  let next = 1;
  const bridge: Bridge = {
    invoke: () => Promise.resolve(null),
    transformCallback(callback) {
      callbacks.set(next, callback);
      return next++;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
  const run = (id: number, value: unknown) => callbacks.get(id)?.(value);
  return { bridge, callbacks, run };
}

describe("progress channel", () => {
  it("hands messages over in index order, each once, and unregisters at the end", () => {
    const { bridge, callbacks, run } = fakeBridge();
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m), bridge);
    expect(JSON.stringify({ progress: channel })).toBe(`{"progress":"__CHANNEL__:${channel.id}"}`);

    run(channel.id, { index: 1, message: "b" });
    run(channel.id, { index: 3, end: true });
    expect(seen).toEqual([]);
    run(channel.id, { index: 0, message: "a" });
    expect(seen).toEqual(["a", "b"]);
    expect(callbacks.has(channel.id)).toBe(true);
    run(channel.id, { index: 2, message: "c" });
    expect(seen).toEqual(["a", "b", "c"]);
    expect(callbacks.has(channel.id)).toBe(false);
  });

  it("unregisters at once on an end marker with index 0", () => {
    const { bridge, callbacks, run } = fakeBridge();
    const channel = new Channel(undefined, bridge);
    run(channel.id, { index: 0, end: true });
    expect(callbacks.has(channel.id)).toBe(false);
  });
});

describe("result wrapper", () => {
  it("wraps answers and error values, and lets script errors through", async () => {
    await expect(wrapResult(Promise.resolve([1]))).resolves.toEqual({ status: "ok", data: [1] });
    await expect(wrapResult(Promise.reject("Sign in first."))).resolves.toEqual({
      status: "error",
      error: "Sign in first.",
    });
    await expect(wrapResult(Promise.reject({ fault: "mint-never-answered" }))).resolves.toEqual({
      status: "error",
      error: { fault: "mint-never-answered" },
    });
    const fault = new TypeError("the page broke");
    await expect(wrapResult(Promise.reject(fault))).rejects.toBe(fault);
  });
});

describe("event listening", () => {
  // The back end's side: listen answers a listener number; unlisten and
  // emits are refused, as the shell refuses them.
  function listeningBridge() {
    const fake = fakeBridge();
    const calls: string[] = [];
    let nextListener = 1;
    fake.bridge.invoke = (command: string) => {
      calls.push(command);
      if (command === "plugin:event|listen") return Promise.resolve(nextListener++);
      return Promise.reject(`${command} not allowed`);
    };
    installBridge(fake.bridge);
    return { ...fake, calls };
  }

  it("stops delivering at once when unlistened, although the back end refuses the unlisten", async () => {
    const { callbacks, run, calls } = listeningBridge();
    const heard: unknown[] = [];
    const stop = await listen("search", (record) => heard.push(record.payload));
    const [handler] = [...callbacks.keys()];
    run(handler, { event: "search", id: 1, payload: null });
    stop();
    run(handler, { event: "search", id: 1, payload: null });
    expect(heard).toEqual([null]);
    expect(calls).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
    installBridge(undefined);
  });

  it("hands a once-listener the first event only", async () => {
    const { callbacks, run } = listeningBridge();
    const heard: unknown[] = [];
    await once<{ larger: boolean }>("tile-zoom", (record) => heard.push(record.payload.larger));
    const [handler] = [...callbacks.keys()];
    run(handler, { event: "tile-zoom", id: 1, payload: { larger: true } });
    run(handler, { event: "tile-zoom", id: 1, payload: { larger: false } });
    expect(heard).toEqual([true]);
    expect(callbacks.has(handler)).toBe(false);
    installBridge(undefined);
  });

  it("unlistens a once-listener whose event came before the listen call answered", async () => {
    const { bridge, callbacks, run } = fakeBridge();
    const calls: { command: string; args: unknown }[] = [];
    let answer: (id: number) => void = () => {};
    bridge.invoke = (command: string, args: unknown) => {
      calls.push({ command, args });
      return command === "plugin:event|listen" ? new Promise<number>((r) => (answer = r)) : Promise.resolve(null);
    };
    installBridge(bridge);
    const heard: unknown[] = [];
    const listening = once<{ larger: boolean }>("tile-zoom", (record) => heard.push(record.payload.larger));
    const [handler] = [...callbacks.keys()];
    run(handler, { event: "tile-zoom", id: 4, payload: { larger: true } });
    run(handler, { event: "tile-zoom", id: 4, payload: { larger: false } });
    expect(heard).toEqual([true]);
    answer(4);
    const stop = await listening;
    expect(callbacks.has(handler)).toBe(false);
    expect(calls.map((c) => c.command)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
    expect(calls[1].args).toEqual({ event: "tile-zoom", eventId: 4 });
    // Unlistening again changes nothing.
    stop();
    expect(calls).toHaveLength(2);
    installBridge(undefined);
  });

  it("binds a window's listen and once to that window", async () => {
    const { calls: commands, bridge } = listeningBridge();
    const targets: unknown[] = [];
    const asked = bridge.invoke;
    bridge.invoke = (command: string, args: unknown) => {
      if (command === "plugin:event|listen") targets.push((args as { target: unknown }).target);
      return asked(command, args);
    };
    const entry = eventEntry<null>("search");
    await entry.on("practice").listen(() => {});
    await entry.on("practice").once(() => {});
    await entry.once(() => {});
    expect(targets).toEqual([
      { kind: "AnyLabel", label: "practice" },
      { kind: "AnyLabel", label: "practice" },
      { kind: "Any" },
    ]);
    expect(commands).toEqual(["plugin:event|listen", "plugin:event|listen", "plugin:event|listen"]);
    installBridge(undefined);
  });
});
