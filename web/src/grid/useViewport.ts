// The grid's virtual scrolling: the view of the scrolling list, read on
// scroll, on resize and when anything in the list changes size (a section
// above the grid folding moves the grid without a scroll); the lines in
// view (with a margin) and the space above and below them; scrolling a line
// into view; and the first name row in view keeping its place when the
// tile size changes.

import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import { itemsInView } from "./layout";
import { scrollerOf, type Line } from "./lines";

export type Viewport = {
  host: RefObject<HTMLDivElement>;
  // The lines drawn, `first` to before `end`, and the space around them.
  first: number;
  end: number;
  before: number;
  after: number;
  scrollToLine: (index: number) => void;
};

export function useViewport(
  lines: readonly Line[],
  ends: number[],
  tileScale: number,
  readStrip: (strip: HTMLElement | null) => void,
): Viewport {
  const host = useRef<HTMLDivElement>(null);
  const [viewport, setViewport] = useState({ top: 0, height: 800 });
  const readViewport = useRef<() => void>(() => {});
  useLayoutEffect(() => {
    const el = host.current;
    const scroller = scrollerOf(el);
    if (!el || !scroller) return;
    const read = () => {
      const top = scroller.getBoundingClientRect().top - el.getBoundingClientRect().top;
      setViewport((v) =>
        v.top === top && v.height === scroller.clientHeight ? v : { top, height: scroller.clientHeight },
      );
      // A resized window resizes every strip: the tiles they hold are
      // counted again.
      readStrip(el.querySelector<HTMLElement>(".subject:not(.wide) .strip"));
      readStrip(el.querySelector<HTMLElement>(".subject.wide .strip"));
    };
    readViewport.current = read;
    read();
    scroller.addEventListener("scroll", read, { passive: true });
    // A resize is answered before the frame it comes in is drawn: the lines
    // in view and the strips' tile counts are laid out again at once rather
    // than in a later task, which a page drawn without a compositor may run
    // only after drawing frames at the new size with the old tile counts.
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => flushSync(read));
    observer?.observe(scroller);
    const watchChildren = () => {
      for (const child of Array.from(scroller.children)) observer?.observe(child);
    };
    watchChildren();
    const added = typeof MutationObserver === "undefined" || !observer ? null : new MutationObserver(watchChildren);
    added?.observe(scroller, { childList: true });
    return () => {
      scroller.removeEventListener("scroll", read);
      observer?.disconnect();
      added?.disconnect();
    };
  }, [readStrip]);
  const { first, end } = itemsInView(ends, viewport.top, viewport.height, 4);

  const scrollToLine = useCallback(
    (index: number) => {
      const scroller = scrollerOf(host.current);
      if (!scroller || !host.current) return;
      const top = index === 0 ? 0 : ends[index - 1];
      const bottom = ends[index];
      const hostTop =
        host.current.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      const dock = parseFloat(getComputedStyle(scroller).getPropertyValue("--dock-height")) || 0;
      if (hostTop + top - scroller.scrollTop < dock) scroller.scrollTop = hostTop + top - dock - 8;
      else if (hostTop + bottom - scroller.scrollTop > scroller.clientHeight)
        scroller.scrollTop = hostTop + bottom - scroller.clientHeight;
      // The line is drawn in the same pass as the focus moves to it.
      readViewport.current();
    },
    [ends],
  );

  // The first name row in view keeps its place when the tile size changes.
  const drawnAt = useRef({ ends, lines, scale: tileScale });
  useLayoutEffect(() => {
    const was = drawnAt.current;
    drawnAt.current = { ends, lines, scale: tileScale };
    if (was.scale === tileScale) return;
    const scroller = scrollerOf(host.current);
    if (!scroller || !host.current) return;
    const hostTop =
      host.current.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    const seen = scroller.scrollTop - hostTop;
    const before = was.lines.findIndex((l, i) => l.kind === "row" && was.ends[i] > seen);
    if (before < 0) return;
    const anchor = was.lines[before];
    const after = lines.findIndex((l) => l.kind === "row" && anchor.kind === "row" && l.row.key === anchor.row.key);
    if (after < 0) return;
    const top = (all: number[], i: number) => (i === 0 ? 0 : all[i - 1]);
    scroller.scrollTop += top(ends, after) - top(was.ends, before);
    readViewport.current();
  });

  const before = first === 0 ? 0 : ends[first - 1];
  const after = ends.length === 0 ? 0 : ends[ends.length - 1] - (end === 0 ? 0 : ends[end - 1]);
  return { host, first, end, before, after, scrollToLine };
}
