// What the uploads control, its popover and the fix band read off the
// uploads board: the control's shape and attention dot, the popover's rows
// in order with their head marks, icons and fractions, what is said when a
// new reading lands, the gathering of failed photos into one sentence a
// row, and which fixes a screen has ticked.

import { isActive, type Standing, type UploadRow, type UploadsShown } from "../jobs/uploads";
import type { SymbolName } from "../elements/SystemSymbol";
import type { Said } from "../words";
import {
  endedWords,
  failuresWords,
  progressWords,
  queueStopWords,
  uploadRowLines,
  uploadsPopoverLabels,
  type Board,
  type Fix,
  type HeadMark,
  type Line,
} from "./words";

export const ourRows = (board: UploadsShown | null): UploadRow[] => (board ? board.rows.filter((r) => !r.cleared) : []);
export const elsewhereRows = (board: UploadsShown | null): UploadRow[] => board?.elsewhere?.rows ?? [];

export type Shape = "uploading" | "stopped" | "paused" | "idle";
export type ControlShape = { present: boolean; dot: boolean; shape: Shape; fraction: number | null };

function fixesToDoOf(s: Standing): Fix[] {
  return s.standing === "unreadable" ? [] : s.toFix;
}

// A row of ours the photographer should look at.
export function needsAttention(s: Standing): boolean {
  if (s.standing !== "unreadable" && s.toFix.length > 0) return true;
  switch (s.standing) {
    case "uploading":
      return s.failed.length > 0;
    case "ended":
      return s.notUploaded.length + s.unconfirmed.length > 0;
    case "discarded":
      return s.failed.length > 0;
    case "stopped":
    case "interrupted":
    case "unreadable":
      return true;
    default:
      return false;
  }
}

export function controlShape(board: UploadsShown | null): ControlShape {
  const ours = ourRows(board);
  const elsewhere = elsewhereRows(board);
  const stopped = board?.queue.state === "stopped";
  const present = ours.length + elsewhere.length > 0;
  const dot = stopped || ours.some((r) => needsAttention(r.standing));
  const running = ours.find((r) => r.standing.standing === "uploading");
  if (running && running.standing.standing === "uploading")
    return { present, dot, shape: "uploading", fraction: running.standing.filled / 1_000_000 };
  const waiting = [...ours, ...elsewhere].find((r) => r.standing.standing === "waiting");
  const fraction =
    waiting && waiting.standing.standing === "waiting"
      ? waiting.standing.photos
        ? waiting.standing.uploaded / waiting.standing.photos
        : 0
      : null;
  if (stopped) return { present, dot, shape: "stopped", fraction };
  if (waiting && (board?.queue.state === "paused" || elsewhere.length > 0))
    return { present, dot, shape: "paused", fraction };
  return { present, dot, shape: "idle", fraction: null };
}

// The record the control's label is worded from.
export function labelBoard(board: UploadsShown): Board {
  const elsewhere = board.elsewhere;
  return {
    rows: ourRows(board),
    shape: controlShape(board).shape,
    queue: board.queue,
    elsewhere: elsewhere
      ? { login: elsewhere.login, waiting: elsewhere.rows.some((r) => r.standing.standing === "waiting") }
      : null,
  };
}

// ---------------------------------------------------------------- popover rows

export type PopRow = { row: UploadRow; ours: boolean; key: string; mark: HeadMark };

// Our active rows, then the other login's, then our other rows; the first of
// our active rows carries the queue's state while nothing uploads, the first
// of the other login's is paused.
export function popoverRows(board: UploadsShown | null): PopRow[] {
  if (!board) return [];
  const ours = ourRows(board);
  const uploading = ours.some((r) => r.standing.standing === "uploading");
  const queueMark: HeadMark = uploading
    ? null
    : board.queue.state === "stopped"
      ? "stopped"
      : board.queue.state === "paused"
        ? "paused"
        : null;
  const active = ours.filter((r) => isActive(r.standing));
  const rest = ours.filter((r) => !isActive(r.standing));
  return [
    ...active.map((row, i) => ({ row, ours: true, key: `row-${row.job}`, mark: i === 0 ? queueMark : null })),
    ...elsewhereRows(board).map(
      (row, i): PopRow => ({ row, ours: false, key: `elsewhere-${row.job}`, mark: i === 0 ? "paused" : null }),
    ),
    ...rest.map((row) => ({ row, ours: true, key: `row-${row.job}`, mark: null })),
  ];
}

export type Tone = "stopped" | "running" | "alert" | "fine" | "waiting";

export function rowIcon(s: Standing, mark: HeadMark): { symbol: SymbolName; tone: Tone } {
  switch (s.standing) {
    case "waiting":
      if (mark === "paused") return { symbol: "pause.circle", tone: "stopped" };
      if (mark === "stopped") return { symbol: "stop.circle", tone: "stopped" };
      return { symbol: "clock", tone: "waiting" };
    case "uploading":
      return { symbol: "arrow.up.circle.fill", tone: "running" };
    case "ended":
      return s.toFix.length + s.notUploaded.length + s.unconfirmed.length > 0
        ? { symbol: "exclamationmark.triangle.fill", tone: "alert" }
        : { symbol: "checkmark.circle.fill", tone: "fine" };
    case "discarded":
    case "interrupted":
      return { symbol: "stop.circle", tone: "stopped" };
    default:
      return { symbol: "exclamationmark.triangle.fill", tone: "alert" };
  }
}

export function rowFraction(s: Standing, mark: HeadMark): { fraction: number; still: boolean } | null {
  if (s.standing === "uploading") return { fraction: s.filled / 1_000_000, still: false };
  if (s.standing === "waiting" && mark !== null && s.photos !== null)
    return { fraction: s.photos === 0 ? 0 : s.uploaded / s.photos, still: true };
  if ((s.standing === "discarded" || s.standing === "interrupted") && s.photos.confirmed !== null)
    return { fraction: s.photos.confirmed === 0 ? 0 : s.photos.uploaded / s.photos.confirmed, still: true };
  return null;
}

// What "Upload Again…" is offered for: the last upload left photos to fix,
// not uploaded or unconfirmed after it ended; to fix or failed after it was
// discarded.
export function workLeft(s: Standing): boolean {
  if (s.standing === "ended") return s.toFix.length + s.notUploaded.length + s.unconfirmed.length > 0;
  if (s.standing === "discarded") return s.toFix.length + s.failed.length > 0;
  return false;
}

// The standings after which the finish bar's menu offers "Upload Again…"
// and asks quietly how much an upload would still change.
export function againOffered(standing: Standing["standing"] | null | undefined): boolean {
  return standing === "ended" || standing === "discarded" || standing === "interrupted";
}

// ---------------------------------------------------------------- a popover row

// A row's one act: Stop while it is queued or uploading, Show in the
// platform once it ended, Upload Again once it stopped, was discarded or
// interrupted (its job on the list, and the screen offering it).
export type RowAct = { act: "stop"; enabled: boolean } | { act: "show" } | { act: "again" } | null;

export function rowAct(r: PopRow, uploadAgain: boolean): RowAct {
  if (!r.ours) return null;
  const s = r.row.standing;
  if (isActive(s)) return { act: "stop", enabled: !r.row.stopping };
  if (s.standing === "ended") return { act: "show" };
  const stopped = s.standing === "stopped" || s.standing === "discarded" || s.standing === "interrupted";
  return stopped && uploadAgain && r.row.listed ? { act: "again" } : null;
}

// Whether an opened row lists anything: photos in flight or left behind,
// and fixes; never for an unreadable record or another login's row.
export function hasChildren(r: PopRow): boolean {
  if (!r.ours) return false;
  const s = r.row.standing;
  if (s.standing === "unreadable") return false;
  const fixes = s.toFix.length + s.fixed.length;
  switch (s.standing) {
    case "uploading":
      return s.flying.length + s.failed.length + fixes > 0;
    case "ended":
      return s.notUploaded.length + s.unconfirmed.length + fixes > 0;
    case "discarded":
      return s.failed.length + fixes > 0;
    default:
      return fixes > 0;
  }
}

export type RowShown = {
  status: Line;
  note: Line | null;
  icon: { symbol: SymbolName; tone: Tone };
  fraction: { fraction: number; still: boolean } | null;
  act: RowAct;
  expandable: boolean;
  // Double-click and Enter open the job.
  opens: boolean;
  // The links under an opened row.
  openLink: boolean;
  againLink: boolean;
};

// Everything a popover row draws from the reading: its lines (a row being
// stopped says so in place of them), icon, meter, act and links.
export function rowShown(r: PopRow, provider: string, nowMs: number, uploadAgain: boolean): RowShown {
  const { row, mark } = r;
  const s = row.standing;
  const lines = uploadRowLines(s, mark, provider, nowMs);
  const stopping = row.stopping && isActive(s);
  return {
    status: stopping
      ? { text: uploadsPopoverLabels.stopping, alert: false }
      : { text: lines.status, alert: lines.alert },
    note: stopping ? null : lines.more,
    icon: rowIcon(s, mark),
    fraction: rowFraction(s, mark),
    act: rowAct(r, uploadAgain),
    expandable: hasChildren(r),
    opens: r.ours && row.listed,
    openLink: r.ours && row.listed && fixList(s).length > 0,
    againLink: r.ours && uploadAgain && workLeft(s),
  };
}

// ---------------------------------------------------------------- fixes

export const fixKey = (job: number, fix: Fix) => `${job}:${fix.frame}:${fix.photo}`;

// The fixes to do and the done ones together, in the order they were listed.
export function fixList(s: Standing): { fix: Fix; done: boolean }[] {
  if (s.standing === "unreadable") return [];
  return [...s.toFix.map((fix) => ({ fix, done: false })), ...s.fixed.map((fix) => ({ fix, done: true }))].sort(
    (a, b) => a.fix.listed - b.fix.listed,
  );
}

export const fixesToDo = (s: Standing): Fix[] => fixesToDoOf(s);

// The ticks still waiting on a fix some row has to do; the rest are dropped.
export function keepTicked(ticked: ReadonlySet<string>, rows: readonly UploadRow[]): Set<string> {
  const open = new Set<string>();
  for (const row of rows) for (const fix of fixesToDoOf(row.standing)) open.add(fixKey(row.job, fix));
  return new Set([...ticked].filter((k) => open.has(k)));
}

// ---------------------------------------------------------------- notices

const rowKey = (row: UploadRow) => `${row.job}:${row.press}`;

// What a new reading says against the one before: progress in tenths, jobs
// whose upload ended, and a queue that stopped.
export function noticesOn(old: UploadsShown | null, next: UploadsShown, provider: string, nowMs: number): Said[] {
  const said: Said[] = [];
  const before = new Map((old?.rows ?? []).map((r) => [rowKey(r), r]));
  for (const row of next.rows) {
    const was = before.get(rowKey(row));
    if (!was) continue;
    const a = was.standing;
    const b = row.standing;
    if (a.standing === "uploading" && b.standing === "uploading" && b.photos > 0) {
      const tenths = Math.floor((b.finished * 10) / b.photos);
      const oldTenths = Math.floor((a.finished * 10) / b.photos);
      if (tenths > oldTenths && b.finished < b.photos)
        said.push({ text: progressWords(row.name, tenths), fault: false });
    }
    if (isActive(a) && !isActive(b)) {
      const ended = endedWords(row.name, b, provider, nowMs);
      if (ended) said.push(ended);
    }
  }
  if (next.queue.state === "stopped" && old?.queue.state !== "stopped")
    said.push({ text: queueStopWords(next.queue.stop, provider), fault: true });
  return said;
}

// Failed photos heard of per row, gathered for a second after the first of
// them so that a burst is said once: "{name}, 3 photos did not upload".
export class FailureGatherer {
  private heard = new Map<string, Set<string>>();
  private gatherings: { key: string; name: string; count: number; due: number }[] = [];

  note(board: UploadsShown, nowMs: number): void {
    for (const row of board.rows) {
      if (row.standing.standing !== "uploading") continue;
      const key = rowKey(row);
      const heard = this.heard.get(key) ?? new Set<string>();
      this.heard.set(key, heard);
      let fresh = 0;
      for (const failed of row.standing.failed)
        if (!heard.has(failed.frame)) {
          heard.add(failed.frame);
          fresh++;
        }
      if (fresh === 0) continue;
      const gathering = this.gatherings.find((g) => g.key === key);
      if (gathering) gathering.count += fresh;
      else this.gatherings.push({ key, name: row.name, count: fresh, due: nowMs + 1_000 });
    }
  }

  // The earliest time a gathering is due, or null.
  nextDue(): number | null {
    return this.gatherings.length === 0 ? null : Math.min(...this.gatherings.map((g) => g.due));
  }

  // Every gathering due by `nowMs`, earliest first, taken off.
  due(nowMs: number): Said[] {
    const ready = this.gatherings.filter((g) => g.due <= nowMs).sort((a, b) => a.due - b.due);
    this.gatherings = this.gatherings.filter((g) => g.due > nowMs);
    return ready.map((g) => ({ text: failuresWords(g.name, g.count), fault: false }));
  }
}
