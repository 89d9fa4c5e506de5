// Drawing the operating system's symbols: the back end rasterises a named
// symbol at the text's size, weight and display scale; the page masks the
// text colour with it, centred on the glyph's ink rather than on the image.

import { systemSymbol } from "../ipc/bindings";
import type * as wire from "../ipc/bindings";

export type Ink = wire.SymbolInk;
export type SymbolImage = wire.Symbol;

export type SymbolKey = { name: string; size: number; weight: number; scale: number };

export function symbolKey(k: SymbolKey): string {
  return `${k.name} ${k.size} ${k.weight} ${k.scale}`;
}

type Ask = (name: string, pointSize: number, weight: number, scale: number) => Promise<SymbolImage | null>;

// The page-wide maps: one request per key in flight, and every image kept for
// the page's life. A null answer is kept too (the symbol cannot be drawn for
// that key); a failed call is forgotten so that a later element asks again.
const pending = new Map<string, Promise<SymbolImage | null>>();
const finished = new Map<string, SymbolImage | null>();

export function finishedSymbol(key: SymbolKey): SymbolImage | null | undefined {
  return finished.get(symbolKey(key));
}

export function fetchSymbol(key: SymbolKey, ask: Ask = systemSymbol): Promise<SymbolImage | null> {
  const k = symbolKey(key);
  if (finished.has(k)) return Promise.resolve(finished.get(k) ?? null);
  const inFlight = pending.get(k);
  if (inFlight) return inFlight;
  const request = ask(key.name, key.size, key.weight, key.scale).then(
    (answer) => {
      pending.delete(k);
      const image = answer ?? null;
      finished.set(k, image);
      return image;
    },
    (failure: unknown) => {
      pending.delete(k);
      throw failure;
    },
  );
  pending.set(k, request);
  return request;
}

// For tests: forget every request and image.
export function forgetSymbols(): void {
  pending.clear();
  finished.clear();
}

export type Placement = {
  width: number;
  height: number;
  maskWidth: number;
  maskHeight: number;
  maskX: number;
  maskY: number;
};

// The drawn box (CSS pixels) widened so that the ink sits in its middle, and
// where the mask image lies in it.
export function placement(image: SymbolImage): Placement {
  const u = image.pixelScale && image.pixelScale > 0 ? image.pixelScale : 1;
  const { left: L, top: T, right: R, bottom: B } = image.ink;
  const h = Math.max(L, image.pixelsWide - 1 - R);
  const v = Math.max(T, image.pixelsHigh - 1 - B);
  return {
    width: (R - L + 1 + 2 * h) / u,
    height: (B - T + 1 + 2 * v) / u,
    maskWidth: image.pixelsWide / u,
    maskHeight: image.pixelsHigh / u,
    maskX: (h - L) / u,
    maskY: (v - T) / u,
  };
}
