// How many photos fit on a row's line, which picture a tile loads, and which
// lines of a long list are drawn.

import type * as wire from "../ipc/bindings";

export const tileRem = Object.freeze({
  tall: 2.7,
  wide: 5.06,
  gap: 0.3,
  more: 2.3,
});
export const mostOnALine = 12;
export const unmeasuredCount = 4;
export const mostTapPlaceholders = 4;

export type Shape = Pick<wire.PhotoDto, "width" | "height" | "orientation">;

// Wide when both sides are known and, turned upright (orientations 5 to 8
// swap them), it is wider than tall.
export function isWide(p: Shape): boolean {
  if (p.width === null || p.height === null) return false;
  const turned = p.orientation >= 5 && p.orientation <= 8;
  const [w, h] = turned ? [p.height, p.width] : [p.width, p.height];
  return w > h;
}

// How many of a row's photos its strip shows. `wide` gives each photo's
// shape in order; widths are in rem, tiles scaled by `scale`, the gaps and
// the "+N" room not. With no measured width four show (or fewer when there
// are fewer); an opened row shows them all.
export function fitStrip(
  wide: readonly boolean[],
  stripRem: number | null,
  scale: number,
  landing: number,
  opened: boolean,
): number {
  const n = wide.length;
  if (opened) return n;
  if (stripRem === null || stripRem <= 0) return Math.min(unmeasuredCount, n);
  const landingRoom = landing * (tileRem.gap + tileRem.tall * scale);
  let running = 0;
  let shown = 0;
  for (let i = 0; i < n && shown < mostOnALine; i++) {
    const width = (wide[i] ? tileRem.wide : tileRem.tall) * scale + (i > 0 ? tileRem.gap : 0);
    const last = i === n - 1;
    if (running + width + landingRoom + (last ? 0 : tileRem.more) > stripRem + 1e-9) break;
    running += width;
    shown++;
  }
  if (shown === 0 && landing === 0 && n > 0) shown = 1;
  return shown;
}

export type Pictures = Pick<wire.PhotoDto, "tile" | "thumbnail" | "large">;

// The pictures a tile tries in order: the size it needs first, then the
// smaller ones; the tile is the last resort.
export function pictureCandidates(p: Pictures & Shape, scale: number, rem: number, ratio: number): string[] {
  const n = scale * rem * ratio;
  const need = isWide(p) ? tileRem.wide * n : tileRem.tall * 1.25 * n;
  const order = need <= 161.92 ? [p.tile] : need <= 512 ? [p.thumbnail, p.tile] : [p.large, p.thumbnail, p.tile];
  return order.filter((a, i) => a && order.indexOf(a) === i);
}

// The items of a list drawn for a view of it from `top` (px from the
// list's top, may be negative) over `height` px, with `spare` items either
// side. `ends[i]` is where item i ends (ascending).
export function itemsInView(
  ends: readonly number[],
  top: number,
  height: number,
  spare: number,
): { first: number; end: number } {
  const count = ends.length;
  if (count === 0) return { first: 0, end: 0 };
  // The first item ending below `y`.
  const below = (y: number) => {
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (ends[mid] <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const first = Math.max(0, below(top) - spare);
  const end = Math.min(count, below(top + Math.max(height, 0)) + 1 + spare);
  return { first: Math.min(first, count), end: Math.max(end, Math.min(first, count)) };
}

// A line's height in px: the tallest tile (a tall one, 5/4 of its width)
// and the row's padding.
export function lineHeight(scale: number, rem: number): number {
  return Math.round((tileRem.tall * 1.25 * scale + 1.25) * rem);
}

// The `most` longest of `texts` (fewer when there are fewer), longest
// first, each once: a text far shorter than the longest is never the widest
// drawn, so a job of thousands of names measures as few as a class.
export function longestTexts(texts: Iterable<string>, most = 64): string[] {
  const byLength = new Map<number, Set<string>>();
  for (const t of texts) {
    if (t.length === 0) continue;
    const same = byLength.get(t.length);
    if (same) same.add(t);
    else byLength.set(t.length, new Set([t]));
  }
  const out: string[] = [];
  for (const length of [...byLength.keys()].sort((a, b) => b - a))
    for (const t of byLength.get(length)!) if (out.length < most) out.push(t);
  return out;
}
