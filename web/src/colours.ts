// The system's accent and selection colours copied into the stylesheet's
// variables, following the light or dark look and whether the window is in
// front. With no colours at hand the stylesheet's own keywords stand.

import { useEffect } from "react";
import { systemColors, windowInFront } from "./ipc/bindings";
import type * as wire from "./ipc/bindings";
import { platformWords } from "./words";

export type Swatch = wire.Swatch;
export type SystemColors = wire.SystemColors;

export const COLOUR_VARIABLES = [
  "--accent",
  "--accent-ink",
  "--chosen",
  "--chosen-ink",
  "--select",
  "--select-ink",
  "--text-highlight",
] as const;

// The seven variables for one state of the window, or null to remove them.
export function colourVariables(
  colors: SystemColors | null,
  look: { dark: boolean; key: boolean; forced: boolean },
): Record<(typeof COLOUR_VARIABLES)[number], string> | null {
  if (!colors || look.forced) return null;
  const palette = look.dark ? colors.dark : colors.light;
  const now = look.key ? palette.key : palette.unemphasized;
  return {
    "--accent": palette.key.accent,
    "--accent-ink": palette.key.accentInk,
    "--chosen": now.accent,
    "--chosen-ink": now.accentInk,
    "--select": now.selection,
    "--select-ink": now.selectionInk,
    "--text-highlight": now.textHighlight,
  };
}

function trustsFocusFlag(): boolean {
  try {
    return platformWords().platform === "mac";
  } catch {
    return false;
  }
}

// Runs while a window's view is drawn.
export function useSystemColours(): void {
  useEffect(() => {
    const root = document.documentElement;
    const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");
    const forcedQuery = window.matchMedia("(forced-colors: active)");
    let colors: SystemColors | null = null;
    let key = true;
    let stopped = false;
    let asked = 0;

    const apply = () => {
      if (stopped) return;
      root.dataset.window = key ? "key" : "background";
      const vars = colourVariables(colors, { dark: darkQuery.matches, key, forced: forcedQuery.matches });
      for (const name of COLOUR_VARIABLES) {
        if (vars) root.style.setProperty(name, vars[name]);
        else root.style.removeProperty(name);
      }
    };
    const read = () => {
      systemColors().then(
        (reply) => {
          colors = reply;
          apply();
        },
        () => {},
      );
    };
    // The system's own flag on the Mac; elsewhere the back end is asked, and
    // only the latest answer counts.
    const focusChanged = (focused: boolean) => {
      if (trustsFocusFlag()) {
        key = focused;
        apply();
        if (key) read();
        return;
      }
      const mine = ++asked;
      windowInFront().then(
        (inFront) => {
          if (mine !== asked || stopped) return;
          key = inFront;
          apply();
          if (key) read();
        },
        () => {},
      );
    };
    const onFocus = () => focusChanged(true);
    const onBlur = () => focusChanged(false);

    apply();
    read();
    darkQuery.addEventListener("change", apply);
    forcedQuery.addEventListener("change", apply);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      stopped = true;
      darkQuery.removeEventListener("change", apply);
      forcedQuery.removeEventListener("change", apply);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      delete root.dataset.window;
    };
  }, []);
}
