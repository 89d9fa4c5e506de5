import { describe, expect, it } from "vitest";
import { classifyKey, keyToken, routeOf, webviewMenuAllowed, type GuardNode, type KeyPress } from "./root";

describe("routes", () => {
  it.each([
    ["", { view: "main" }],
    ["#settings", { view: "settings" }],
    ["#settings&x", { view: "main" }],
    ["#Settings", { view: "main" }],
    ["#practice", { view: "main" }],
    ["#elsewhere", { view: "main" }],
    ["#practice&platform=P&noun=Mac&nouns=%7B%7D", { view: "practice", provider: "P", noun: "Mac", nouns: "{}" }],
    ["#practice&", { view: "practice", provider: "", noun: "", nouns: null }],
  ])("the hash %j opens %j", (hash, route) => {
    expect(routeOf(hash)).toEqual(route);
  });
});

// A node of a tiny tree: `closest` matches by the names it is given.
function node(matches: string[], parent: GuardNode | null = null): GuardNode & { inside: Set<unknown> } {
  const self = {
    inside: new Set<unknown>(),
    closest(selector: string): GuardNode | null {
      if (matches.some((m) => selector.split(", ").some((s) => s.startsWith(m)))) return self;
      return parent ? parent.closest(selector) : null;
    },
    contains(n: unknown) {
      return n === self || self.inside.has(n);
    },
  };
  return self;
}

describe("context-menu guard", () => {
  it("lets the webview's menu through only on editable text or a selection in copyable text", () => {
    const search = node(['input[type="search"]']);
    const checkbox = node(['input[type="checkbox"]']);
    const message = node([".message"]);
    const word = {};
    message.inside.add(word);
    const elsewhere = {};
    expect(webviewMenuAllowed(search, null)).toBe(true);
    expect(webviewMenuAllowed(checkbox, null)).toBe(false);
    expect(webviewMenuAllowed(message, { isCollapsed: false, anchorNode: word })).toBe(true);
    expect(webviewMenuAllowed(message, { isCollapsed: true, anchorNode: word })).toBe(false);
    expect(webviewMenuAllowed(message, { isCollapsed: false, anchorNode: elsewhere })).toBe(false);
    expect(webviewMenuAllowed(node([]), { isCollapsed: false, anchorNode: word })).toBe(false);
  });
});

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code: "",
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  repeat: false,
  ...mods,
});

describe("keyboard map", () => {
  it.each([
    [press("f", { ctrlKey: true }), { kind: "item", id: "search" }],
    [press("а", { ctrlKey: true, code: "KeyF" }), { kind: "item", id: "search" }],
    [press("+", { ctrlKey: true }), { kind: "item", id: "zoom-in" }],
    [press("+", { ctrlKey: true, shiftKey: true, code: "Equal" }), { kind: "item", id: "zoom-in" }],
    [press("-", { ctrlKey: true }), { kind: "item", id: "zoom-out" }],
    [press(",", { ctrlKey: true }), { kind: "item", id: "settings" }],
    [press("l", { ctrlKey: true }), { kind: "item", id: "open-job" }],
    [press("r", { ctrlKey: true }), { kind: "cancel" }],
    [press("p", { ctrlKey: true }), { kind: "cancel" }],
    [press("s", { ctrlKey: true }), { kind: "cancel" }],
    [press("F5"), { kind: "cancel" }],
    [press("F5", { altKey: true }), { kind: "none" }],
    [press("ArrowLeft", { altKey: true }), { kind: "cancel" }],
    [press("BrowserBack"), { kind: "cancel" }],
    [press("i", { ctrlKey: true, shiftKey: true }), { kind: "cancel" }],
    [press("x", { ctrlKey: true, shiftKey: true }), { kind: "none" }],
    [press("c", { ctrlKey: true }), { kind: "none" }],
    [press("f", { ctrlKey: true, altKey: true }), { kind: "none" }],
    [press("f"), { kind: "none" }],
  ])("on Linux and Windows %j is %j", (e, action) => {
    expect(classifyKey(e, "linux")).toEqual(action);
    expect(classifyKey(e, "windows")).toEqual(action);
  });

  it("passes everything through on the Mac", () => {
    expect(classifyKey(press("r", { ctrlKey: true }), "mac")).toEqual({ kind: "none" });
    expect(classifyKey(press("F5"), "mac")).toEqual({ kind: "none" });
  });

  it.each([
    [{ key: "ArrowLeft", code: "ArrowLeft", shiftKey: false }, "arrowleft"],
    [{ key: "ж", code: "Semicolon", shiftKey: false }, "ж"],
    [{ key: "б", code: "Comma", shiftKey: false }, ","],
    [{ key: "щ", code: "Equal", shiftKey: false }, "="],
    [{ key: "Щ", code: "Equal", shiftKey: true }, "+"],
    [{ key: "ё", code: "Digit7", shiftKey: false }, "7"],
  ])("normalises %j to %s", (e, token) => {
    expect(keyToken(e)).toBe(token);
  });
});
