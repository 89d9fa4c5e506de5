// The photo viewer's rules: which picked photo it shows, how its arrow keys
// walk several picked photos, which picture its stage draws, how its keys
// read, and the Quick Look asks the page sends with their place in the
// page's order.

import type { Photo } from "../job/view";
import type { Picked } from "../grid/PhotoGrid";
import type * as wire from "../ipc/bindings";

export type Look = wire.Look;
export type LookAsk = wire.LookAsk;

// Drawn once per load of the page; the count goes on across job pages, since
// the back end orders asks per load.
function drawPage(): number {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c?.getRandomValues) return c.getRandomValues(new Uint32Array(1))[0];
  return Math.floor(Math.random() * 0x1_0000_0000) >>> 0;
}
const pageLoad = drawPage();
let asks = 0;

// The next ask's place: this load's number and a count from 1.
export function nextAsk(): LookAsk {
  asks += 1;
  return { page: pageLoad, seq: asks };
}

export type Selection = { ids: readonly string[]; anchor: string };

// The photo to show: none for an empty selection; the last viewed while it
// is still selected; else the anchor while selected; else the first.
export function photoToView(selection: Selection | null, lastViewed: string | null): string | null {
  if (!selection || selection.ids.length === 0) return null;
  if (lastViewed !== null && selection.ids.includes(lastViewed)) return lastViewed;
  if (selection.ids.includes(selection.anchor)) return selection.anchor;
  return selection.ids[0];
}

export type ArrowKey = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown";
const arrows: readonly string[] = ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"];

// Within a selection of several: the following id for Right or Down, the
// preceding one for Left or Up, none past either end.
export function nextInSelection(ids: readonly string[], shown: string, key: ArrowKey): string | null {
  const at = ids.indexOf(shown);
  if (at < 0) return null;
  const to = key === "ArrowRight" || key === "ArrowDown" ? at + 1 : at - 1;
  return to >= 0 && to < ids.length ? ids[to] : null;
}

export type KeyPress = {
  key: string;
  repeat: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
};
// What a key does in the viewer: "close" (Escape or Space), "held" (a
// repeat of those: swallowed, nothing done), an arrow with Shift, or
// nothing (the key is left alone, as every key is while Control, Command or
// Option is held).
export type ViewerKey = { act: "close" } | { act: "held" } | { act: "arrow"; key: ArrowKey; shift: boolean } | null;

export function viewerKey(e: KeyPress): ViewerKey {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  if (e.key === "Escape" || e.key === " ") return e.repeat ? { act: "held" } : { act: "close" };
  if (arrows.includes(e.key)) return { act: "arrow", key: e.key as ArrowKey, shift: e.shiftKey };
  return null;
}

// The stage's pictures: the first of the large picture, the thumbnail and
// the tile that is not empty and has not failed (the tile when all have),
// and under it the first of the thumbnail and the tile that is not empty
// and differs from the one shown.
export function stagePictures(
  photo: Pick<Photo, "large" | "thumbnail" | "tile">,
  failed: ReadonlySet<string>,
): { shown: string; under: string | null } {
  const shown = [photo.large, photo.thumbnail, photo.tile].find((src) => src !== "" && !failed.has(src)) ?? photo.tile;
  const under = [photo.thumbnail, photo.tile].find((src) => src !== "" && src !== shown) ?? null;
  return { shown, under };
}

// What a look asks for: at a photo in row `on`, the picked photos when it is
// among them, else that photo alone (picked); without a photo, the picked
// photos from the focused picked one, else the anchor, else the first.
export function lookAt(
  picked: Picked | null,
  on: string | null,
  photo: string | null,
  focused: string | null,
): { picked: Picked; at: string } | null {
  if (photo !== null) {
    if (picked && picked.on === on && picked.ids.includes(photo)) return { picked, at: photo };
    return { picked: { on, ids: [photo], anchor: photo }, at: photo };
  }
  if (!picked || picked.ids.length === 0) return null;
  if (focused !== null && picked.ids.includes(focused)) return { picked, at: focused };
  return { picked, at: picked.ids.includes(picked.anchor) ? picked.anchor : picked.ids[0] };
}
