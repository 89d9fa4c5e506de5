// What every window shares at start: which view its address asks for, the
// guard that keeps the webview's own context menu to editable and selected
// text, and the keyboard map that turns Ctrl shortcuts into presses of the
// application's menu items where the platform draws Ctrl keys.

import { INSPECTOR_ITEM, OPEN_JOB_ITEM, SEARCH_ITEM, ZOOM_IN_ITEM, ZOOM_OUT_ITEM } from "./ipc/bindings";
import type { Platform } from "./words";

export type Route =
  | { view: "main" }
  | { view: "settings" }
  | { view: "practice"; provider: string; noun: string; nouns: string | null };

// The view a window's hash names; read once, at start.
export function routeOf(hash: string): Route {
  if (hash === "#settings") return { view: "settings" };
  if (hash.startsWith("#practice&")) {
    const params = new URLSearchParams(hash.slice("#practice&".length));
    return {
      view: "practice",
      provider: params.get("platform") ?? "",
      noun: params.get("noun") ?? "",
      nouns: params.get("nouns"),
    };
  }
  return { view: "main" };
}

// ---------------------------------------------------------------- context menu

// What the guard needs of an element: DOM elements answer it.
export type GuardNode = { closest(selector: string): GuardNode | null; contains(node: unknown): boolean };
export type GuardSelection = { isCollapsed: boolean; anchorNode: unknown } | null;

const EDITABLE =
  'textarea, [contenteditable]:not([contenteditable="false"]), ' +
  ["text", "search", "email", "password", "url", "tel", "number"].map((t) => `input[type="${t}"]`).join(", ");
const COPYABLE = "code, .copyable, .message";

// Whether the webview may show its own menu for a right-click on `target`:
// its edit menu on editable text, its copy menu on selected copyable text.
export function webviewMenuAllowed(target: GuardNode | null, selection: GuardSelection): boolean {
  if (!target) return false;
  if (target.closest(EDITABLE)) return true;
  const copyable = target.closest(COPYABLE);
  return !!copyable && !!selection && !selection.isCollapsed && copyable.contains(selection.anchorNode);
}

export function installContextMenuGuard(doc: Document): void {
  doc.addEventListener("contextmenu", (e) => {
    if (e.defaultPrevented) return;
    const target = e.target instanceof Element ? e.target : e.target instanceof Node ? e.target.parentElement : null;
    if (webviewMenuAllowed(target, doc.getSelection())) return;
    e.preventDefault();
  });
}

// ---------------------------------------------------------------- keyboard map

export type KeyPress = {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  repeat: boolean;
};

// One lower-case token for a key: a layout that does not type Latin letters
// falls back to the physical key, so Ctrl and the key in the F position is
// still "f".
export function keyToken(e: Pick<KeyPress, "key" | "code" | "shiftKey">): string {
  const { key, code } = e;
  if (key.length > 1 || key.charCodeAt(0) < 128) return key.toLowerCase();
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (code === "Comma") return ",";
  if (code === "Minus") return "-";
  if (code === "Equal") return e.shiftKey ? "+" : "=";
  return key.toLowerCase();
}

export const SETTINGS_ITEM = "settings";

export type KeyAction = { kind: "none" } | { kind: "cancel" } | { kind: "item"; id: string };

const NONE: KeyAction = { kind: "none" };
const CANCEL: KeyAction = { kind: "cancel" };
const BROWSER_KEYS = new Set([
  "BrowserRefresh",
  "BrowserBack",
  "BrowserForward",
  "BrowserSearch",
  "BrowserFavorites",
  "BrowserStop",
  "BrowserHome",
]);
const SHIFT_CANCELS = new Set(["i", "j", "c", "n", "r", "g", "s", "p", "o", "b", "m", "t", "delete"]);
const CTRL_CANCELS = new Set(["=", "0", "r", "p", "s", "u", "g", "d", "e", "h", "j", "o", "n", "t", "k"]);
const CTRL_ITEMS: Record<string, string> = {
  f: SEARCH_ITEM,
  l: OPEN_JOB_ITEM,
  i: INSPECTOR_ITEM,
  ",": SETTINGS_ITEM,
  "+": ZOOM_IN_ITEM,
  "-": ZOOM_OUT_ITEM,
};

// What a key press does where the platform draws Ctrl keys: passed through,
// cancelled (the webview's own shortcut does not happen) or a menu item.
export function classifyKey(e: KeyPress, platform: Platform): KeyAction {
  if (platform === "mac") return NONE;
  if (BROWSER_KEYS.has(e.key)) return CANCEL;
  if (["F3", "F5", "F7", "F12"].includes(e.key) && !e.altKey && !e.metaKey) return CANCEL;
  if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight") && !e.ctrlKey) return CANCEL;
  if (!e.ctrlKey || e.altKey || e.metaKey) return NONE;
  const token = keyToken(e);
  if (e.shiftKey) {
    if (token === "+") return { kind: "item", id: ZOOM_IN_ITEM };
    return SHIFT_CANCELS.has(token) ? CANCEL : NONE;
  }
  const item = CTRL_ITEMS[token];
  if (item) return { kind: "item", id: item };
  return CTRL_CANCELS.has(token) ? CANCEL : NONE;
}

// Installs the map in the capture phase. A press of an item goes to `press`
// once per press, except zooming, which repeats while the key is held.
// While the platform words are unread `platform` throws and the event passes.
export function installKeyboardMap(doc: Document, platform: () => Platform, press: (id: string) => void): void {
  doc.addEventListener(
    "keydown",
    (e) => {
      let action: KeyAction;
      try {
        action = classifyKey(e, platform());
      } catch {
        return;
      }
      if (action.kind === "none") return;
      e.preventDefault();
      if (action.kind === "item" && (!e.repeat || action.id === ZOOM_IN_ITEM || action.id === ZOOM_OUT_ITEM)) {
        press(action.id);
      }
    },
    true,
  );
}
