// The photo grid: the body of a job's page. The not-matched section, the
// group photos, the names (in sections when they are grouped) and the names
// elsewhere on the job, each name a row with the photos filed under it.
// Only the lines in view of the scrolling list are drawn, so a job of tens
// of thousands of photos keeps a few hundred tiles in the document. Photos
// are picked with the mouse and the keys, and dragged onto a name, a group
// card or Not matched.


import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { DndContext, DragOverlay, PointerSensor, pointerWithin, useSensor, useSensors, type Announcements, type CollisionDetection, type DragEndEvent, type DragStartEvent } from "@dnd-kit/core";
import { isGroupKey, notMatchedKey, type HeldScreen, type Photo, type SubjectRow, type SubjectsView } from "../job/view";
import { nothingWords, type Filters } from "../job/rows";
import { sectionWords, subjectsLabels } from "../job/words";
import { itemsInView, lineHeight, tileRem } from "./layout";
import { carried, landingOf, settleDrop, visibleArea, type Box, type Point, type Target } from "./drop";
import { dragWords } from "./dragWords";
import { groupWords } from "../ops/words";
import { pickPhoto, type Picked, type PickHow } from "./pick";
import { cameraName, cardLabel, codeCounts, gridLines, groupCards, heldScreenPhotos, keyOf, rootFontSize, scrollerOf, waitingSplit, type HeldScreenShown, type WaitingCamera } from "./lines";
import { CardRow, NameRow, NotMatched, type RowContext } from "./rows";
import "./grid.css";

export { cameraName, codeCounts, gridLines, heldScreenPhotos, pickPhoto, waitingSplit };
export type { HeldScreenShown, Picked, PickHow, WaitingCamera };

export type PhotoGridProps = {
  view: SubjectsView;
  rows: SubjectRow[];
  elsewhere: SubjectRow[];
  byRow: Map<string, Photo[]>;
  sheetHasPhotos: boolean;
  journalsRead: boolean;
  selected: string | null;
  select: (key: string | null) => void;
  picked: Picked | null;
  pick: (picked: Picked | null) => void;
  opened: ReadonlySet<string>;
  setOpened: (opened: ReadonlySet<string>) => void;
  tileScale: number;
  move: (photos: string[], to: string | null, toName: string) => void;
  // Quick Look asked from a row (`photo` null: its picked photos) or a frame.
  look: (on: string, photo: string | null) => void;
  // Whether a camera log is on this device: without one, photos waiting on
  // a camera's clock show as tiles.
  logsHere?: boolean;
  // Opens the calibration section at a camera.
  showCalibration?: (body: string) => void;
  // The screens holding cameras back, with the dismiss-screen question and
  // the sessions being dismissed.
  heldScreens?: readonly HeldScreenShown[];
  dismissScreen?: (screen: HeldScreen, camera: string) => void;
  dismissing?: ReadonlySet<string>;
  // The photo the inspector shows, and what shows a held screen's photo there.
  inspected?: string | null;
  showPhoto?: (photo: string) => void;
  // A name to scroll into view once its row is drawn (a section holding it
  // unfolds first); a new ask has a new number.
  reveal?: { key: string; ask: number } | null;
  clearFilters: () => void;
  query: string;
  filter: Filters;
  device: string;
  checking: number;
};

export function PhotoGrid(props: PhotoGridProps) {
  const { view, rows, elsewhere, byRow, picked, pick, select, selected, opened, setOpened, tileScale, move } = props;
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const lines = useMemo(() => gridLines(view, rows, elsewhere, byRow, folded, props.query, props.logsHere ?? true),
    [view, rows, elsewhere, byRow, folded, props.query, props.logsHere],
  );
  const rem = useMemo(rootFontSize, []);
  const line = lineHeight(tileScale, rem);
  const headHeight = Math.round(2.5 * rem);

  // Where each line ends: rows are one line tall unless opened, when they
  // wrap their photos over as many lines as they need.
  const [stripRem, setStripRem] = useState<number | null>(null);
  // The strips of the names' rows, which every strip is fitted to: the
  // not-matched photos' strip spans the whole row and is wider.
  const readStrip = useCallback((strip: HTMLElement | null) => {
    if (!strip || strip.closest(".subject.wide")) return;
    const width = strip.clientWidth;
    if (width > 0) setStripRem((w) => (w !== null && Math.abs(w - width / rem) < 0.01 ? w : width / rem));
  }, [rem]);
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
          const perLine = Math.max(1, Math.floor((stripRem + tileRem.gap) / ((tileRem.tall + tileRem.gap) * tileScale + 0.001)));
          h = line * Math.max(1, Math.ceil((photos.length + 1) / perLine));
        }
        if (l.kind === "not-matched") {
          const notes = Object.values(codeCounts(l.photos)).filter((n) => n > 0).length + (props.checking > 0 ? 1 : 0) + l.cameras.length;
          h += headHeight + notes * Math.round(1.6 * rem);
        }
      }
      y += h;
      out.push(y);
    }
    return out;
  }, [lines, line, headHeight, byRow, opened, stripRem, tileScale, props.checking, rem]);

  // The view of the scrolling list, read on scroll, on resize and when
  // anything in the list changes size (a section above the grid folding
  // moves the grid without a scroll).
  const host = useRef<HTMLDivElement | null>(null);
  const [viewport, setViewport] = useState({ top: 0, height: 800 });
  const readViewport = useRef<() => void>(() => {});
  useLayoutEffect(() => {
    const el = host.current;
    const scroller = scrollerOf(el);
    if (!el || !scroller) return;
    const read = () => {
      const top = scroller.getBoundingClientRect().top - el.getBoundingClientRect().top;
      setViewport((v) => (v.top === top && v.height === scroller.clientHeight ? v : { top, height: scroller.clientHeight }));
      // A resized window resizes every strip: the tiles they hold are
      // counted again.
      readStrip(el.querySelector<HTMLElement>(".subject:not(.wide) .strip"));
    };
    readViewport.current = read;
    read();
    scroller.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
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

  // The strip's width, from each strip drawn.
  const measure = readStrip;

  // Keyboard walk over the rows and cards, in the list's order.
  const walkable = useMemo(
    () => lines.map((l, i) => ({ l, i })).filter(({ l }) => l.kind === "row" || l.kind === "card" || (l.kind === "not-matched" && l.photos.length > 0)),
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

  const scrollToLine = useCallback(
    (index: number) => {
      const scroller = scrollerOf(host.current);
      if (!scroller || !host.current) return;
      const top = index === 0 ? 0 : ends[index - 1];
      const bottom = ends[index];
      const hostTop = host.current.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      const dock = parseFloat(getComputedStyle(scroller).getPropertyValue("--dock-height")) || 0;
      if (hostTop + top - scroller.scrollTop < dock) scroller.scrollTop = hostTop + top - dock - 8;
      else if (hostTop + bottom - scroller.scrollTop > scroller.clientHeight) scroller.scrollTop = hostTop + bottom - scroller.clientHeight;
      // The line is drawn in the same pass as the focus moves to it.
      readViewport.current();
    },
    [ends],
  );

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
    const target = Array.from(host.current.querySelectorAll<HTMLElement>("[data-drop]")).find((e) => e.dataset.drop === key);
    const row = target?.matches("[role=row]") ? target : target?.querySelector<HTMLElement>("[role=row]");
    if (row) {
      pendingFocus.current = null;
      row.focus({ preventScroll: true });
    }
  });

  // The rows and cards of a section, by its fold key.
  const sectionHolding = (foldKey: string): Set<string> => {
    const s = view.sections.find((x) => `${view.groupBy}\0${x.key}` === foldKey);
    return new Set(s ? [...s.rows, ...s.groups] : []);
  };

  // A name asked to be shown is scrolled into view as the keyboard walk
  // does; while a folded section holds it, the ask waits for the unfolding.
  // An ask made before this grid was drawn is not replayed.
  const revealed = useRef(props.reveal?.ask ?? 0);
  useLayoutEffect(() => {
    const ask = props.reveal;
    if (!ask || ask.ask === revealed.current) return;
    const at = lines.findIndex((l) => l.kind === "row" && l.row.key === ask.key);
    if (at < 0 && [...folded].some((key) => sectionHolding(key).has(ask.key))) return;
    revealed.current = ask.ask;
    if (at >= 0) scrollToLine(at);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.reveal, lines, folded, scrollToLine]);
  // A section holding the selected name, the picked group photos' card or
  // the focused row unfolds by itself.
  useEffect(() => {
    if (folded.size === 0) return;
    const held = [selected, picked?.on ?? null, focusedKey].filter((k): k is string => k !== null);
    if (held.length === 0) return;
    const open = [...folded].filter((key) => {
      const inside = sectionHolding(key);
      return held.some((k) => inside.has(k));
    });
    if (open.length === 0) return;
    setFolded((f) => new Set([...f].filter((key) => !open.includes(key))));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected, picked, focusedKey, folded, view]);

  // A new find text answered unfolds every section.
  const answered = useRef(view.query);
  useEffect(() => {
    if (view.query === answered.current) return;
    answered.current = view.query;
    setFolded(new Set());
  }, [view]);

  // Focus kept across a change of grouping: the row and photo frame the
  // focus was in are remembered while it is inside the list, and focused
  // again when the grouping changed and the focus fell to the document.
  const remembered = useRef<{ row: string; photo: string | null } | null>(null);
  const groupedBy = useRef(view.groupBy);
  useLayoutEffect(() => {
    if (view.groupBy === groupedBy.current) return;
    groupedBy.current = view.groupBy;
    const r = remembered.current;
    if (!r || (document.activeElement && document.activeElement !== document.body)) return;
    const to = walkable.findIndex(({ l }) => keyOf(l) === r.row);
    if (to < 0) {
      if (folded.size === 0) remembered.current = null;
      return;
    }
    land(to);
    if (r.photo !== null) pendingFrame.current = r.photo;
  });

  // The first name row in view keeps its place when the tile size changes.
  const drawnAt = useRef({ ends, lines, scale: tileScale });
  useLayoutEffect(() => {
    const was = drawnAt.current;
    drawnAt.current = { ends, lines, scale: tileScale };
    if (was.scale === tileScale) return;
    const scroller = scrollerOf(host.current);
    if (!scroller || !host.current) return;
    const hostTop = host.current.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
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

  const onGridKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const key = e.key;
    if (!["ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight", "Home", "End"].includes(key)) return;
    const inStrip = (e.target as HTMLElement).closest(".strip");
    if (inStrip && (key === "ArrowLeft" || key === "ArrowRight" || key === "Home" || key === "End" || e.shiftKey)) return;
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

  // Dragging photos onto names.
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const pointer = useRef<Point | null>(null);
  const [dragging, setDragging] = useState<{ photos: Photo[]; from: string } | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const names = useMemo(() => {
    const m = new Map<string, string>();
    for (const r of [...view.rows, ...view.elsewhere]) m.set(r.key, r.name);
    for (const c of groupCards(byRow, view)) m.set(c.key, cardLabel(c));
    return m;
  }, [view, byRow]);
  const readVisible = (): { visible: Box; targets: Target[] } | null => {
    const list = scrollerOf(host.current);
    if (!list) return null;
    const box = (el: Element | null) => (el ? (el.getBoundingClientRect() as Box) : null);
    const visible = visibleArea(box(list)!, box(list.querySelector(":scope > .notice-dock")), box(list.querySelector(":scope > .tile-size-bar")));
    const targets = Array.from(list.querySelectorAll<HTMLElement>("[data-drop]")).map((el) => ({ id: el.dataset.drop!, box: box(el)! }));
    return { visible, targets };
  };
  const collisions: CollisionDetection = (args) => {
    if (args.pointerCoordinates) pointer.current = { ...args.pointerCoordinates };
    const read = readVisible();
    if (read && pointer.current && !(read.visible.left <= pointer.current.x && pointer.current.x < read.visible.right && read.visible.top <= pointer.current.y && pointer.current.y < read.visible.bottom))
      return [];
    return pointerWithin(args);
  };
  const count = dragging?.photos.length ?? 0;
  // Where a drop the toolkit settled on lands (the pointer is remembered
  // from the last collision check and forgotten when the next drag starts).
  const settled = (chosen: string | null) => {
    const read = readVisible();
    return read ? settleDrop(chosen, pointer.current, read.visible, read.targets) : chosen;
  };
  const announcements: Announcements = {
    onDragStart: ({ active }) => {
      const data = active.data.current as { photo: Photo; on: string };
      return dragWords.pickedUp(carried(data.photo.id, data.on, picked).length);
    },
    onDragOver: ({ over: o }) => overWords(o ? String(o.id) : null),
    onDragEnd: ({ over: o }) => {
      const landing = landingOf(draggingRef.current?.from ?? null, settled(o ? String(o.id) : null));
      const n = draggingRef.current?.photos.length ?? 1;
      if (landing.put === "back") return dragWords.putBack;
      if (landing.put === "off") return dragWords.nameRemoved(n);
      return dragWords.dropped(n, names.get(landing.key) ?? "");
    },
    onDragCancel: () => dragWords.putBack,
  };
  const draggingRef = useRef(dragging);
  draggingRef.current = dragging;
  const overWords = (to: string | null) => {
    const n = draggingRef.current?.photos.length ?? 1;
    if (to === null) return dragWords.overNobody;
    if (to === notMatchedKey) return dragWords.overNotMatched(n);
    if (isGroupKey(to)) return dragWords.overGroup(n, names.get(to) ?? "");
    return dragWords.over(n, names.get(to) ?? "");
  };
  const onDragStart = (e: DragStartEvent) => {
    pointer.current = null;
    const data = e.active.data.current as { photo: Photo; on: string };
    const ids = carried(data.photo.id, data.on, picked);
    const all = byRow.get(data.on) ?? [];
    setDragging({ photos: ids.map((id) => all.find((p) => p.id === id)).filter((p): p is Photo => p !== undefined), from: data.on });
  };
  const onDragEnd = (e: DragEndEvent) => {
    const to = settled(e.over ? String(e.over.id) : null);
    const d = draggingRef.current;
    setDragging(null);
    setOver(null);
    if (!d) return;
    const landing = landingOf(d.from, to);
    const ids = d.photos.map((p) => p.id);
    if (landing.put === "back") {
      pendingFrame.current = ids[0] ?? null;
      return;
    }
    move(ids, landing.put === "off" ? null : landing.key, landing.put === "off" ? "" : (names.get(landing.key) ?? ""));
  };
  const pendingFrame = useRef<string | null>(null);
  useEffect(() => {
    const id = pendingFrame.current;
    if (id === null) return;
    pendingFrame.current = null;
    host.current?.querySelector<HTMLElement>(`.frame[data-photo="${CSS.escape(id)}"]`)?.focus();
  });
  // A context menu opening anywhere cancels a drag.
  useEffect(() => {
    if (!dragging) return;
    const cancel = () => {
      pointer.current = null;
      setDragging(null);
      setOver(null);
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    };
    window.addEventListener("contextmenu", cancel, true);
    return () => window.removeEventListener("contextmenu", cancel, true);
  }, [dragging]);

  const toggleOpened = (key: string) => {
    const next = new Set(opened);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setOpened(next);
  };

  if (lines.every((l) => l.kind === "heading"))
    return (
      <div className="nothing">
        <p className="lone">{nothingWords(props.query, props.filter)}</p>
        <button type="button" className="secondary" onClick={props.clearFilters}>
          {subjectsLabels.clear}
        </button>
      </div>
    );

  const ctx: RowContext = {
    byRow,
    picked,
    pick,
    select,
    selected,
    opened,
    toggleOpened,
    tileScale,
    rem,
    stripRem,
    measure,
    reachable,
    focus: (key: string) => setFocusedKey(key),
    journalsRead: props.journalsRead,
    device: props.device,
    checking: props.checking,
    sheetHasPhotos: props.sheetHasPhotos,
    dragging,
    over,
    look: props.look,
    showCalibration: props.showCalibration,
    heldScreens: props.heldScreens ?? [],
    dismissScreen: props.dismissScreen,
    dismissing: props.dismissing ?? new Set(),
    inspected: props.inspected ?? null,
    showPhoto: props.showPhoto,
  };

  // The drawn lines, the consecutive rows of one grid in one `div.proof`.
  const drawn: ReactNode[] = [];
  let gridRun: { grid: string; walk: string; items: ReactNode[] } | null = null;
  const closeRun = () => {
    if (!gridRun) return;
    const g = gridRun;
    drawn.push(
      <div key={`grid-${g.grid}-${drawn.length}`} className="proof" role="grid" aria-label={g.grid === "groups" ? groupWords.groupPhotos : g.grid === "other-groups" ? groupWords.otherGroupPhotos : subjectsLabels.sheet} data-walk={g.walk} id={g.grid.startsWith("section-") ? g.grid : undefined}>
        {g.items}
      </div>,
    );
    gridRun = null;
  };
  for (let i = first; i < end; i++) {
    const l = lines[i];
    const height = ends[i] - (i === 0 ? 0 : ends[i - 1]);
    if (l.kind === "row" || l.kind === "card") {
      if (!gridRun || gridRun.grid !== l.grid) {
        closeRun();
        gridRun = { grid: l.grid, walk: l.walk, items: [] };
      }
      gridRun.items.push(
        l.kind === "row" ? (
          <NameRow key={l.row.key} row={l.row} height={height} ctx={ctx} />
        ) : (
          <CardRow key={l.key} cardKey={l.key} label={l.label} photos={l.photos} height={height} ctx={ctx} />
        ),
      );
      continue;
    }
    closeRun();
    if (l.kind === "heading")
      drawn.push(
        <div key={l.id} className={l.sub ? "group section-head" : "group"} style={{ height }}>
          <h2 id={l.id}>{l.text}</h2>
          {l.count !== null && <span className="tally">{l.count}</span>}
        </div>,
      );
    else if (l.kind === "section")
      drawn.push(
        <div key={l.key} className="group section-head" style={{ height }}>
          <h3>
            <button
              type="button"
              className="section-fold"
              id={`section-${l.index}`}
              aria-expanded={l.expanded}
              aria-controls={l.expanded ? `section-${l.index}-names` : undefined}
              aria-label={sectionWords.named(l.heading, l.count)}
              onClick={() => {
                const next = new Set(folded);
                if (next.has(l.key)) next.delete(l.key);
                else {
                  next.add(l.key);
                  // Folding by hand lets go of what is selected inside.
                  const inside = sectionHolding(l.key);
                  if (selected !== null && inside.has(selected)) select(null);
                  if (picked?.on != null && inside.has(picked.on)) pick(null);
                  if (focusedKey !== null && inside.has(focusedKey)) setFocusedKey(null);
                }
                setFolded(next);
              }}
            >
              <span className="disclosure" aria-hidden="true">›</span>
              <span className="section-title">{l.heading}</span>
            </button>
          </h3>
          <span className="tally">{l.count}</span>
        </div>,
      );
    else drawn.push(<NotMatched key="not-matched" photos={l.photos} total={l.total} cameras={l.cameras} height={height} ctx={ctx} />);
  }
  closeRun();

  const before = first === 0 ? 0 : ends[first - 1];
  const after = ends.length === 0 ? 0 : ends[ends.length - 1] - (end === 0 ? 0 : ends[end - 1]);
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={collisions}
      onDragStart={onDragStart}
      onDragOver={(e) => setOver(e.over ? String(e.over.id) : null)}
      onDragEnd={onDragEnd}
      onDragCancel={() => {
        pointer.current = null;
        setDragging(null);
        setOver(null);
      }}
      accessibility={{ announcements, screenReaderInstructions: { draggable: "" } }}
    >
      <div
        className="photo-grid"
        ref={host}
        onKeyDown={onGridKey}
        onFocus={(e) => {
          const target = e.target as HTMLElement;
          const row = target.closest<HTMLElement>("[data-drop]");
          if (row?.dataset.drop) {
            setFocusedKey(row.dataset.drop);
            remembered.current = { row: row.dataset.drop, photo: target.dataset.photo ?? null };
          }
        }}
        onBlur={(e) => {
          // Leaving the list forgets where the focus was; the focus falling
          // to the document (a row redrawn away) does not.
          const to = e.relatedTarget as HTMLElement | null;
          if (to && !scrollerOf(host.current)?.contains(to)) remembered.current = null;
        }}
      >
        <div className="spacer" style={{ height: before }} />
        {drawn}
        <div className="spacer" style={{ height: after }} />
      </div>
      <DragOverlay dropAnimation={null}>
        {dragging && (
          <div className="in-hand" aria-hidden="true">
            {dragging.photos.slice(0, 3).map((p) => (
              <img key={p.id} className="thumb" src={p.tile} alt="" draggable={false} />
            ))}
            {count > 1 && <span className="n">{count}</span>}
          </div>
        )}
      </DragOverlay>
    </DndContext>
  );
}
