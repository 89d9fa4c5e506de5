// The uploads' sentences: a row's status and note in the popover, the
// control's spoken label, what is said when a job's upload ends, why a photo
// did not upload, what to fix in the platform's web app and how, and the
// tallies of the fixes ticked off.

import type { QueueShown, QueueStop, Remedy, Standing, UploadRow } from "../jobs/uploads";
import { timeLeft, timeLeftWords } from "../jobs/uploads";
import { albumForEveryoneWords, freeSpaceWords, uploadNotKept } from "../uploadsheet/words";
import {
  countWords,
  finishedWhenWords,
  peopleWords,
  uploadPercent,
  uploadsPausedUntilSignIn,
  type Said,
} from "../words";
import type * as wire from "../ipc/bindings";

// Sentences the upload sheet says too.
export {
  albumForEveryoneWords,
  freeSpaceWords,
  storageWords,
  uploadAgainLabel,
  uploadAgainWords,
  uploadNotKept,
} from "../uploadsheet/words";

type Locales = string | string[] | undefined;

// ---------------------------------------------------------------- wire shapes

export type Names = string[] | null;
export type Wrong = wire.WrongShown;
export type FixKind = wire.FixKindShown;
export type Fix = wire.FixShown;
export type Failure = wire.FailureShown;
export type PhotoLeft = wire.LeftShown;
export type MenuItems = wire.FixMenuItems;
export type Board = {
  rows: UploadRow[];
  shape: "uploading" | "stopped" | "paused" | "idle";
  queue: QueueShown;
  elsewhere: { login: string | null; waiting: boolean } | null;
};
export type Uploading = Extract<Standing, { standing: "uploading" }>;

// ---------------------------------------------------------------- labels

export const uploadsPopoverLabels = Object.freeze({
  uploads: "Uploads",
  clear: "Clear",
  showAccount: "Show Account",
  tryAgain: "Try Again",
  uploadingNow: "Uploading now",
  didNotUpload: "Did not upload",
  notUploaded: "Not uploaded",
  unconfirmed: "Uploaded, not confirmed",
  openJob: "Open Job",
  fixed: "Fixed",
  markAllFixed: "Mark All as Fixed",
  stopping: "Stopping…",
  moreControls: "More controls",
});

const nPhotos = (count: number) => countWords(count, "photo", "photos");

export const toFixHeading = (provider: string) => `To fix in ${provider}`;
export const moreWaitingWords = (count: number) => `${count} more waiting`;
export const didNotUploadWords = (count: number) => `${nPhotos(count)} did not upload`;
export const toFixCountWords = (count: number, provider: string) => `${nPhotos(count)} to fix in ${provider}`;
export const noRoomWords = (provider: string) => `Not enough room on ${provider}`;
export const contactSupportWords = "Uploading stopped. Diagnostics has the info to send to the support team.";
export const showInProviderShortWords = (provider: string) => `Show in ${provider}`;
export const showInProviderWords = (job: string, provider: string) => `Show ${job} in ${provider}`;
export const stopUploadingWords = (job: string) => `Stop uploading ${job}`;
export const uploadRowMenuWords = (provider: string) => ({
  open: "Open Job",
  show: `Show in ${provider}`,
  stop: "Stop",
});
export const progressWords = (name: string, tenths: number) => `${name}, ${tenths * 10} percent`;
export const failuresWords = (name: string, count: number) => `${name}, ${didNotUploadWords(count)}`;
export const fixedCheckboxWords = (name: string) => `${name} fixed`;
export const fixesAllFixed = "All fixed";
export const fixesMarkedWords = (count: number) => `${nPhotos(count)} marked fixed`;
export const fixesNotMarked =
  "Zev could not mark those photos fixed. Diagnostics has the info to send to the support team.";
export const fixNotMarked =
  "Zev could not mark that photo fixed. Diagnostics has the info to send to the support team.";
export const unconfirmedWords = (provider: string) => `Zev could not confirm who it is filed under in ${provider}.`;
export const groupPhotoWords = "Group photo";

export function fixTallyWords(left: number, total: number): string {
  return left === total ? nPhotos(total) : `${left} of ${total} left`;
}

export function sleepWords(keptAwake: boolean, hasLid: boolean, device: string): string {
  if (!keptAwake) return `Uploads stop if the ${device} goes to sleep.`;
  return hasLid
    ? "Uploads continue even if the screen turns off. Closing the lid stops it."
    : "Uploads continue even if the screen turns off.";
}

export function pausedElsewhereWords(login: string | null, provider: string): string {
  return `Paused until ${login ?? "another login"} signs in to ${provider} again.`;
}

// ---------------------------------------------------------------- running

export const runningFraction = (u: Uploading) => u.filled / 1_000_000;

export function runningStatusWords(u: Uploading): string {
  const status = `${u.finished} of ${u.photos} photos`;
  const left = timeLeft(u);
  return left ? `${status} · ${timeLeftWords(left)}` : status;
}

// ---------------------------------------------------------------- stops

export function remedyWords(remedy: Remedy, provider: string): string {
  switch (remedy.remedy) {
    case "free-space":
      return freeSpaceWords(remedy.needed, remedy.free, provider);
    case "sign-in-again":
      return `${provider} would not accept this login, so uploading stopped. Sign out and in again under Account.`;
    case "download-again":
      return `This job changed in ${provider}, so uploading stopped. Download it again, then upload again.`;
    case "try-later":
      return `${provider} could not accept this job right now, so uploading stopped. Try again later.`;
    case "contact-support":
      return contactSupportWords;
    case "album-for-everyone":
      return albumForEveryoneWords(remedy.albums, provider);
  }
}

export function queueStopWords(stop: QueueStop, provider: string): string {
  switch (stop.stop) {
    case "login-refused":
      return remedyWords({ remedy: "sign-in-again" }, provider);
    case "unreachable":
      return `Zev could not reach ${provider}, so uploading stopped. Try again later.`;
    case "not-kept":
      return contactSupportWords;
  }
}

// ---------------------------------------------------------------- rows

export type Line = { text: string; alert: boolean };
export type RowLines = { status: string; alert: boolean; more: Line | null };
export type HeadMark = "stopped" | "paused" | null;

function stoppedStatus(photos: { uploaded: number; confirmed: number | null }): string {
  return photos.confirmed === null
    ? `Stopped · ${nPhotos(photos.uploaded)} uploaded`
    : `Stopped · ${photos.uploaded} of ${photos.confirmed} photos uploaded`;
}

function missedOf(s: Extract<Standing, { standing: "ended" }>): number {
  return s.notUploaded.length + s.unconfirmed.length;
}

// A row's status in the popover with its alert flag and an optional note.
export function uploadRowLines(
  standing: Standing,
  mark: HeadMark,
  provider: string,
  nowMs: number,
  locales?: Locales,
): RowLines {
  const plain = (status: string, alert = false, more: Line | null = null): RowLines => ({ status, alert, more });
  switch (standing.standing) {
    case "waiting":
      if (mark !== null && standing.photos !== null)
        return plain(`${mark === "paused" ? "Paused" : "Stopped"} · ${standing.uploaded} of ${standing.photos} photos`);
      return plain(standing.photos === null ? "Waiting" : `Waiting · ${nPhotos(standing.photos)}`);
    case "uploading": {
      const failed = standing.failed.length;
      return plain(
        runningStatusWords(standing),
        false,
        failed > 0 ? { text: didNotUploadWords(failed), alert: true } : null,
      );
    }
    case "ended": {
      const missed = missedOf(standing);
      if (standing.toFix.length > 0)
        return plain(
          `Uploaded · ${toFixCountWords(standing.toFix.length, provider)}`,
          true,
          missed > 0 ? { text: didNotUploadWords(missed), alert: true } : null,
        );
      if (missed > 0) return plain(`Unfinished · ${didNotUploadWords(missed)}`, true);
      const when = finishedWhenWords(standing.atMs, nowMs, locales);
      return plain(`Uploaded and filed · ${nPhotos(standing.photos.uploaded)} · ${when}`);
    }
    case "interrupted":
      return plain(stoppedStatus(standing.photos));
    case "discarded": {
      let more: Line | null = null;
      if (standing.toFix.length > 0) more = { text: toFixCountWords(standing.toFix.length, provider), alert: true };
      else if (standing.failed.length > 0) more = { text: didNotUploadWords(standing.failed.length), alert: true };
      return plain(stoppedStatus(standing.photos), false, more);
    }
    case "stopped":
      if (standing.remedy.remedy === "free-space")
        return plain(noRoomWords(provider), true, { text: remedyWords(standing.remedy, provider), alert: false });
      return plain(remedyWords(standing.remedy, provider), true);
    case "unreadable":
      return plain(
        "This job's upload record could not be read. Diagnostics has the info to send to the support team.",
        true,
      );
  }
}

// ---------------------------------------------------------------- control label

export function uploadsControlLabel(board: Board, provider: string): string {
  const parts = ["Uploads"];
  const running = board.rows.find((r) => r.standing.standing === "uploading");
  if (running && running.standing.standing === "uploading") {
    const u = running.standing;
    parts.push(`${running.name}, ${uploadPercent(u.finished, u.photos)} percent`);
    if (u.failed.length > 0) parts.push(didNotUploadWords(u.failed.length));
  } else if (board.shape === "stopped" && board.queue.state === "stopped") {
    const stop = board.queue.stop.stop;
    parts.push(
      stop === "login-refused"
        ? `stopped, ${provider} would not accept this login`
        : stop === "unreachable"
          ? `stopped, Zev could not reach ${provider}`
          : "stopped",
    );
  } else if (board.shape === "paused") {
    parts.push(
      board.elsewhere?.waiting ? `paused until ${board.elsewhere.login ?? "another login"} signs in` : "paused",
    );
  } else {
    const waiting = board.rows.find((r) => r.standing.standing === "waiting");
    if (waiting) parts.push(`${waiting.name}, waiting`);
  }
  for (const row of board.rows) if (row.standing.standing === "stopped") parts.push(`${row.name} stopped`);
  let toFix = 0;
  let missed = 0;
  for (const { standing: s } of board.rows) {
    if (s.standing === "ended") {
      toFix += s.toFix.length;
      missed += missedOf(s);
    } else if (s.standing === "discarded") {
      toFix += s.toFix.length;
      missed += s.failed.length;
    }
  }
  if (toFix > 0) parts.push(toFixCountWords(toFix, provider));
  if (missed > 0) parts.push(didNotUploadWords(missed));
  if (parts.length === 1) parts.push("done");
  return parts.join(", ");
}

// ---------------------------------------------------------------- ended

// What is said when a job's upload comes to an end; nothing for a row
// still active or one whose record cannot be read.
export function endedWords(
  name: string,
  standing: Standing,
  provider: string,
  nowMs: number,
  locales?: Locales,
): Said | null {
  switch (standing.standing) {
    case "ended": {
      const missed = missedOf(standing);
      if (standing.toFix.length > 0)
        return { text: `${name}. Uploaded. ${toFixCountWords(standing.toFix.length, provider)}.`, fault: false };
      if (missed > 0) return { text: `${name}. ${nPhotos(missed)} did not upload to ${provider}.`, fault: true };
      return { text: `${name}. Uploaded and filed in ${provider}.`, fault: false };
    }
    case "stopped":
      return { text: `${name}. ${remedyWords(standing.remedy, provider)}`, fault: true };
    case "discarded":
    case "interrupted": {
      const status = uploadRowLines(standing, null, provider, nowMs, locales).status;
      return { text: `${name}, ${status.replace(" · ", ", ")}`, fault: false };
    }
    default:
      return null;
  }
}

// ---------------------------------------------------------------- photos

export function failureWords(failure: Failure, provider: string): string {
  switch (failure.failure) {
    case "unreadable":
      return "Changed while uploading. Upload again to include it.";
    case "not-sent":
      return failure.refusal === "unreadable"
        ? "Changed while uploading. Upload again to include it."
        : "A code in this photo could not be removed, so it was not uploaded.";
    case "not-filed":
    case "filings-will-not-read":
      return unconfirmedWords(provider);
    case "unplaced":
      return `Zev could not tell where this photo is in ${provider}. Upload again later.`;
    default:
      // refused, never-answered, did-not-settle
      return `${provider} did not accept this photo.`;
  }
}

// ---------------------------------------------------------------- fixes

export type HowPiece = { text: string; bold: boolean };
export type FixSaid = { why: string | null; how: HowPiece[] | null };

function nowWhose(names: readonly string[], locales?: Locales): string {
  return names.length === 0 ? "Now nobody's" : `Now ${peopleWords(names, locales)}'s`;
}

// Why a photo stands wrong on the platform and how to mend it there; the
// how names the web app's own menu items, so it waits for their names.
export function fixWords(fix: FixKind, provider: string, items: MenuItems | null, locales?: Locales): FixSaid {
  const plain = (text: string): HowPiece[] => [{ text, bold: false }];
  const list = (names: readonly string[]) => peopleWords(names, locales);
  switch (fix.fix) {
    case "move":
    case "replace-code": {
      if (fix.from === null || fix.to === null) return { why: null, how: null };
      const why = `Now ${fix.to}'s, filed under ${fix.from}.`;
      if (items === null) return { why, how: null };
      const how =
        fix.fix === "move"
          ? [
              { text: `In ${provider}, use `, bold: false },
              { text: items.movePhoto, bold: true },
              { text: ` from ${fix.from} to ${fix.to}.`, bold: false },
            ]
          : [
              { text: `In ${provider}, use `, bold: false },
              { text: items.addCode, bold: true },
              { text: ` on this photo, with ${fix.to}'s code in place of ${fix.from}'s.`, bold: false },
            ];
      return { why, how };
    }
    case "maybe-duplicate":
      return { why: "May be a second copy of this photo.", how: plain(`Check it in ${provider} and delete it if so.`) };
    case "delete": {
      const again = plain(`Delete it in ${provider}, then upload again.`);
      const w = fix.why;
      switch (w.wrong) {
        case "in-another-album":
          return {
            why:
              w.album === null || w.belongsIn === null
                ? null
                : `Now belongs in ${w.belongsIn}, uploaded to ${w.album}.`,
            how: again,
          };
        case "filed-under-somebody-else":
          return {
            why:
              w.filed === null || w.wanted === null || w.filed.length === 0
                ? null
                : `${nowWhose(w.wanted, locales)}, filed under ${list(w.filed)}.`,
            how: again,
          };
        case "no-longer-delivered": {
          let why: string | null;
          if (w.group) why = "Now not matched, uploaded as a group photo.";
          else why = w.filed === null || w.filed.length === 0 ? null : `Now nobody's, filed under ${list(w.filed)}.`;
          return { why, how: plain(`Delete it in ${provider}.`) };
        }
        case "kind-changed": {
          let why: string | null = null;
          if (w.wanted !== null && w.wanted.length > 0)
            why = `${nowWhose(w.wanted, locales)}, uploaded as a group photo.`;
          else if (w.wanted !== null && w.filed !== null)
            why =
              w.filed.length === 0
                ? "Now a group photo, filed under nobody."
                : `Now a group photo, filed under ${list(w.filed)}.`;
          return { why, how: again };
        }
      }
    }
  }
}

// Whether "Group photo" is drawn beside the photo's name: a deletion that
// already says it is about a group photo does not repeat it.
export function fixTaggedGroup(fix: Fix): boolean {
  if (!fix.group) return false;
  if (fix.fix.fix !== "delete") return true;
  const w = fix.fix.why;
  if (w.wrong === "kind-changed") return false;
  if (w.wrong === "no-longer-delivered" && w.group) return false;
  return true;
}

// ---------------------------------------------------------------- marking

export type MarkAnswer = wire.Marked;

// The fault a refused mark says; nothing when it was marked.
export function markFault(answer: MarkAnswer, many: boolean): Said | null {
  switch (answer.outcome) {
    case "marked":
      return null;
    case "not-kept":
      return { text: uploadNotKept, fault: true };
    case "no-login":
      return { text: uploadsPausedUntilSignIn, fault: true };
    case "not-a-photo":
      return { text: many ? fixesNotMarked : fixNotMarked, fault: true };
  }
}
