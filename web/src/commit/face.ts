// The finish bar's face: where a job stands with its upload, from its row on
// the uploads board, its commit plan and the changes an upload would still
// make; with the face's words, symbol and what pressing it does.

import type { UploadRow } from "../jobs/uploads";
import type { SymbolName } from "../elements/SystemSymbol";
import { uploadToWords } from "../uploadsheet/words";

export type Face =
  | { face: "ready"; startable: boolean }
  | { face: "changes"; changes: number }
  | { face: "queued" }
  | { face: "uploading"; done: number; total: number; fraction: number }
  | { face: "stopping" }
  | { face: "stopped" }
  | { face: "to-fix"; photos: number }
  | { face: "held" }
  | { face: "uploaded" };

// The changes since the last upload: not yet counted, a count, or none.
export type Changes = "unread" | number | null;

export function faceOf(row: UploadRow | null, blocked: boolean, startable: boolean, changes: Changes): Face {
  const s = row?.standing;
  if (row && s && row.stopping && (s.standing === "waiting" || s.standing === "uploading")) return { face: "stopping" };
  if (s?.standing === "waiting") return { face: "queued" };
  if (s?.standing === "uploading")
    return { face: "uploading", done: s.finished, total: s.photos, fraction: s.filled / 1_000_000 };
  if (s?.standing === "stopped" || s?.standing === "unreadable") return { face: "stopped" };
  if (s?.standing === "ended") {
    if (s.toFix.length > 0) return { face: "to-fix", photos: s.toFix.length };
    if (blocked) return { face: "held" };
    // Until the changes left are read, an upload that left nothing behind
    // looks finished; one that left photos unsent or unconfirmed offers itself.
    if (changes === "unread")
      return s.notUploaded.length === 0 && s.unconfirmed.length === 0
        ? { face: "uploaded" }
        : { face: "ready", startable };
    if (changes === null || changes === 0) return { face: "uploaded" };
    return { face: "changes", changes };
  }
  if (blocked) return { face: "held" };
  if (row && typeof changes === "number" && changes > 0) return { face: "changes", changes };
  return { face: "ready", startable };
}

export type FacePress = "confirm" | "explain" | "show-uploads";

export function facePress(face: Face): FacePress {
  switch (face.face) {
    case "ready":
    case "changes":
    case "uploaded":
    case "to-fix":
      return "confirm";
    case "held":
      return "explain";
    default:
      return "show-uploads";
  }
}

export const finishLabels = Object.freeze({
  queued: "Queued",
  uploaded: "Uploaded",
  stopped: "Stopped",
  stopping: "Stopping…",
  moreWays: "More ways to finish this job",
  notReady: "Not ready to upload",
  ok: "OK",
});

export function faceWords(face: Face, provider: string): string {
  switch (face.face) {
    case "ready":
    case "held":
      return uploadToWords(provider);
    case "changes":
      return face.changes === 1 ? "Upload 1 Change…" : `Upload ${face.changes} Changes…`;
    case "queued":
      return finishLabels.queued;
    case "uploading":
      return `Uploading ${face.done} of ${face.total}`;
    case "stopping":
      return finishLabels.stopping;
    case "uploaded":
      return finishLabels.uploaded;
    case "to-fix":
      return face.photos === 1 ? "1 Photo to Fix" : `${face.photos} Photos to Fix`;
    case "stopped":
      return finishLabels.stopped;
  }
}

export function faceSymbol(face: Face): SymbolName | null {
  switch (face.face) {
    case "ready":
    case "changes":
      return "arrow.up.circle";
    case "held":
    case "stopped":
      return "exclamationmark.triangle.fill";
    case "queued":
      return "clock";
    case "stopping":
      return "stop.circle";
    case "uploading":
      return null;
    case "uploaded":
      return "checkmark.circle";
    case "to-fix":
      return "exclamationmark.circle";
  }
}

// What an ask to upload from outside the page (Upload Again in the uploads
// popover) does, or null while it must wait: until the page's photos are
// read and, at rest, the plan read for them, whether the job is held back is
// not known yet. Away from rest no plan is read, so the sheet says what
// holds the job.
export function askedUploadPress(o: {
  photosRead: boolean;
  atRest: boolean;
  plan: "checking" | "failed" | "current";
  blocked: boolean;
}): "confirm" | "explain" | null {
  if (!o.photosRead || (o.atRest && o.plan === "checking")) return null;
  return o.blocked ? "explain" : "confirm";
}

// The faces that ask to be pressed are drawn in the accent colour.
export function faceAccented(face: Face): boolean {
  return (face.face === "ready" && face.startable) || face.face === "changes";
}

export function thingsToSettleWords(count: number): string {
  return count === 1 ? "1 thing to settle" : `${count} things to settle`;
}

export function notReadyTitleWords(job: string): string {
  return `${job} is not ready to upload`;
}
