// The uploads board as the page reads it (the `uploads` reply), and the
// jobs list's upload cells: each row's upload line and meta, worded from the
// row's standing, the job queued before it and the queue's state.

import { countWords, jobSizeWords, uploadedWhenWords } from "../words";
import type * as wire from "../ipc/bindings";

type Locales = string | string[] | undefined;

export type Photos = wire.PhotosShown;
// A photo to fix on the platform, to do or done, and a photo left undone;
// the words for both are the uploads' own (../uploads/words).
export type FixShown = wire.FixShown;
export type PhotoLeft = wire.LeftShown;
export type Remedy = wire.RemedyShown;
export type Cause = wire.StopCause;

export type Standing = wire.RowShown;

export type UploadRow = wire.UploadRow;

export type Pause = wire.PauseShown;
export type QueueStop = wire.QueueStopShown;
export type QueueShown = wire.QueueShown;

export type Started = wire.StartedShown;
export type Reread = wire.RereadShown;

export type UploadsShown = wire.UploadsShown;

export function isActive(standing: Standing): boolean {
  return standing.standing === "waiting" || standing.standing === "uploading";
}

// ---------------------------------------------------------------- time left

export type TimeLeft = { cobwebs: true } | { minutes: number } | { hours: number };

// What is left of a running upload at its rate, or nothing while it cannot
// be told.
export function timeLeft(u: Extract<Standing, { standing: "uploading" }>): TimeLeft | null {
  if (u.toSend === null || u.photoBytes === 0) return null;
  const left = u.toSend - u.photoBytes;
  if (left <= 0 || u.steadiness === "unread") return null;
  if (u.steadiness === "unsteady" || u.rate <= 0) return { cobwebs: true };
  const seconds = left / u.rate;
  if (seconds > 86_400) return { cobwebs: true };
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  if (minutes < 60) return { minutes };
  return { hours: Math.max(1, Math.round(seconds / 3_600)) };
}

export const cobwebsWords = "hit some cobwebs on the interweb";

export function timeLeftWords(left: TimeLeft): string {
  if ("cobwebs" in left) return cobwebsWords;
  if ("minutes" in left) return left.minutes === 1 ? "about 1 minute left" : `about ${left.minutes} minutes left`;
  return left.hours === 1 ? "about 1 hour left" : `about ${left.hours} hours left`;
}

// ---------------------------------------------------------------- cells

export type CellKind = "queued" | "running" | "stopped" | "fault" | "look" | "done";
export type CellLine = { text: string; kind: CellKind; track: { fraction: number; still: boolean } | null };
export type Cell = { line: CellLine | null; meta: string | null };
// The queue's mark on the first waiting row when no active row is before it.
export type QueueMark = "stopped" | "paused" | null;

function nPhotos(count: number): string {
  return countWords(count, "photo", "photos");
}

function stoppedRun(uploaded: number, total: number | null, device: string): Cell {
  if (total === null) return { line: null, meta: `On this ${device} · upload stopped` };
  return {
    line: {
      text: `Stopped at ${uploaded} of ${total}`,
      kind: "stopped",
      track: { fraction: total === 0 ? 0 : uploaded / total, still: true },
    },
    meta: "Picks up where it left off",
  };
}

function upperFirst(text: string): string {
  return text.length === 0 ? text : text[0].toUpperCase() + text.slice(1);
}

// A jobs-list row's upload cell; nothing at all for an unreadable record.
export function uploadCellWords(
  standing: Standing,
  ahead: string | null,
  mark: QueueMark,
  provider: string,
  device: string,
  nowMs: number,
  locales?: Locales,
): Cell | null {
  switch (standing.standing) {
    case "waiting": {
      if (mark === "paused") return { line: null, meta: `On this ${device} · upload paused` };
      if (mark === "stopped") {
        const cell = stoppedRun(standing.uploaded, standing.photos, device);
        return cell.line ? { ...cell, line: { ...cell.line, kind: "fault" } } : cell;
      }
      const text = ahead === null ? "Up next" : `Queued after ${ahead}`;
      let meta: string | null = null;
      if (standing.photos !== null)
        meta =
          standing.bytes !== null
            ? `${nPhotos(standing.photos)} · ${jobSizeWords(standing.bytes)}`
            : nPhotos(standing.photos);
      return { line: { text, kind: "queued", track: null }, meta };
    }
    case "uploading": {
      const left = timeLeft(standing);
      return {
        line: {
          text: `Uploading ${standing.finished} of ${standing.photos}`,
          kind: "running",
          track: { fraction: standing.filled / 1_000_000, still: false },
        },
        meta: left ? upperFirst(timeLeftWords(left)) : null,
      };
    }
    case "ended": {
      const when = uploadedWhenWords(standing.atMs, nowMs, locales);
      const missed = standing.notUploaded.length + standing.unconfirmed.length;
      const toFix = standing.toFix.length;
      const confirmed = standing.photos.confirmed;
      const uploadedMeta =
        confirmed === null
          ? `Uploaded ${when}`
          : `Uploaded ${Math.max(0, confirmed - missed)} of ${confirmed} · ${when}`;
      if (missed > 0 && toFix > 0)
        return {
          line: { text: `${missed} did not upload · ${toFix} to fix in ${provider}`, kind: "look", track: null },
          meta: uploadedMeta,
        };
      if (toFix > 0)
        return {
          line: { text: `${toFix} to fix in ${provider}`, kind: "look", track: null },
          meta: `Uploaded ${when}`,
        };
      if (missed > 0)
        return { line: { text: `${missed} did not upload`, kind: "look", track: null }, meta: uploadedMeta };
      return { line: { text: `Uploaded ${when}`, kind: "done", track: null }, meta: null };
    }
    case "discarded":
    case "interrupted":
      return stoppedRun(standing.photos.uploaded, standing.photos.confirmed, device);
    case "stopped":
      return { line: null, meta: `On this ${device} · upload stopped` };
    case "unreadable":
      return null;
  }
}

// Every row's cell by job, in the board's order: the job queued before a
// waiting row is the previous active row when that one waits; the queue's
// mark goes to the first waiting row with no active row before it, and only
// while no row uploads.
export function jobsCells(
  board: UploadsShown | null,
  provider: string,
  device: string,
  nowMs: number,
  locales?: Locales,
): Map<number, Cell> {
  const cells = new Map<number, Cell>();
  if (board === null) return cells;
  const uploading = board.rows.some((r) => r.standing.standing === "uploading");
  const queueMark: QueueMark = uploading
    ? null
    : board.queue.state === "stopped"
      ? "stopped"
      : board.queue.state === "paused"
        ? "paused"
        : null;
  let previousActive: UploadRow | null = null;
  for (const row of board.rows) {
    let ahead: string | null = null;
    let mark: QueueMark = null;
    if (row.standing.standing === "waiting") {
      if (previousActive === null) mark = queueMark;
      else if (previousActive.standing.standing === "waiting") ahead = previousActive.name;
    }
    const cell = uploadCellWords(row.standing, ahead, mark, provider, device, nowMs, locales);
    if (cell && !cells.has(row.job)) cells.set(row.job, cell);
    if (isActive(row.standing)) previousActive = row;
  }
  return cells;
}
