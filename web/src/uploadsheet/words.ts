// The words of the finish bar's upload acts and of the upload sheet: the
// albums, photos and storage an upload would touch, and why a job is not
// ready to upload, one sentence per reason the back end can answer.

import { albumListWords, filesWords, gigabytesWords, jobSizeWords, peopleWords } from "../words";
import { commitBlockerWords, withoutACodeWords, type CommitBlocker } from "../commit/words";
import type * as wire from "../ipc/bindings";

export const uploadActLabels = Object.freeze({
  queued: "Queued",
  uploaded: "Uploaded",
  stopped: "Stopped",
  writeCodes: "Write Codes into Photos…",
  resetPhotos: "Reset Photos…",
  stopUploading: "Stop Uploading",
  moreWays: "More ways to finish this job",
  notReady: "Not ready to upload",
  ok: "OK",
});

export const uploadSheetLabels = Object.freeze({
  albums: "Albums",
  newPhotos: "New photos",
  updatedPhotos: "Updated photos",
  newAlbum: "New album",
  alreadyHere: "Already here",
  newAlbums: "New albums",
  existingAlbums: "Existing albums",
  learnMore: "Learn More",
  forEveryone: "Album for everyone with access to this job",
  selling: "This job is selling, so any changes are immediately visible to customers.",
  upload: "Upload",
  uploadAsking: "Upload…",
  addToQueue: "Add to Queue",
  addToQueueAsking: "Add to Queue…",
  sellingQuestion: "Upload to a job customers can already see?",
  sellingBody: "A photo filed under the wrong name is shown to that customer straight away.",
});

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

// Every size the sheet shows: whole megabytes below 95 MB, so a small
// upload never reads as nothing; none at all stays "0 GB".
const sizeWords = (bytes: number) => (bytes === 0 ? gigabytesWords(0) : jobSizeWords(bytes));

export const uploadToWords = (provider: string) => `Upload to ${provider}…`;
export const uploadingFaceWords = (done: number, total: number) => `Uploading ${done} of ${total}`;
export const photosToFixFaceWords = (count: number) => plural(count, "1 Photo to Fix", `${count} Photos to Fix`);
export const uploadChangesWords = (count: number) => plural(count, "Upload 1 Change…", `Upload ${count} Changes…`);
export const thingsToSettleWords = (count: number) => plural(count, "1 thing to settle", `${count} things to settle`);
export const notReadyTitleWords = (job: string) => `${job} is not ready to upload`;
export const uploadAgainWords = (job: string) => `Upload ${job} Again…`;
export const uploadAgainLabel = "Upload Again…";
export const uploadSheetTitle = (job: string, provider: string) => `Upload ${job} to ${provider}?`;

export function uploadSummaryWords(toUpload: number, toUpdate: number, bytes: number): string {
  const parts: string[] = [];
  if (toUpload !== 0) parts.push(plural(toUpload, "1 photo to upload", `${toUpload} photos to upload`));
  if (toUpdate !== 0) parts.push(`${toUpdate} to update`);
  if (bytes !== 0) parts.push(sizeWords(bytes));
  return parts.join(" · ");
}

export const toDeleteInWords = (count: number, provider: string) =>
  plural(
    count,
    `1 photo to delete in ${provider}, then upload again to put it in its new album`,
    `${count} photos to delete in ${provider}, then upload again to put them in their new albums`,
  );
export const allElsewhereWords = (count: number) =>
  plural(count, "1 photo is in another album", `All ${count} photos are in another album`);
export const alreadyInWords = (count: number, provider: string) => `${count} already in ${provider}`;
export const takesUpWhatIsLeftWords = "Uploading again takes up what the last upload left.";
export const everythingAlreadyInWords = (provider: string) => `Everything is already in ${provider}.`;

export function schemeWords(fields: readonly string[]): string {
  if (fields.length === 0) return "One album";
  return `By ${fields.map((f) => f.toLowerCase()).join(" and ")}`;
}

export function albumStandingWords(here: number, photos: number, elsewhere: number): string {
  let said: string;
  if (here === photos && photos === 1) said = "1 photo already here";
  else if (here === photos) said = `All ${photos} photos already here`;
  else said = `${here} of ${plural(photos, "1 photo", `${photos} photos`)} already here`;
  return elsewhere > 0 ? `${said} · ${elsewhere} in another album` : said;
}

export const inAlbumWords = (album: string) => `In ${album}`;

export type TileState = wire.FrameState;
export const photoTileStates: Record<TileState, (name: string) => string> = {
  new: (name) => name,
  updated: (name) => `${name}, updated`,
  here: (name) => `${name}, already here`,
  elsewhere: (name) => `${name}, in another album`,
  "updated-elsewhere": (name) => `${name}, updated, in another album`,
};
export function photoTileStateWords(name: string, state: TileState): string {
  return photoTileStates[state](name);
}

// An album's line on the sheet: every photo elsewhere, how many are already
// in an existing album, or a new album.
export type AlbumCounts = Pick<wire.AlbumShown, "existing" | "photos" | "here" | "elsewhere">;
export function albumLineWords(album: AlbumCounts): string {
  if (album.photos > 0 && album.elsewhere >= album.photos) return allElsewhereWords(album.photos);
  if (album.existing) return albumStandingWords(album.here, album.photos, album.elsewhere);
  return uploadSheetLabels.newAlbum;
}

// A person's (or the group photos') note: the other album they are in, or
// that every photo is already here.
export function groupNoteWords(elsewhere: string | null, frames: readonly { state: string }[]): string | null {
  if (elsewhere) return inAlbumWords(elsewhere);
  if (frames.length > 0 && frames.every((f) => f.state === "here")) return uploadSheetLabels.alreadyHere;
  return null;
}

export const albumLimitWords = (provider: string) =>
  `${provider} discourages more than 300 individual photos in an album and says that they might not all show up to customers. Choose albums by group or teacher to stay under it.`;

export function rawsLeftOutWords(names: readonly string[]): string {
  if (names.length === 1) return `A raw photo is not uploaded: ${names[0]}. Export it as JPEG to include it.`;
  return `Raw photos are not uploaded: ${peopleWords(names)}. Export them as JPEG to include them.`;
}

export type Storage = wire.SheetStorage;

export const storageLabelWords = (provider: string) => `${provider} storage`;
export const storageWords = (storage: Pick<Storage, "used" | "allowed">, provider: string) =>
  `${sizeWords(storage.used)} of ${sizeWords(storage.allowed)} used on ${provider}`;

export type StorageBarWords = { lead: string; used: string; ahead: string | null; upload: string; free: string };

export function uploadStorageWords(storage: Storage, upload: number, ahead: number, fits: boolean): StorageBarWords {
  const g = sizeWords;
  const aheadWords = ahead > 0 ? `Ahead in the queue ${g(ahead)}` : null;
  const uploadWords = `This upload ${g(upload)}`;
  if (!fits)
    return {
      lead: `Needs ${g(upload)}, ${g(storage.free)} free`,
      used: `Used ${g(storage.used)} of ${g(storage.allowed)}`,
      ahead: aheadWords,
      upload: uploadWords,
      free: `Free ${g(storage.free)}`,
    };
  const h = Math.max(0, storage.free - ahead);
  const lead =
    ahead === 0 || upload > h
      ? `Uses ${g(upload)} of ${g(storage.free)} free`
      : `Uses ${g(upload)} of ${g(h)} free after the jobs ahead`;
  return {
    lead,
    used: `Used ${g(storage.used)}`,
    ahead: aheadWords,
    upload: uploadWords,
    free: `Free after ${g(Math.max(0, h - upload))}`,
  };
}

export const freeSpaceWords = (needed: number, free: number, provider: string) =>
  `Needs ${sizeWords(needed)}, and ${sizeWords(free)} is free. Make room in ${provider}, then upload again. Deleted albums use space until ${provider}'s trash is emptied.`;
export const willNotFitWords = freeSpaceWords;
export const aheadCrowdsWords = (ahead: number) =>
  `${sizeWords(ahead)} is queued ahead of this job, so it may not fit when its turn comes.`;
export const nothingToUploadWords = "There are no photos to upload yet.";
export const jobChangedWords = "This job changed while you were looking. Check it again before uploading.";
export const startsAfterWords = (count: number) =>
  plural(count, "Starts after 1 other job.", `Starts after ${count} other jobs.`);
export const checkingProviderWords = (provider: string) => `Checking ${provider} for existing albums and photos…`;
export const refreshFromWords = (provider: string) => `Refresh from ${provider}`;

export function albumForEveryoneWords(albums: readonly string[], provider: string): string {
  const list = albumListWords(albums);
  if (albums.length === 1)
    return `${list} is an album for everyone in ${provider}, so a person's photos there would be offered to every customer. Rename it in ${provider} or choose other albums.`;
  return `${list} are albums for everyone in ${provider}, so a person's photos there would be offered to every customer. Rename them in ${provider} or choose other albums.`;
}

export const uploadNotKept =
  "Zev could not save that, so nothing changed. Diagnostics has the info to send to the support team.";
export { uploadsPausedUntilSignIn } from "../words";

// ---- Not ready ----

export type SlotHolder = wire.SlotHolder;
export const slotHeldTable: Record<SlotHolder, string> = {
  "this-scan": "Zev is still scanning this job's photos. Upload once the scan is done.",
  "this-codes": "Zev is writing codes into this job's photos. Upload once that is done.",
  other: "Zev is busy with another job's photos. Upload once that is done.",
};
export const slotHeldWords = (holder: SlotHolder) => slotHeldTable[holder];

export type CodeReading = Pick<wire.CodeReadinessDto, "unresolved" | "notRead" | "stale">;
// A commit refusal as the sheet hears it: a whole one, with its detail, or
// only its word, as a survey that could not read the plan names it.
export type CommitRefusal = wire.CommitRefusal | wire.NotReadyRefusal;

// What the sentences need of the screen: the device noun, the provider, and
// how phones and photos are named.
// How the sheet names a phone (by its device id) and a photo (by its path).
export type Naming = { device: (id: string) => string; photo: (frame: string) => string };
export type Wording = { device: string; provider: string; naming: Naming };

const scanFirst = "Zev is still scanning this job's photos. Upload once the scan is done.";
const codesNotHere = (device: string) =>
  `This job's access codes are not on this ${device} yet. Download the job again while connected, then upload.`;

export const uploadRefusalTable: Record<wire.CommitRefusal["refusal"], (r: CommitRefusal, w: Wording) => string> = {
  "no-login": (_r, w) => `Sign in to ${w.provider} to upload.`,
  "no-folder": () => "This job has no photos yet. Choose the folder they were exported to, then upload.",
  "not-scanned": () => "Zev has not scanned this job's photos yet. Upload once the scan is done.",
  "a-scan-is-running": () => scanFirst,
  "no-names-for-this-job": (_r, w) =>
    `This job's names are not on this ${w.device}. Download the job again, then upload.`,
  "no-key": (_r, w) =>
    `This ${w.device} could not reach the key its names are kept under. The Diagnostics window has the detail.`,
  "nothing-recorded": (_r, w) =>
    `The cameras' logs for this job are not on this ${w.device} yet, so its photos cannot be matched.`,
  "codes-not-read": (r, w) => {
    // Without the reading, the codes are taken as not on this device.
    const codes = "codes" in r ? r.codes : null;
    if (!codes || codes.unresolved > 0) return codesNotHere(w.device);
    const count = codes.notRead + codes.stale;
    return `Zev has not read the access codes in ${plural(count, "1 photo", `${count} photos`)} yet. Scan the photos again, then upload.`;
  },
  "could-not-be-read": (_r, w) =>
    `This ${w.device} could not read this job's photos or logs. Close this and try again, and if it keeps happening, Diagnostics has the info to send to the support team.`,
  "not-calibrated": (r) =>
    `${"body" in r && r.body ? `Camera ${r.body}` : "A camera"} was calibrated against two phones, so this job's photos cannot be matched. Change one of those readings, then upload.`,
  "no-codes": (_r, w) => codesNotHere(w.device),
  "nothing-to-write-into": (_r, w) => `${w.provider} reads nothing off a photo, so this job cannot be uploaded.`,
  "without-a-code": (r, w) =>
    "without" in r
      ? withoutACodeWords(r.without, r.several, w.provider, "uploaded")
      : withoutACodeWords([], [], w.provider, "uploaded"),
  "not-jpeg": (r, w) => {
    const frames = ("frames" in r ? r.frames : []).map(w.naming.photo);
    return frames.length === 1
      ? `${frames[0]} is not a JPEG, so this job cannot be uploaded. Export the folder again as JPEGs, then upload.`
      : `${filesWords(frames)} are not JPEGs, so this job cannot be uploaded. Export the folder again as JPEGs, then upload.`;
  },
};

const faultWords =
  "Zev could not prepare this upload. Close this and try again, and if it keeps happening, Diagnostics has the info to send to the support team.";

// The back end names an unread plan's refusal by its word, a bare string on
// the wire; a word missing from the table is said as the fault.
const commitRefusalWord = (word: string): word is wire.CommitRefusal["refusal"] =>
  Object.hasOwn(uploadRefusalTable, word);

export function uploadRefusalWords(refusal: CommitRefusal, wording: Wording): string {
  return commitRefusalWord(refusal.refusal) ? uploadRefusalTable[refusal.refusal](refusal, wording) : faultWords;
}

export type NotReady = wire.NotReady;
type NotReadyCase<K extends NotReady["why"]> = Extract<NotReady, { why: K }>;
type NotReadySaid = (r: NotReady, w: Wording) => string;

export const notReadyTable: { [K in NotReady["why"]]: (r: NotReadyCase<K>, w: Wording) => string } = {
  "no-login": (_r, w) => `Sign in to ${w.provider} to upload.`,
  unread: (r, w) => uploadRefusalWords(r.refusal, w),
  "slot-held": (r) => slotHeldWords(r.by),
  blocked: (r, w) =>
    r.blockers
      .map((b: CommitBlocker) => commitBlockerWords(b, w.naming.device, w.naming.photo, w.provider, "uploaded"))
      .join(" "),
  "without-a-password": (r, w) => withoutACodeWords(r.without, r.several, w.provider, "uploaded"),
  "not-on-the-names": (r, w) => {
    const names = r.names;
    return `${peopleWords(names)} ${names.length === 1 ? "is" : "are"} not in this job's names on this ${w.device} yet. Update this job, then upload again.`;
  },
  unscanned: (r, w) => {
    const frames = r.frames.map(w.naming.photo);
    return `${peopleWords(frames)} ${frames.length === 1 ? "was" : "were"} not scanned. Scan the folder again, then upload again.`;
  },
  "login-refused": (_r, w) => `${w.provider} would not accept this login. Sign out and in again under Account.`,
  "signed-out": () => "Uploads are paused until you sign in.",
  installing: () => "Zev is installing an update and will reopen in a moment. Upload once it has.",
  waiting: () => "Uploads are paused for a moment. Close this and try again shortly.",
  unreachable: (_r, w) => `Zev could not reach ${w.provider} just now. Close this and try again.`,
  "download-again": (_r, w) => `This job changed in ${w.provider}. Download it again, then upload.`,
  "try-later": (_r, w) => `${w.provider} could not accept this job right now. Close this and try again later.`,
  changed: () => jobChangedWords,
  "not-kept": () => uploadNotKept,
  "album-for-everyone": (r, w) => albumForEveryoneWords(r.albums, w.provider),
  fault: () => faultWords,
};

export function notReadyWords(reason: NotReady, wording: Wording): string {
  // Each case's row reads that case; the type checker cannot pair a case with
  // its row through the union, so the row is read as taking any case.
  const said = notReadyTable[reason.why] as NotReadySaid;
  return said(reason, wording);
}

// Reasons a freed job slot can clear: the sheet surveys again once a scan
// or a write of codes lets go of the job.
export function clearedByFreedSlot(reason: NotReady): boolean {
  return reason.why === "slot-held" || (reason.why === "unread" && reason.refusal.refusal === "not-scanned");
}
