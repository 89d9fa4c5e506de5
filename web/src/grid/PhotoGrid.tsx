// The photo grid: the body of a job's page. The not-matched section, the
// group photos, the names (in sections when they are grouped) and the names
// elsewhere on the job, each name a row with the photos filed under it.
// Only the lines in view of the scrolling list are drawn, so a job of tens
// of thousands of photos keeps a few hundred tiles in the document. Photos
// are picked with the mouse and the keys, and dragged onto a name, a group
// card or Not matched.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { DndContext, DragOverlay } from "@dnd-kit/core";
import { type HeldScreen, type Photo, type SubjectRow, type SubjectsView } from "../job/view";
import { nothingWords, type Filters } from "../job/rows";
import { sectionWords, subjectsLabels } from "../job/words";
import { groupWords } from "../ops/words";
import { pickPhoto, type Picked, type PickHow } from "./pick";
import {
  cameraName,
  codeCounts,
  gridLines,
  heldScreenPhotos,
  keyOf,
  scrollerOf,
  waitingSplit,
  type HeldScreenShown,
  type WaitingCamera,
} from "./lines";
import { CardRow, NameRow, NotMatched, type RowContext } from "./rows";
import { useLineEnds } from "./useLineEnds";
import { useNamesWidth } from "./useNamesWidth";
import { useViewport } from "./useViewport";
import { useWalk } from "./useWalk";
import { useGridDrag } from "./useGridDrag";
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
  // Opens the inspector on its photo tab, over the photos picked (a frame
  // double-clicked, or Return pressed on it).
  inspectPicked?: () => void;
  // A name to scroll into view once its row is drawn (a section holding it
  // unfolds first); a new ask has a new number.
  reveal?: { key: string; ask: number } | null;
  clearFilters: () => void;
  query: string;
  filter: Filters;
  checking: number;
};

export function PhotoGrid(props: PhotoGridProps) {
  const { view, rows, elsewhere, byRow, picked, pick, select, selected, opened, setOpened, tileScale, move } = props;
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const lines = useMemo(
    () => gridLines(view, rows, elsewhere, byRow, folded, props.query, props.logsHere ?? true),
    [view, rows, elsewhere, byRow, folded, props.query, props.logsHere],
  );
  const { rem, stripRem, wideRem, readStrip, ends } = useLineEnds(lines, byRow, opened, tileScale, props.checking);
  const { host, first, end, before, after, scrollToLine } = useViewport(lines, ends, tileScale, readStrip);
  // The names' column as wide as the job's names need; the strips beside it
  // are measured again when it changes.
  const namesPx = useNamesWidth(host, view, lines);
  useLayoutEffect(() => {
    readStrip(host.current?.querySelector<HTMLElement>(".subject:not(.wide) .strip") ?? null);
  }, [namesPx, readStrip, host]);

  // Keyboard walk over the rows and cards, in the list's order.
  const { walkable, focusedKey, setFocusedKey, reachable, land, onGridKey } = useWalk(
    lines,
    selected,
    select,
    scrollToLine,
    host,
  );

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

  // Dragging photos onto names.
  const pendingFrame = useRef<string | null>(null);
  const drag = useGridDrag(view, byRow, picked, move, host, pendingFrame);
  const { dragging, over } = drag;
  const count = dragging?.photos.length ?? 0;
  useEffect(() => {
    const id = pendingFrame.current;
    if (id === null) return;
    pendingFrame.current = null;
    host.current?.querySelector<HTMLElement>(`.frame[data-photo="${CSS.escape(id)}"]`)?.focus();
  });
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
    wideRem,
    // The strips' widths, from each strip drawn.
    measure: readStrip,
    reachable,
    focus: (key: string) => setFocusedKey(key),
    journalsRead: props.journalsRead,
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
    inspectPicked: props.inspectPicked,
  };

  // The drawn lines, the consecutive rows of one grid in one `div.proof`.
  const drawn: ReactNode[] = [];
  let gridRun: { grid: string; walk: string; items: ReactNode[] } | null = null;
  const closeRun = () => {
    if (!gridRun) return;
    const g = gridRun;
    drawn.push(
      <div
        key={`grid-${g.grid}-${drawn.length}`}
        className="proof"
        role="grid"
        aria-label={
          g.grid === "groups"
            ? groupWords.groupPhotos
            : g.grid === "other-groups"
              ? groupWords.otherGroupPhotos
              : subjectsLabels.sheet
        }
        data-walk={g.walk}
        id={g.grid.startsWith("section-") ? g.grid : undefined}
      >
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
              <span className="disclosure" aria-hidden="true">
                ›
              </span>
              <span className="section-title">{l.heading}</span>
            </button>
          </h3>
          <span className="tally">{l.count}</span>
        </div>,
      );
    else
      drawn.push(
        <NotMatched
          key="not-matched"
          photos={l.photos}
          total={l.total}
          cameras={l.cameras}
          height={height}
          ctx={ctx}
        />,
      );
  }
  closeRun();

  return (
    <DndContext
      sensors={drag.sensors}
      collisionDetection={drag.collisions}
      onDragStart={drag.onDragStart}
      onDragOver={(e) => drag.onDragOver(e.over ? String(e.over.id) : null)}
      onDragEnd={drag.onDragEnd}
      onDragCancel={drag.onDragCancel}
      accessibility={{ announcements: drag.announcements, screenReaderInstructions: { draggable: "" } }}
    >
      <div
        className="photo-grid"
        ref={host}
        style={namesPx === null ? undefined : ({ "--names-width": `${namesPx}px` } as CSSProperties)}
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
