// Where each of the grid's lines ends, from the top of the grid: rows are
// one line tall unless opened, when they wrap their photos over as many
// lines as they need; headings and section heads are shorter, and the
// not-matched section adds its head and a line per note. Each kind of strip
// is as wide as it is drawn: the names' strips share the row with a name,
// the not-matched photos' strip has the row to itself.

import { useCallback, useMemo, useState } from "react";
import type { Photo } from "../job/view";
import { lineHeight, tileRem } from "./layout";
import { codeCounts, keyOf, rootFontSize, type Line } from "./lines";

export type LineEnds = {
  rem: number;
  // The width of the names' strips, in rem, once one is drawn.
  stripRem: number | null;
  // The width of the not-matched photos' strip, in rem, once it is drawn:
  // it spans the whole row, beside no name.
  wideRem: number | null;
  // Reads a drawn strip's width, as a name's or as the not-matched row's.
  readStrip: (strip: HTMLElement | null) => void;
  ends: number[];
};

export function useLineEnds(
  lines: readonly Line[],
  byRow: Map<string, Photo[]>,
  opened: ReadonlySet<string>,
  tileScale: number,
  checking: number,
): LineEnds {
  const rem = useMemo(rootFontSize, []);
  const line = lineHeight(tileScale, rem);
  const headHeight = Math.round(2.5 * rem);
  const [stripRem, setStripRem] = useState<number | null>(null);
  const [wideRem, setWideRem] = useState<number | null>(null);
  const readStrip = useCallback(
    (strip: HTMLElement | null) => {
      if (!strip) return;
      const width = strip.clientWidth;
      const set = strip.closest(".subject.wide") ? setWideRem : setStripRem;
      if (width > 0) set((w) => (w !== null && Math.abs(w - width / rem) < 0.01 ? w : width / rem));
    },
    [rem],
  );
  const ends = useMemo(() => {
    const out: number[] = [];
    let y = 0;
    for (const l of lines) {
      let h = line;
      if (l.kind === "heading" || l.kind === "section") h = headHeight;
      else {
        const key = keyOf(l)!;
        const photos = l.kind === "row" ? (byRow.get(key) ?? []) : l.photos;
        const width = l.kind === "not-matched" ? wideRem : stripRem;
        if (opened.has(key) && width) {
          const perLine = Math.max(
            1,
            Math.floor((width + tileRem.gap) / ((tileRem.tall + tileRem.gap) * tileScale + 0.001)),
          );
          h = line * Math.max(1, Math.ceil((photos.length + 1) / perLine));
        }
        if (l.kind === "not-matched") {
          const notes =
            Object.values(codeCounts(l.photos)).filter((n) => n > 0).length + (checking > 0 ? 1 : 0) + l.cameras.length;
          h += headHeight + notes * Math.round(1.6 * rem);
        }
      }
      y += h;
      out.push(y);
    }
    return out;
  }, [lines, line, headHeight, byRow, opened, stripRem, wideRem, tileScale, checking, rem]);
  return { rem, stripRem, wideRem, readStrip, ends };
}
