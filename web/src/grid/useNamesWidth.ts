// The names' column sized to the job's names: as wide as the widest name,
// detail line or group card label needs, each measured in the font its row
// draws it in once a row of the kind is drawn (the stylesheet holds the
// column within its bounds). Until then, and where nothing can be
// measured, the stylesheet's own width holds.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { SubjectsView } from "../job/view";
import { longestTexts } from "./layout";
import type { Line } from "./lines";

type Kind = "lead" | "meta" | "card";
const drawnIn: Record<Kind, string> = {
  lead: ".subject[data-subject] .who .lead",
  meta: ".subject[data-subject] .who .meta",
  card: ".group-card .who .lead",
};
// What a row draws after its name when it wants a look.
const lookMark = " •";

export function useNamesWidth(host: RefObject<HTMLElement>, view: SubjectsView, lines: readonly Line[]): number | null {
  const texts = useMemo(() => {
    const people = view.destinations.length > 0 ? view.destinations : [...view.rows, ...view.elsewhere];
    return {
      lead: longestTexts(people.map((r) => r.name + lookMark)),
      meta: longestTexts(people.map((r) => r.detail)),
      card: longestTexts(lines.flatMap((l) => (l.kind === "card" ? [l.label] : []))),
    };
  }, [view, lines]);
  const [width, setWidth] = useState<number | null>(null);
  // The page's fonts, once loaded, may draw the names wider.
  const [fontsAt, setFontsAt] = useState(0);
  useEffect(() => {
    let live = true;
    document.fonts?.ready.then(() => live && setFontsAt((n) => n + 1)).catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  const measuredFor = useRef<{ texts: typeof texts; fonts: string; fontsAt: number } | null>(null);
  const context = useRef<CanvasRenderingContext2D | null | undefined>(undefined);
  // Looked at after every drawing, since a kind's first row may be drawn by
  // any scroll; measured only when the texts or their fonts changed.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const root = host.current;
    if (!root) return;
    const fonts = new Map<Kind, string>();
    for (const kind of Object.keys(drawnIn) as Kind[]) {
      const el = root.querySelector(drawnIn[kind]);
      if (el) fonts.set(kind, getComputedStyle(el).font);
    }
    const lead = fonts.get("lead");
    if (!lead) return;
    const key = [...fonts.entries()].join("\n");
    const last = measuredFor.current;
    if (last && last.texts === texts && last.fonts === key && last.fontsAt === fontsAt) return;
    if (context.current === undefined) {
      try {
        context.current = document.createElement("canvas").getContext("2d");
      } catch {
        context.current = null;
      }
    }
    const draw = context.current;
    if (!draw) return;
    measuredFor.current = { texts, fonts: key, fontsAt };
    let widest = 0;
    for (const kind of ["lead", "meta", "card"] as const) {
      // A kind not drawn in view is measured in the names' font, but for
      // detail lines, whose font is smaller: those wait for one drawn.
      const font = fonts.get(kind) ?? (kind === "card" ? lead : null);
      if (!font) continue;
      draw.font = font;
      for (const t of texts[kind]) widest = Math.max(widest, draw.measureText(t).width);
    }
    const px = Math.ceil(widest);
    if (px > 0) setWidth((w) => (w === px ? w : px));
  });
  return width;
}
