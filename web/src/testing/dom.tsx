// Drawing components into the test DOM (files that start with the comment
// `// @vitest-environment happy-dom`), with clicks and keys reaching them
// as a person's would, and a bridge whose commands the test answers.

import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach } from "vitest";
import { installBridge, type Bridge } from "../ipc/shell";
import type { ArgsOf, CommandName, ReplyOf } from "../ipc/bindings";
import type { Voice } from "../voice";
import { voiced } from "./voice";

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const mounted: { root: Root; host: HTMLElement }[] = [];
let bridged = false;

afterEach(() => {
  for (const { root, host } of mounted.splice(0)) {
    act(() => root.unmount());
    host.remove();
  }
  installBridge(undefined);
  bridged = false;
});

export type Drawn = {
  host: HTMLElement;
  redraw: (node: ReactNode) => Promise<void>;
};

// Draws `node` into a fresh element of the document, under the test's voice
// (`voice` over the defaults; null for a window that gives its own), and
// lets its effects and the answers they wait on settle. Unless the test has
// put in a bridge (`bridged`: one of its own making), one answering what
// every screen asks is put in.
export async function draw(
  node: ReactNode,
  { bridged: own = false, voice = {} as Partial<Voice> | null } = {},
): Promise<Drawn> {
  const under = (n: ReactNode) => (voice === null ? n : voiced(n, voice));
  if (!bridged && !own) answeringBridge({});
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  mounted.push({ root, host });
  await act(async () => root.render(under(node)));
  await settle();
  return {
    host,
    redraw: async (next) => {
      await act(async () => root.render(under(next)));
      await settle();
    },
  };
}

// Lets pending answers land and the renders they cause finish.
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(async () => await new Promise((r) => setTimeout(r, 0)));
}

export async function click(el: Element, init: MouseEventInit = {}): Promise<void> {
  await act(async () => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
  });
  await settle();
}

export async function contextMenu(el: Element, x: number, y: number): Promise<void> {
  await act(async () => {
    el.dispatchEvent(
      new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y }),
    );
  });
  await settle();
}

// A key pressed on `el` (the focused element when none is named).
export async function press(
  key: string,
  init: KeyboardEventInit = {},
  el: Element | null = document.activeElement,
): Promise<void> {
  if (!el) throw new Error(`nothing to press ${key} on`);
  await act(async () => {
    el.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });
  await settle();
}

// Types `value` into a controlled input, as the input event of a person's typing does.
export async function type(input: HTMLInputElement, value: string): Promise<void> {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await settle();
}

export const textOf = (el: Element | null | undefined) => el?.textContent ?? null;

export function all(root: ParentNode, selector: string): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(selector));
}

// One command's answer: a value, or a promise the test settles.
export type Answer = (args: Record<string, unknown>) => unknown;
// The table's commands, each answered with its declared reply.
// The event plugin's calls are the shell's own, answered as the test likes.
export type Answers = { [C in CommandName]?: (args: ArgsOf<C>) => ReplyOf<C> | Promise<ReplyOf<C>> } & {
  [plugin: `plugin:${string}`]: Answer;
};

export type Calls = { command: string; args: Record<string, unknown> }[];

// What every drawn screen asks on its way: no symbol images (the elements
// draw their blanks) and listeners the back end numbers.
function everyScreen(): Record<string, Answer> {
  let listener = 1;
  return {
    system_symbol: () => null,
    "plugin:event|listen": () => listener++,
    "plugin:event|unlisten": () => null,
  };
}

// A bridge that answers each named command (and what every screen asks),
// refuses the others ("<command> is not answered here") and keeps every
// call in order.
export function answeringBridge(named: Answers): { calls: Calls; bridge: Bridge } {
  const answers: Record<string, Answer | undefined> = { ...everyScreen() };
  for (const [command, answer] of Object.entries(named)) answers[command] = answer as Answer;
  const calls: Calls = [];
  let callback = 1;
  const bridge: Bridge = {
    invoke: async (command, raw) => {
      const args = (raw ?? {}) as Record<string, unknown>;
      calls.push({ command, args });
      const answer = answers[command];
      if (!answer) throw `${command} is not answered here`;
      return await answer(args);
    },
    transformCallback: () => callback++,
    unregisterCallback: () => {},
  };
  installBridge(bridge);
  bridged = true;
  return { calls, bridge };
}
