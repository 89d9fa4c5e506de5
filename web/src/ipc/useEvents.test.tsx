// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { eventEntry, installBridge, type Bridge } from "./shell";
import { hear, useEvents } from "./useEvents";
import { settle } from "../testing/dom";

// The back end's side: listen answers a listener number (at once, or when
// the test says), callbacks run by hand, every call kept.
function backEnd({ holdListen = false } = {}) {
  const callbacks = new Map<number, (value: unknown) => void>();
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const held: (() => void)[] = [];
  let nextCallback = 1;
  let nextListener = 1;
  const bridge: Bridge = {
    invoke: (command, raw) => {
      const args = raw as Record<string, unknown>;
      calls.push({ command, args });
      if (command !== "plugin:event|listen") return Promise.resolve(null);
      const id = nextListener++;
      if (!holdListen) return Promise.resolve(id);
      return new Promise((answer) => held.push(() => answer(id)));
    },
    transformCallback(callback) {
      callbacks.set(nextCallback, callback);
      return nextCallback++;
    },
    unregisterCallback: (id) => void callbacks.delete(id),
  };
  installBridge(bridge);
  const send = (event: string, payload: unknown) => {
    const listens = calls.filter((c) => c.command === "plugin:event|listen" && c.args.event === event);
    for (const c of listens) callbacks.get(c.args.handler as number)?.({ event, id: 1, payload });
  };
  const commands = () => calls.map((c) => `${c.command} ${c.args.event}`);
  return { calls, commands, send, answerListens: () => held.splice(0).forEach((a) => a()) };
}

const search = eventEntry<null>("search");
const zoom = eventEntry<{ larger: boolean }>("tile-zoom");

function Hearer({ word, heard }: { word: string; heard: string[] }) {
  useEvents([
    hear(search, () => heard.push(`search ${word}`)),
    hear(zoom, (r) => heard.push(`zoom ${r.payload.larger} ${word}`), { once: true, window: "practice" }),
  ]);
  return null;
}

describe("useEvents", () => {
  it("listens once on the first draw, hands events to the latest handlers and unlistens when gone", async () => {
    const back = backEnd();
    const heard: string[] = [];
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => root.render(<Hearer word="first" heard={heard} />));
    await settle();
    await act(async () => root.render(<Hearer word="second" heard={heard} />));
    await settle();
    back.send("search", null);
    back.send("tile-zoom", { larger: true });
    back.send("tile-zoom", { larger: false });
    expect(heard).toEqual(["search second", "zoom true second"]);
    const zoomListen = back.calls.find((c) => c.args.event === "tile-zoom");
    expect(zoomListen?.args.target).toEqual({ kind: "AnyLabel", label: "practice" });
    act(() => root.unmount());
    back.send("search", null);
    expect(heard).toHaveLength(2);
    // The once listener unlistened itself on its event; only search is left.
    expect(back.commands()).toEqual([
      "plugin:event|listen search",
      "plugin:event|listen tile-zoom",
      "plugin:event|unlisten tile-zoom",
      "plugin:event|unlisten search",
    ]);
    installBridge(undefined);
  });

  it("unlistens a listener whose listen call answers after the part went", async () => {
    const back = backEnd({ holdListen: true });
    const heard: string[] = [];
    const root = createRoot(document.createElement("div"));
    await act(async () => root.render(<Hearer word="only" heard={heard} />));
    act(() => root.unmount());
    back.answerListens();
    await settle();
    back.send("search", null);
    expect(heard).toEqual([]);
    expect(back.commands()).toEqual([
      "plugin:event|listen search",
      "plugin:event|listen tile-zoom",
      "plugin:event|unlisten search",
      "plugin:event|unlisten tile-zoom",
    ]);
    installBridge(undefined);
  });
});
