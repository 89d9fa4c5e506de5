// Where each of the grid's lines ends, from the top of the grid: rows are
// one line tall unless opened, when they wrap their photos over as many
// lines as they need; headings and section heads are shorter, and the
// not-matched section adds its head and a line per note.

import { useCallback, useMemo, useState } from "react";
import type { Photo } from "../job/view";
import { lineHeight, tileRem } from "./layout";
import { codeCounts, keyOf, rootFontSize, type Line } from "./lines";

export type LineEnds = {
  rem: number;
  // The width of the names' strips, in rem, once one is drawn.
  stripRem: number | null;
  // Reads a drawn strip's width; the not-matched photos' strip spans the
  // whole row and is wider, so it is passed over.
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
  const readStrip = useCallback(
    (strip: HTMLElement | null) => {
      if (!strip || strip.closest(".subject.wide")) return;
      const width = strip.clientWidth;
      if (width > 0) setStripRem((w) => (w !== null && Math.abs(w - width / rem) < 0.01 ? w : width / rem));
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
        if (opened.has(key) && stripRem) {
          const perLine = Math.max(
            1,
            Math.floor((stripRem + tileRem.gap) / ((tileRem.tall + tileRem.gap) * tileScale + 0.001)),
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
  }, [lines, line, headHeight, byRow, opened, stripRem, tileScale, checking, rem]);
  return { rem, stripRem, readStrip, ends };
}
