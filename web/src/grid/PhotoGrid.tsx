// The photo grid: the body of a job's page. The not-matched section, the
// group photos, the names (in sections when they are grouped) and the names
// elsewhere on the job, each name a row with the photos filed under it.
// Only the lines in view of the scrolling list are drawn, so a job of tens
// of thousands of photos keeps a few hundred tiles in the document. Photos
// are picked with the mouse and the keys, and dragged onto a name, a group
// card or Not matched.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import {
  DndContext,
  DragOverlay,
  PointerSensor,
  pointerWithin,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type Announcements,
  type CollisionDetection,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { commandHeld, lastPathPart } from "../words";
import { useClock } from "../clock";
import { isGroupKey, notMatchedKey, photoTime, type HeldScreen, type Photo, type Section, type SubjectRow, type SubjectsView } from "../job/view";
import { FlagTags } from "../inspector/flags";
import { nothingWords, type Filters } from "../job/rows";
import { sectionWords, subjectNobodyWords, subjectsLabels, subjectTapWords } from "../job/words";
import { fitStrip, isWide, itemsInView, lineHeight, mostTapPlaceholders, pictureCandidates, tileRem } from "./layout";
import { carried, landingOf, settleDrop, visibleArea, type Box, type Point, type Target } from "./drop";
import { dragWords } from "./dragWords";
import { groupLabelWords, groupWords } from "../ops/words";
import { groupFieldRank } from "../ops/entries";
import { stripStep, type StripItem } from "./strip";
import {
  cameraWithSerialWords,
  checkingWords,
  inspectorLabels,
  codesNotHereWords,
  codesNotReadWords,
  noKeyWords,
  notMatchedRowWords,
  photoTileWords,
  showAllWords,
  showCalibrationForWords,
  subjectPhotoWords,
  tappedNoPhotoWords,
  unknownCodesWords,
  unreadableCodesWords,
} from "./inspectorWords";
import { heldScreenWords, screenPhotographedWords, waitingOnClockWords, waitingOnLogWords } from "../calibration/words";
import "./grid.css";

// The photos picked: within one row (`on`), in the row's order, with the
// photo a Shift-pick extends from.
export type Picked = { on: string | null; ids: string[]; anchor: string };
export type PickHow = "one" | "add" | "run";

// A pick of `photo` in the row `on` whose photos are `order`.
export function pickPhoto(picked: Picked | null, on: string, order: readonly string[], photo: string, how: PickHow): Picked | null {
  const same = picked !== null && picked.on === on;
  if (how === "add" && same) {
    const has = picked.ids.includes(photo);
    const ids = order.filter((id) => (id === photo ? !has : picked.ids.includes(id)));
    if (ids.length === 0) return null;
    return { on, ids, anchor: has ? (ids.includes(picked.anchor) ? picked.anchor : ids[0]) : photo };
  }
  if (how === "run" && same && order.includes(picked.anchor)) {
    const a = order.indexOf(picked.anchor);
    const b = order.indexOf(photo);
    const [lo, hi] = a <= b ? [a, b] : [b, a];
    return { on, ids: order.slice(lo, hi + 1), anchor: picked.anchor };
  }
  return { on, ids: [photo], anchor: photo };
}

// A camera whose photos wait: on its clock being calibrated, or on the log
// of a phone whose screen it photographed.
export type WaitingCamera = { on: "clock" | "log"; body: string; model: string; count: number };

// The waiting photos as the not-matched section draws them: the ones not
// moved that wait on a camera's clock (unless no camera log is on this
// device) or on a phone's log count for their camera; the rest are tiles.
export function waitingSplit(waiting: readonly Photo[], logsHere: boolean): { tiles: Photo[]; cameras: WaitingCamera[]; total: number } {
  const tiles: Photo[] = [];
  const cameras = new Map<string, WaitingCamera>();
  for (const p of waiting) {
    const on = p.moved ? null : p.status === "uncalibrated" && logsHere ? "clock" : p.status === "awaiting-phone-log" ? "log" : null;
    if (on === null) {
      tiles.push(p);
      continue;
    }
    const key = `${on}\0${p.body}`;
    const camera = cameras.get(key) ?? { on, body: p.body, model: p.model, count: 0 };
    camera.count += 1;
    cameras.set(key, camera);
  }
  const all = [...cameras.values()];
  return { tiles, cameras: all, total: waiting.length };
}

// A camera's name: its model, with its serial where two waiting cameras
// share the model.
export function cameraName(camera: WaitingCamera, all: readonly WaitingCamera[]): string {
  const shared = new Set(all.filter((c) => c.model === camera.model).map((c) => c.body)).size > 1;
  return shared ? cameraWithSerialWords(camera.model, camera.body) : camera.model;
}

// A held screen with the photo that shows it: the earliest photo of its
// camera whose screen is that session's, where the sheet has one.
export type HeldScreenShown = HeldScreen & { photo: { id: string; tile: string; wide: boolean } | null };

export function heldScreenPhotos(photos: readonly Photo[], held: readonly HeldScreen[]): HeldScreenShown[] {
  return held.map((h) => {
    let shown: Photo | null = null;
    for (const p of photos) {
      const screen = (p as { foreignScreen?: { session: string } | null }).foreignScreen;
      if (p.body !== h.body || screen?.session !== h.session) continue;
      if (shown === null || p.shotAtMs < shown.shotAtMs || (p.shotAtMs === shown.shotAtMs && p.id < shown.id)) shown = p;
    }
    return { ...h, photo: shown && { id: shown.id, tile: shown.tile, wide: isWide(shown) } };
  });
}

export type CodeCounts = { notRead: number; notHere: number; noKey: number; namingNobody: number; unreadable: number };

// The waiting photos not moved whose access code is no answer, by why:
// "checking" ones are counted apart, by the sheet.
export function codeCounts(waiting: readonly Photo[]): CodeCounts {
  const counts: CodeCounts = { notRead: 0, notHere: 0, noKey: 0, namingNobody: 0, unreadable: 0 };
  for (const p of waiting) {
    if (p.moved || p.status !== "unknown-tag") continue;
    const why = p.tagged?.tagged === "unknown" ? p.tagged.why : null;
    if (why === "not-read" || why === "stale") counts.notRead++;
    else if (why === "checking") continue;
    else if (why === "not-on-this-machine") counts.notHere++;
    else if (why === "no-key") counts.noKey++;
    else if (why === "unreadable") counts.unreadable++;
    else counts.namingNobody++;
  }
  return counts;
}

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

// One drawn line of the list.
type Line =
  | { kind: "heading"; id: string; text: string; count: number | null; sub?: boolean }
  | { kind: "section"; index: number; key: string; heading: string; count: number; expanded: boolean }
  | { kind: "row"; row: SubjectRow; walk: string; grid: string }
  | { kind: "card"; key: string; label: string; photos: Photo[]; walk: string; grid: string }
  | { kind: "not-matched"; photos: Photo[]; total: number; cameras: WaitingCamera[] };

function rootFontSize(): number {
  if (typeof window === "undefined") return 16;
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

type Card = { key: string; label: string; scope: string; narrowed: "kept" | "other" | "hidden"; photos: Photo[] };

// Group cards: one per resolved group, ordered by the order in which the
// view's groups name their fields, then value, scope and key; each with the
// view's narrowing for its group ("kept" where the view says nothing).
function groupCards(byRow: Map<string, Photo[]>, view?: SubjectsView): Card[] {
  const narrowing = new Map<string, Card["narrowed"]>();
  for (const d of view?.groups ?? []) if (d.group.reading === "resolved") narrowing.set(d.group.key, d.narrowed);
  const fieldRank = groupFieldRank(view?.groups ?? []);
  const cards: (Card & { field: string; value: string })[] = [];
  for (const [key, photos] of byRow) {
    if (!isGroupKey(key)) continue;
    const g = photos[0].group;
    if (!g || g.reading !== "resolved") continue;
    const scope = g.scope.kind === "named" ? g.scope.value : "";
    cards.push({ key, label: groupLabelWords(g.dimension, g.value), scope, field: g.field, value: g.value, narrowed: narrowing.get(key) ?? "kept", photos });
  }
  const by = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  cards.sort((a, b) => fieldRank(a.field) - fieldRank(b.field) || by(a.field, b.field) || by(a.value, b.value) || by(a.scope, b.scope) || by(a.key, b.key));
  return cards.map(({ field: _f, value: _v, ...c }) => c);
}

// Compared after taking accents away and lower-casing.
const plain = (text: string) => text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
const cardLabel = (c: Card) => (c.scope ? `${c.label} · ${c.scope}` : c.label);

function sectionOrder(a: Section, b: Section): number {
  if ((a.value === null) !== (b.value === null)) return a.value === null ? 1 : -1;
  if (a.value !== null && b.value !== null && a.value !== b.value) return a.value < b.value ? -1 : 1;
  const rank = (s: Section) => (s.scope.kind === "unassigned" ? 1 : 0);
  if (rank(a) !== rank(b)) return rank(a) - rank(b);
  const sv = (s: Section) => (s.scope.kind === "named" ? s.scope.value : "");
  if (sv(a) !== sv(b)) return sv(a) < sv(b) ? -1 : 1;
  return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
}

export function gridLines(
  view: SubjectsView,
  rows: readonly SubjectRow[],
  elsewhere: readonly SubjectRow[],
  byRow: Map<string, Photo[]>,
  folded: ReadonlySet<string>,
  query = "",
  logsHere = true,
): Line[] {
  const lines: Line[] = [];
  const waiting = byRow.get(notMatchedKey) ?? [];
  const split = waitingSplit(waiting, logsHere);
  if (split.total > 0) lines.push({ kind: "not-matched", photos: split.tiles, total: split.total, cameras: split.cameras });

  // The sections with their rows shown, when the names are grouped.
  const shown = new Map(rows.map((r) => [r.key, r]));
  const grouped = view.groupBy !== null && view.sections.length > 0;
  const sections = grouped
    ? [...view.sections].sort(sectionOrder).map((s, index) => ({ s, index, rows: s.rows.map((k) => shown.get(k)).filter((r): r is SubjectRow => r !== undefined) }))
    : [];
  const sectionOf = new Map<string, (typeof sections)[number]>();
  for (const sec of sections) for (const g of sec.s.groups) if (!sectionOf.has(g)) sectionOf.set(g, sec);

  // Which cards are drawn and where: a kept card in a section with rows goes
  // there; the other kept ones under Group Photos, the narrowed ones under
  // Other Group Photos.
  const find = plain(query);
  const placed = new Map<string, Card[]>();
  const kept: Card[] = [];
  const other: Card[] = [];
  for (const c of groupCards(byRow, view)) {
    if (c.narrowed === "hidden") continue;
    const sec = sectionOf.get(c.key);
    const inDrawnSection = c.narrowed === "kept" && sec !== undefined && sec.rows.length > 0;
    if (!(plain(c.label).includes(find) || plain(c.scope).includes(find) || inDrawnSection)) continue;
    if (inDrawnSection) placed.set(sec.s.key, [...(placed.get(sec.s.key) ?? []), c]);
    else if (c.narrowed === "kept") kept.push(c);
    else other.push(c);
  }
  const cardLine = (c: Card, walk: string, grid: string): Line => ({ kind: "card", key: c.key, label: cardLabel(c), photos: c.photos, walk, grid });
  if (kept.length + other.length > 0) {
    const count = [...kept, ...other].reduce((n, c) => n + c.photos.length, 0);
    lines.push({ kind: "heading", id: "group-photos-heading", text: groupWords.groupPhotos, count });
    for (const c of kept) lines.push(cardLine(c, "groups", "groups"));
    if (other.length > 0) {
      lines.push({ kind: "heading", id: "other-group-photos-heading", text: groupWords.otherGroupPhotos, count: null, sub: true });
      for (const c of other) lines.push(cardLine(c, "groups", "other-groups"));
    }
  }
  lines.push({ kind: "heading", id: "names-heading", text: subjectsLabels.sheet, count: null });
  if (grouped) {
    for (const { s, index, rows: inSection } of sections) {
      const cards = placed.get(s.key) ?? [];
      if (inSection.length === 0 && cards.length === 0) continue;
      const key = `${view.groupBy}\0${s.key}`;
      const narrowing = view.groupScope !== null && s.scope.kind !== "job" ? { field: view.groupScope, value: s.scope.kind === "named" ? s.scope.value : null } : null;
      const heading = sectionWords.heading(s.value, view.groupBy ?? "", narrowing);
      const expanded = !folded.has(key);
      lines.push({ kind: "section", index, key, heading, count: inSection.length, expanded });
      if (!expanded) continue;
      for (const c of cards) lines.push(cardLine(c, "names", `section-${index}-names`));
      for (const row of inSection) lines.push({ kind: "row", row, walk: "names", grid: `section-${index}-names` });
    }
  } else {
    for (const row of rows) lines.push({ kind: "row", row, walk: "names", grid: "names" });
  }
  if (elsewhere.length > 0) {
    lines.push({ kind: "heading", id: "elsewhere-heading", text: subjectsLabels.elsewhere, count: elsewhere.length });
    for (const row of elsewhere) lines.push({ kind: "row", row, walk: "names", grid: "elsewhere" });
  }
  return lines;
}

const keyOf = (line: Line) => (line.kind === "row" ? line.row.key : line.kind === "card" ? line.key : line.kind === "not-matched" ? notMatchedKey : null);

// The scrolling element the grid lives in.
function scrollerOf(el: HTMLElement | null): HTMLElement | null {
  return el?.closest(".jobpage-list") ?? null;
}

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

type RowContext = {
  byRow: Map<string, Photo[]>;
  picked: Picked | null;
  pick: (p: Picked | null) => void;
  select: (key: string | null) => void;
  selected: string | null;
  opened: ReadonlySet<string>;
  toggleOpened: (key: string) => void;
  tileScale: number;
  rem: number;
  stripRem: number | null;
  measure: (el: HTMLElement | null) => void;
  reachable: string | null;
  focus: (key: string) => void;
  journalsRead: boolean;
  sheetHasPhotos: boolean;
  dragging: { photos: Photo[]; from: string } | null;
  over: string | null;
  look: (on: string, photo: string | null) => void;
  showCalibration?: (body: string) => void;
  heldScreens: readonly HeldScreenShown[];
  dismissScreen?: (screen: HeldScreen, camera: string) => void;
  dismissing: ReadonlySet<string>;
  inspected: string | null;
  showPhoto?: (photo: string) => void;
  device: string;
  checking: number;
};

// One photo's frame: picked with the mouse, dragged onto a name.
const Frame = memo(function Frame({
  photo,
  on,
  pressed,
  inHand,
  scale,
  rem,
  onPick,
}: {
  photo: Photo;
  on: string;
  pressed: boolean;
  inHand: boolean;
  scale: number;
  rem: number;
  onPick: (photo: string, e: MouseEvent<HTMLButtonElement>) => void;
}) {
  const { attributes, listeners, setNodeRef } = useDraggable({ id: `${on}\u0001${photo.id}`, data: { photo, on } });
  const { scanClock } = useClock().formats;
  const candidates = useMemo(
    () => pictureCandidates(photo, scale, rem, typeof window === "undefined" ? 1 : window.devicePixelRatio || 1),
    [photo, scale, rem],
  );
  const [failed, setFailed] = useState(0);
  const src = candidates[Math.min(failed, candidates.length - 1)] ?? photo.tile;
  return (
    <button
      type="button"
      ref={setNodeRef}
      {...listeners}
      aria-roledescription={attributes["aria-roledescription"]}
      className={isWide(photo) ? "frame wide" : "frame"}
      data-photo={photo.id}
      data-on={on}
      data-in-hand={inHand ? "" : undefined}
      aria-pressed={pressed}
      aria-label={photoTileWords(lastPathPart(photo.id), scanClock.format(new Date(photoTime(photo))))}
      tabIndex={-1}
      onClick={(e) => onPick(photo.id, e)}
    >
      <img className="thumb" loading="lazy" draggable={false} alt="" src={src} onError={() => setFailed((f) => (f + 1 < candidates.length ? f + 1 : f))} />
    </button>
  );
});

const stripItem = (el: HTMLElement): StripItem => {
  const r = el.getBoundingClientRect();
  return { photo: el.dataset.photo ?? null, box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } };
};

// A row's strip: the photos that fit on its line and the "+N" or "Show
// Fewer" button. Arrow keys walk its elements and pick as they go.
function Strip({ rowKey, photos, ctx, label }: { rowKey: string; photos: Photo[]; ctx: RowContext; label: string }) {
  const opened = ctx.opened.has(rowKey);
  const landing = ctx.over === rowKey && ctx.dragging && ctx.dragging.from !== rowKey ? ctx.dragging.photos.length : 0;
  const shown = fitStrip(photos.map(isWide), ctx.stripRem, ctx.tileScale, landing, opened);
  const order = photos.map((p) => p.id);
  const picked = ctx.picked?.on === rowKey ? new Set(ctx.picked.ids) : null;
  const hand = ctx.dragging ? new Set(ctx.dragging.photos.map((p) => p.id)) : null;
  const pickAt = (photo: string, how: PickHow) => {
    const next = pickPhoto(ctx.picked, rowKey, order, photo, how);
    ctx.pick(next);
    if (rowKey === notMatchedKey || isGroupKey(rowKey)) ctx.select(null);
    else ctx.select(rowKey);
  };
  const onPick = (photo: string, e: MouseEvent<HTMLButtonElement>) => {
    pickAt(photo, e.shiftKey ? "run" : commandHeld(e) ? "add" : "one");
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const strip = e.currentTarget;
    const elements = Array.from(strip.querySelectorAll<HTMLElement>(".frame[data-photo], button.more, button.fewer"));
    const at = elements.indexOf(e.target as HTMLElement);
    if (e.key === "Escape") {
      e.preventDefault();
      ctx.pick(null);
      strip.closest<HTMLElement>("[data-drop]")?.focus();
      return;
    }
    const onFrame = at >= 0 ? elements[at].dataset.photo : undefined;
    if (e.key === " " && onFrame !== undefined) {
      e.preventDefault();
      e.stopPropagation();
      if (!e.repeat) ctx.look(rowKey, onFrame);
      return;
    }
    if (!["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"].includes(e.key) || at < 0) return;
    const vertical = e.key === "ArrowUp" || e.key === "ArrowDown";
    const to = stripStep(elements.map(stripItem), at, e.key, e.shiftKey);
    // Up or Down with no line that way goes on to the grid, which moves to
    // the neighbouring row (with Shift it does nothing).
    if (to === null && vertical && !e.shiftKey) return;
    e.preventDefault();
    e.stopPropagation();
    if (to === null && vertical) return;
    const target = elements[to ?? at];
    target.focus();
    if (target.dataset.photo) pickAt(target.dataset.photo, e.shiftKey ? "run" : "one");
    else ctx.pick(null);
  };
  const left = photos.length - shown;
  return (
    <div className={opened ? "strip all" : "strip"} aria-label={label} ref={ctx.measure} onKeyDown={onKey}>
      {photos.slice(0, shown).map((p) => (
        <Frame
          key={p.id}
          photo={p}
          on={rowKey}
          pressed={picked?.has(p.id) ?? false}
          inHand={hand?.has(p.id) ?? false}
          scale={ctx.tileScale}
          rem={ctx.rem}
          onPick={onPick}
        />
      ))}
      {Array.from({ length: landing }, (_, i) => (
        <i key={`landing-${i}`} className="frame landing" />
      ))}
      {left > 0 && (
        <button type="button" className="more" tabIndex={-1} aria-label={showAllWords(photos.length)} onClick={() => ctx.toggleOpened(rowKey)}>
          +{left}
        </button>
      )}
      {opened && (
        <>
          <i className="break" />
          <button type="button" className="secondary fewer" tabIndex={-1} onClick={() => ctx.toggleOpened(rowKey)}>
            {subjectsLabels.showFewer}
          </button>
        </>
      )}
    </div>
  );
}

// Space on a row whose photos are picked looks at them; Enter, or Space with
// nothing picked there, goes into its strip at the first picked photo, or
// picks its first.
function rowKeyDown(e: KeyboardEvent<HTMLDivElement>, key: string, photos: Photo[], ctx: RowContext) {
  if (e.target !== e.currentTarget) return;
  if (e.key !== "Enter" && e.key !== " ") return;
  e.preventDefault();
  if (photos.length === 0) return;
  if (e.key === " " && ctx.picked?.on === key && ctx.picked.ids.length > 0) {
    if (!e.repeat) ctx.look(key, null);
    return;
  }
  const inRow = ctx.picked?.on === key ? ctx.picked.ids[0] : null;
  const id = inRow ?? photos[0].id;
  if (!inRow) ctx.pick({ on: key, ids: [id], anchor: id });
  e.currentTarget.querySelector<HTMLElement>(`.frame[data-photo="${CSS.escape(id)}"]`)?.focus();
}

function NameRow({ row, height, ctx }: { row: SubjectRow; height: number; ctx: RowContext }) {
  const photos = ctx.byRow.get(row.key) ?? [];
  const { setNodeRef } = useDroppable({ id: row.key });
  const landing = ctx.over === row.key && ctx.dragging && ctx.dragging.from !== row.key ? ctx.dragging.photos.length : 0;
  const absent = row.flags.includes("absent");
  const look = row.flags.some((f) => f !== "absent");
  let cell: ReactNode = null;
  if (photos.length > 0 || landing > 0) cell = <Strip rowKey={row.key} photos={photos} ctx={ctx} label={subjectPhotoWords(photos.length)} />;
  else if (ctx.journalsRead) {
    if (row.taps === 0 || absent) cell = <div className="nobody">{subjectNobodyWords(absent)}</div>;
    else if (ctx.sheetHasPhotos)
      cell = (
        <div className="strip" aria-label={tappedNoPhotoWords}>
          <i className="frame none" />
        </div>
      );
    else
      cell = (
        <div className="strip taps" aria-label={subjectTapWords(row.taps)}>
          {Array.from({ length: Math.min(row.taps, mostTapPlaceholders) }, (_, i) => (
            <i key={i} className="frame" />
          ))}
          {row.taps > mostTapPlaceholders && <span className="more">+{row.taps - mostTapPlaceholders}</span>}
        </div>
      );
  }
  return (
    <div
      ref={setNodeRef}
      className={look ? "subject look" : "subject"}
      role="row"
      data-subject={row.key}
      data-drop={row.key}
      data-landing={landing || undefined}
      aria-selected={ctx.selected === row.key}
      tabIndex={ctx.reachable === row.key ? 0 : -1}
      style={{ height }}
      onClick={(e) => {
        if (e.target === e.currentTarget || (e.target as HTMLElement).closest(".who")) ctx.select(row.key);
      }}
      onDoubleClick={(e) => {
        if ((e.target as HTMLElement).closest("button")) return;
        const shown = fitStrip(photos.map(isWide), ctx.stripRem, ctx.tileScale, 0, false);
        if (ctx.opened.has(row.key) || shown < photos.length) ctx.toggleOpened(row.key);
      }}
      onKeyDown={(e) => rowKeyDown(e, row.key, photos, ctx)}
    >
      <div className="who">
        <p className="lead">{row.name}</p>
        {row.detail && <p className="meta">{row.detail}</p>}
        <FlagTags flags={row.flags} />
      </div>
      {cell}
    </div>
  );
}

function CardRow({ cardKey, label, photos, height, ctx }: { cardKey: string; label: string; photos: Photo[]; height: number; ctx: RowContext }) {
  const { setNodeRef } = useDroppable({ id: cardKey });
  const landing = ctx.over === cardKey && ctx.dragging && ctx.dragging.from !== cardKey ? ctx.dragging.photos.length : 0;
  return (
    <div
      ref={setNodeRef}
      className="subject group-card"
      role="row"
      data-group={cardKey}
      data-drop={cardKey}
      data-landing={landing || undefined}
      aria-selected={ctx.picked?.on === cardKey}
      aria-label={`${label}, ${subjectPhotoWords(photos.length)}`}
      tabIndex={ctx.reachable === cardKey ? 0 : -1}
      style={{ height }}
      onKeyDown={(e) => rowKeyDown(e, cardKey, photos, ctx)}
    >
      <div className="who">
        <p className="lead">{label}</p>
      </div>
      <Strip rowKey={cardKey} photos={photos} ctx={ctx} label={subjectPhotoWords(photos.length)} />
    </div>
  );
}

function NotMatched({ photos, total, cameras, height, ctx }: { photos: Photo[]; total: number; cameras: WaitingCamera[]; height: number; ctx: RowContext }) {
  const { setNodeRef } = useDroppable({ id: notMatchedKey });
  const { scanClock } = useClock().formats;
  const dragged = ctx.over === notMatchedKey && ctx.dragging && ctx.dragging.from !== notMatchedKey;
  const codes = codeCounts(photos);
  return (
    <section
      ref={setNodeRef}
      className="not-matched"
      aria-labelledby="not-matched-heading"
      data-drop={notMatchedKey}
      data-landing={dragged ? ctx.dragging!.photos.length : undefined}
      style={{ height }}
    >
      <div className="group">
        <h2 id="not-matched-heading" tabIndex={-1}>
          {subjectsLabels.notMatched}
        </h2>
        <span className="tally">{total}</span>
      </div>
      {photos.length > 0 && (
      <div className="proof" role="grid" aria-labelledby="not-matched-heading">
        <div
          className="subject wide"
          role="row"
          aria-label={notMatchedRowWords(photos.length)}
          tabIndex={0}
          onKeyDown={(e) => rowKeyDown(e, notMatchedKey, photos, ctx)}
        >
          <Strip rowKey={notMatchedKey} photos={photos} ctx={ctx} label={subjectPhotoWords(photos.length)} />
        </div>
      </div>
      )}
      {ctx.checking > 0 && (
        <p className="not-matched-camera" role="status">
          {checkingWords(ctx.checking)}
        </p>
      )}
      {codes.notRead > 0 && <p className="not-matched-camera">{codesNotReadWords(codes.notRead)}</p>}
      {codes.notHere > 0 && <p className="not-matched-camera">{codesNotHereWords(ctx.device)}</p>}
      {codes.noKey > 0 && <p className="not-matched-camera">{noKeyWords(ctx.device)}</p>}
      {codes.namingNobody > 0 && <p className="not-matched-camera">{unknownCodesWords(codes.namingNobody)}</p>}
      {codes.unreadable > 0 && <p className="not-matched-camera">{unreadableCodesWords(codes.unreadable)}</p>}
      {cameras
        .filter((c) => c.on === "clock")
        .map((c) => (
          <p key={`clock-${c.body}`} className="not-matched-camera">
            {waitingOnClockWords(c.count, cameraName(c, cameras))}
            {ctx.showCalibration && (
              <>
                {" "}
                <button type="button" className="inline" aria-label={showCalibrationForWords(cameraName(c, cameras))} onClick={() => ctx.showCalibration?.(c.body)}>
                  {inspectorLabels.showCalibration}
                </button>
              </>
            )}
          </p>
        ))}
      {cameras
        .filter((c) => c.on === "log")
        .map((c) => (
          <div key={`log-${c.body}`} className="not-matched-screen">
            <p id={`held-${c.body}`}>{waitingOnLogWords(c.count, cameraName(c, cameras))}</p>
            {ctx.heldScreens
              .filter((h) => h.body === c.body)
              .map((h, _, own) => (
                <div key={h.session} className="held-screen">
                  {h.shotAtMs !== null && (
                    <span className="session" id={`phone-${h.body}-${h.session}`} hidden={h.photo !== null && own.length === 1}>
                      {screenPhotographedWords(scanClock.format(new Date(h.shotAtMs)))}
                    </span>
                  )}
                  {h.photo && (
                    <button
                      type="button"
                      className={h.photo.wide ? "frame wide" : "frame"}
                      id={`plate-${h.session}`}
                      aria-label={heldScreenWords(lastPathPart(h.photo.id))}
                      aria-pressed={ctx.inspected === h.photo.id}
                      onClick={() => h.photo && ctx.showPhoto?.(h.photo.id)}
                    >
                      <img className="thumb" src={h.photo.tile} alt="" loading="lazy" draggable={false} />
                    </button>
                  )}
                  {ctx.dismissScreen && (
                    <button
                      type="button"
                      className="secondary"
                      disabled={ctx.dismissing.has(h.session)}
                      aria-describedby={`held-${c.body}`}
                      onClick={() => ctx.dismissScreen?.(h, cameraName(c, cameras))}
                    >
                      {inspectorLabels.dismissScreen}
                    </button>
                  )}
                </div>
              ))}
          </div>
        ))}
    </section>
  );
}
