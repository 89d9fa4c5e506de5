// The keyboard walk over the grid's rows and cards, in the list's order:
// the row that holds the focus (or takes it with Tab), landing on a row
// (selecting a name's row, scrolling it into view and focusing it once it
// is drawn), and the arrow, Home and End keys.

import { useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { keyOf, type Line } from "./lines";

export type Walk = {
  walkable: { l: Line; i: number }[];
  focusedKey: string | null;
  setFocusedKey: (key: string | null) => void;
  // The row Tab reaches: the focused one, else the selected name's, else the first.
  reachable: string | null;
  land: (to: number) => void;
  onGridKey: (e: KeyboardEvent<HTMLDivElement>) => void;
};

export function useWalk(
  lines: readonly Line[],
  selected: string | null,
  select: (key: string | null) => void,
  scrollToLine: (index: number) => void,
  host: RefObject<HTMLDivElement>,
): Walk {
  const walkable = useMemo(
    () =>
      lines
        .map((l, i) => ({ l, i }))
        .filter(({ l }) => l.kind === "row" || l.kind === "card" || (l.kind === "not-matched" && l.photos.length > 0)),
    [lines],
  );
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const pendingFocus = useRef<string | null>(null);
  const reachable =
    focusedKey !== null && walkable.some(({ l }) => keyOf(l) === focusedKey)
      ? focusedKey
      : selected !== null && walkable.some(({ l }) => keyOf(l) === selected)
        ? selected
        : walkable.length > 0
          ? keyOf(walkable[0].l)
          : null;

  const land = useCallback(
    (to: number) => {
      const target = walkable[to];
      if (!target) return;
      const key = keyOf(target.l)!;
      setFocusedKey(key);
      if (target.l.kind === "row") select(key);
      pendingFocus.current = key;
      scrollToLine(target.i);
    },
    [walkable, select, scrollToLine],
  );
  useLayoutEffect(() => {
    const key = pendingFocus.current;
    if (key === null || !host.current) return;
    const target = Array.from(host.current.querySelectorAll<HTMLElement>("[data-drop]")).find(
      (e) => e.dataset.drop === key,
    );
    const row = target?.matches("[role=row]") ? target : target?.querySelector<HTMLElement>("[role=row]");
    if (row) {
      pendingFocus.current = null;
      row.focus({ preventScroll: true });
    }
  });

  const onGridKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const key = e.key;
    if (!["ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight", "Home", "End"].includes(key)) return;
    const inStrip = (e.target as HTMLElement).closest(".strip");
    if (inStrip && (key === "ArrowLeft" || key === "ArrowRight" || key === "Home" || key === "End" || e.shiftKey))
      return;
    e.preventDefault();
    // The row the focus is in, read from the document: focus events do not
    // reach a page whose window is not in front.
    const current = (e.target as HTMLElement).closest<HTMLElement>("[data-drop]")?.dataset.drop ?? focusedKey;
    const at = walkable.findIndex(({ l }) => keyOf(l) === current);
    if (key === "Home") return land(0);
    if (key === "End") return land(walkable.length - 1);
    if (at < 0) return land(0);
    const forward = key === "ArrowDown" || key === "ArrowRight";
    land(Math.min(walkable.length - 1, Math.max(0, at + (forward ? 1 : -1))));
  };
  return { walkable, focusedKey, setFocusedKey, reachable, land, onGridKey };
}
