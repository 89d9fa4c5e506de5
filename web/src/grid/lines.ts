// The grid's lines, worked out of the view and the sheet: the not-matched
// section, the group cards, the names (in sections when they are grouped)
// and the names elsewhere, each one line of the list.

import {
  isGroupKey,
  notMatchedKey,
  type HeldScreen,
  type Photo,
  type Section,
  type SubjectRow,
  type SubjectsView,
} from "../job/view";
import { sectionWords, subjectsLabels } from "../job/words";
import { isWide } from "./layout";
import { groupLabelWords, groupWords } from "../ops/words";
import { groupFieldRank } from "../ops/entries";
import { cameraWithSerialWords } from "./inspectorWords";

// A camera whose photos wait: on its clock being calibrated, or on the log
// of a phone whose screen it photographed.
export type WaitingCamera = { on: "clock" | "log"; body: string; model: string; count: number };

// The waiting photos as the not-matched section draws them: the ones not
// moved that wait on a camera's clock (unless no camera log is on this
// device) or on a phone's log count for their camera; the rest are tiles.
export function waitingSplit(
  waiting: readonly Photo[],
  logsHere: boolean,
): { tiles: Photo[]; cameras: WaitingCamera[]; total: number } {
  const tiles: Photo[] = [];
  const cameras = new Map<string, WaitingCamera>();
  for (const p of waiting) {
    const on = p.moved
      ? null
      : p.status === "uncalibrated" && logsHere
        ? "clock"
        : p.status === "awaiting-phone-log"
          ? "log"
          : null;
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
      const screen = p.foreignScreen;
      if (p.body !== h.body || screen?.session !== h.session) continue;
      if (shown === null || p.shotAtMs < shown.shotAtMs || (p.shotAtMs === shown.shotAtMs && p.id < shown.id))
        shown = p;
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

// One drawn line of the list.
export type Line =
  | { kind: "heading"; id: string; text: string; count: number | null; sub?: boolean }
  | { kind: "section"; index: number; key: string; heading: string; count: number; expanded: boolean }
  | { kind: "row"; row: SubjectRow; walk: string; grid: string }
  | { kind: "card"; key: string; label: string; photos: Photo[]; walk: string; grid: string }
  | { kind: "not-matched"; photos: Photo[]; total: number; cameras: WaitingCamera[] };

export function rootFontSize(): number {
  if (typeof window === "undefined") return 16;
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

export type Card = {
  key: string;
  label: string;
  scope: string;
  narrowed: "kept" | "other" | "hidden";
  photos: Photo[];
};

// Group cards: one per resolved group, ordered by the order in which the
// view's groups name their fields, then value, scope and key; each with the
// view's narrowing for its group ("kept" where the view says nothing).
export function groupCards(byRow: Map<string, Photo[]>, view?: SubjectsView): Card[] {
  const narrowing = new Map<string, Card["narrowed"]>();
  for (const d of view?.groups ?? []) if (d.group.reading === "resolved") narrowing.set(d.group.key, d.narrowed);
  const fieldRank = groupFieldRank(view?.groups ?? []);
  const cards: (Card & { field: string; value: string })[] = [];
  for (const [key, photos] of byRow) {
    if (!isGroupKey(key)) continue;
    const g = photos[0].group;
    if (!g || g.reading !== "resolved") continue;
    const scope = g.scope.kind === "named" ? g.scope.value : "";
    cards.push({
      key,
      label: groupLabelWords(g.dimension, g.value),
      scope,
      field: g.field,
      value: g.value,
      narrowed: narrowing.get(key) ?? "kept",
      photos,
    });
  }
  const by = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  cards.sort(
    (a, b) =>
      fieldRank(a.field) - fieldRank(b.field) ||
      by(a.field, b.field) ||
      by(a.value, b.value) ||
      by(a.scope, b.scope) ||
      by(a.key, b.key),
  );
  return cards.map(({ field: _f, value: _v, ...c }) => c);
}

// Compared after taking accents away and lower-casing.
export const plain = (text: string) =>
  text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();
export const cardLabel = (c: Card) => (c.scope ? `${c.label} · ${c.scope}` : c.label);

export function sectionOrder(a: Section, b: Section): number {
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
  if (split.total > 0)
    lines.push({ kind: "not-matched", photos: split.tiles, total: split.total, cameras: split.cameras });

  // The sections with their rows shown, when the names are grouped.
  const shown = new Map(rows.map((r) => [r.key, r]));
  const grouped = view.groupBy !== null && view.sections.length > 0;
  const sections = grouped
    ? [...view.sections].sort(sectionOrder).map((s, index) => ({
        s,
        index,
        rows: s.rows.map((k) => shown.get(k)).filter((r): r is SubjectRow => r !== undefined),
      }))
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
  const cardLine = (c: Card, walk: string, grid: string): Line => ({
    kind: "card",
    key: c.key,
    label: cardLabel(c),
    photos: c.photos,
    walk,
    grid,
  });
  if (kept.length + other.length > 0) {
    const count = [...kept, ...other].reduce((n, c) => n + c.photos.length, 0);
    lines.push({ kind: "heading", id: "group-photos-heading", text: groupWords.groupPhotos, count });
    for (const c of kept) lines.push(cardLine(c, "groups", "groups"));
    if (other.length > 0) {
      lines.push({
        kind: "heading",
        id: "other-group-photos-heading",
        text: groupWords.otherGroupPhotos,
        count: null,
        sub: true,
      });
      for (const c of other) lines.push(cardLine(c, "groups", "other-groups"));
    }
  }
  lines.push({ kind: "heading", id: "names-heading", text: subjectsLabels.sheet, count: null });
  if (grouped) {
    for (const { s, index, rows: inSection } of sections) {
      const cards = placed.get(s.key) ?? [];
      if (inSection.length === 0 && cards.length === 0) continue;
      const key = `${view.groupBy}\0${s.key}`;
      const narrowing =
        view.groupScope !== null && s.scope.kind !== "job"
          ? { field: view.groupScope, value: s.scope.kind === "named" ? s.scope.value : null }
          : null;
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

export const keyOf = (line: Line) =>
  line.kind === "row"
    ? line.row.key
    : line.kind === "card"
      ? line.key
      : line.kind === "not-matched"
        ? notMatchedKey
        : null;

// The scrolling element the grid lives in.
export function scrollerOf(el: HTMLElement | null): HTMLElement | null {
  return el?.closest(".jobpage-list") ?? null;
}
