// Where dragged photos land. A drop counts only inside the visible part of
// the list (below its notice dock, above its tile-size bar), on the
// innermost drop target under the pointer; a drop on the row the photos
// came from, or on nothing, puts them back.

import { isGroupKey, notMatchedKey } from "../job/view";

export type Point = { x: number; y: number };
export type Box = { left: number; top: number; right: number; bottom: number };
export type Target = { id: string; box: Box };

export const inside = (p: Point, b: Box) => b.left <= p.x && p.x < b.right && b.top <= p.y && p.y < b.bottom;

// The list's box with its top moved down to the dock's bottom and its
// bottom up to the bar's top, where those are drawn.
export function visibleArea(list: Box, dock: Box | null, bar: Box | null): Box {
  return {
    left: list.left,
    right: list.right,
    top: dock ? Math.max(list.top, dock.bottom) : list.top,
    bottom: bar ? Math.min(list.bottom, bar.top) : list.bottom,
  };
}

// The target whose box holds the point with the smallest area; the first
// wins a tie.
export function innermostTarget(p: Point, targets: readonly Target[]): string | null {
  let best: Target | null = null;
  let bestArea = Infinity;
  for (const t of targets) {
    if (!inside(p, t.box)) continue;
    const area = (t.box.right - t.box.left) * (t.box.bottom - t.box.top);
    if (area < bestArea) {
      best = t;
      bestArea = area;
    }
  }
  return best ? best.id : null;
}

// Where a drop the toolkit settled on `chosen` lands: nowhere when the
// pointer left the visible area, the toolkit's target only when it is the
// innermost one under the pointer; without a target or a pointer the
// toolkit's answer stands.
export function settleDrop(
  chosen: string | null,
  pointer: Point | null,
  visible: Box,
  targets: readonly Target[],
): string | null {
  if (chosen === null || pointer === null) return chosen;
  if (!inside(pointer, visible)) return null;
  return innermostTarget(pointer, targets) === chosen ? chosen : null;
}

export type Landing = { put: "back" } | { put: "name"; key: string } | { put: "group"; key: string } | { put: "off" };

// What a drop of photos from row `from` on target `to` does.
export function landingOf(from: string | null, to: string | null): Landing {
  if (to === null || to === from) return { put: "back" };
  if (to === notMatchedKey) return { put: "off" };
  if (isGroupKey(to)) return { put: "group", key: to };
  return { put: "name", key: to };
}

// The photos a drag carries: the picked ones when the dragged photo is one
// of them, else itself.
export function carried(
  photo: string,
  on: string,
  picked: { on: string | null; ids: readonly string[] } | null,
): string[] {
  if (picked && picked.on === on && picked.ids.includes(photo)) return [...picked.ids];
  return [photo];
}
