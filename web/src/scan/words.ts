// The sentences of a job's folders and their scans: the scan band's labels
// and counts, what a scan, a choice or drop of a folder, a pause and a cancel
// came to, the cancel question, the drop target and the Photo Folders
// sheet. Each outcome table is keyed by the back end's wire word; a word
// with no row is a fault of the page, caught by the tests.

import { countWords, folderName, quotedFolder, type Said } from "../words";
import type * as wire from "../ipc/bindings";

export type Mark = "fault" | "notice";

const said = (text: string, mark: Mark): Said => ({ text, fault: mark === "fault" });

// ---- The scan band ----

export const scanLabels = Object.freeze({
  noPhotosYet: "No photos yet",
  chooseFolderHint:
    "Choose the folders this job's photos were exported to, or drop them on this window. Zev reads them where they are. Nothing is moved or copied.",
  chooseFolder: "Choose Folder…",
  notScannedYet: "Not scanned yet",
  scan: "Scan",
  scanning: "Scanning photos…",
  scanningShort: "Scanning…",
  paused: "Paused",
  pause: "Pause",
  resume: "Continue",
  cancel: "Cancel",
  cancelScan: "Cancel Scan",
  keepScanning: "Keep Scanning",
  cancelQuestion: "Cancel scanning this folder?",
  cameras: "Cameras",
  tappedNoPhoto: "Tapped, no photo matched yet",
});

export type BandKind = "no-folder" | "rest" | "bound" | "scanning" | "paused";

// What the scan runner keeps of a job's scan for the band.
export type BandState = {
  kind: BandKind;
  done: number;
  of: number | null;
  bodies: readonly unknown[];
};

export type BandWords = { lead: string; count: string | null };

export function scanCountWords(done: number, of: number): string {
  return `${done} of ${of}`;
}

export function pausedCountWords(done: number, of: number | null): string {
  if (of === null) return done === 1 ? "· 1 photo read" : `· ${done} photos read`;
  return of === 1 ? `· ${done} of ${of} photo` : `· ${done} of ${of} photos`;
}

export function scanBandWords(band: BandState): BandWords | null {
  if (band.kind === "scanning")
    return { lead: scanLabels.scanning, count: band.of === null ? null : scanCountWords(band.done, band.of) };
  if (band.kind === "paused") return { lead: scanLabels.paused, count: pausedCountWords(band.done, band.of) };
  return null;
}

export function camerasDetailWords(cameras: number, stillToScan: number | null): string {
  const lead = countWords(cameras, "camera", "cameras");
  return stillToScan === null ? lead : `${lead} · ${stillToScan} still to scan`;
}

export function scanDetailWords(band: BandState): string | null {
  if (band.kind === "scanning") return band.bodies.length === 0 ? null : camerasDetailWords(band.bodies.length, null);
  // More read than were counted (files added meanwhile) leaves none still to scan.
  if (band.kind === "paused")
    return camerasDetailWords(band.bodies.length, band.of === null ? null : Math.max(0, band.of - band.done));
  return null;
}

// The line of a bound folder not read yet; `path` none or naming no folder
// says it without the name.
export function boundWords(path: string | null, seps?: string): string {
  const name = path === null ? "" : folderName(path, seps);
  if (name === "") return "The photos have not been read yet. Nothing is moved or copied.";
  return `The photos in ${quotedFolder(name)} have not been read yet. Nothing is moved or copied.`;
}

// ---- What a scan came to ----

export const scanRefusals = [
  "no-login",
  "no-folder",
  "folder-not-there",
  "a-scan-is-running",
  "could-not-be-kept",
] as const satisfies readonly wire.ScanRefusal[];
export type ScanRefusalWord = (typeof scanRefusals)[number];
export type ScanRefusal = wire.ScanRefused;

export type Scanned = wire.Scanned;

const couldNotGoBack = (device: string) =>
  `This ${device} could not return the job to its last finished scan, so it stays paused. The Diagnostics window has the detail.`;
const canceledWords = "Scan canceled. This job has no folder now.";
const canceledAndKeptWords = "Scan canceled. This job keeps its photos.";

export function scanRefusalWords(refusal: ScanRefusal, device: string): Said {
  switch (refusal.refusal) {
    case "no-login":
      return said("Nobody is signed in.", "fault");
    case "no-folder":
      return said("This job has no folder to scan yet.", "fault");
    case "folder-not-there":
      return said(
        "The folder is not where it was. What was scanned is kept; put the drive back and continue.",
        "fault",
      );
    case "a-scan-is-running":
      return said(`Another job's photos are being scanned. One scan at a time on this ${device}.`, "fault");
    case "could-not-be-kept":
      return said(
        `This ${device} could not keep what it read: ${refusal.why ?? ""}. The Diagnostics window has the detail.`,
        "fault",
      );
  }
}

export function scanOutcomeWords(scanned: Scanned, device: string): Said | null {
  switch (scanned.outcome) {
    case "finished": {
      const photos = countWords(scanned.detail.photos, "photo", "photos");
      const n = scanned.detail.bodies.length;
      return said(`Scanned ${photos} from ${countWords(n, "camera", "cameras")}.`, "notice");
    }
    case "paused":
      return null;
    case "canceled":
      return said(canceledWords, "notice");
    case "canceled-and-kept":
      return said(canceledAndKeptWords, "notice");
    case "could-not-go-back":
      return said(couldNotGoBack(device), "fault");
    case "refused":
      return scanRefusalWords(scanned.detail, device);
  }
}

// ---- Choosing or dropping a folder ----

export const bindRefusals = [
  "no-login",
  "several-dropped",
  "not-a-folder",
  "could-not-be-read",
  "a-scan-is-running",
  "photos-still-carry-codes",
  "an-upload-is-in-progress",
  "the-upload-record-will-not-read",
  "the-upload-left-work",
  "bound-to-another-job",
  "no-names-for-this-job",
  "could-not-be-kept",
  "not-a-photo-folder",
] as const satisfies readonly wire.BindRefusal["refusal"][];
export type BindRefusalWord = (typeof bindRefusals)[number];
export type BindRefusal = wire.BindRefusal;

export type Bound = wire.Bound;
export type Chosen = wire.Chosen;

const uploadRecordUnread =
  "This job's upload record could not be read. Diagnostics has the info to send to the support team.";
const stillUploading = "This job is still uploading. Try again once it is done.";

// Nothing for "the-upload-left-work": the upload-left question is asked instead.
export function bindWords(refusal: BindRefusal, device: string): Said | null {
  const fault = (text: string) => said(text, "fault");
  switch (refusal.refusal) {
    case "no-login":
      return fault("Nobody is signed in.");
    case "several-dropped":
      return fault("Drop the folders the photos were exported to.");
    case "not-a-folder":
      return fault("That is not a folder. Drop the folder the photos were exported to.");
    case "could-not-be-read":
      return fault("That folder could not be read.");
    case "a-scan-is-running":
      return fault("This job's photos are being scanned. Pause or cancel the scan before changing its folder.");
    case "photos-still-carry-codes":
      return fault("The photos in this folder still carry access codes. Reset them before changing the folder.");
    case "an-upload-is-in-progress":
      return fault(stillUploading);
    case "the-upload-record-will-not-read":
      return fault(uploadRecordUnread);
    case "the-upload-left-work":
      return null;
    case "bound-to-another-job":
      return fault("Another job already uses that folder or an overlapping folder.");
    case "no-names-for-this-job":
      return fault(
        `This job's names are not on this ${device} yet, so there is nobody to match photos to. Download the job first.`,
      );
    case "could-not-be-kept":
      return fault(
        `This ${device} could not keep the folder: ${refusal.detail.why}. The Diagnostics window has the detail.`,
      );
    case "not-a-photo-folder":
      return fault("That is the whole disk or a system folder. Drop the folder the photos were exported to.");
  }
}

export function chosenWords(chosen: Chosen, device: string): Said | null {
  return chosen.outcome === "refused" ? bindWords(chosen.detail, device) : null;
}

// ---- Pausing and cancelling ----

export const pauseOutcomes = ["asked", "not-scanning", "another-jobs"] as const satisfies readonly wire.PausedOutcome[];
export type Paused = wire.Paused;

const nothingScanning = "Nothing is being scanned.";
const anotherJobs = "The scan running is another job's.";

export function pauseWords(paused: Paused): Said | null {
  switch (paused.outcome) {
    case "asked":
      return null;
    case "not-scanning":
      return said(nothingScanning, "notice");
    case "another-jobs":
      return said(anotherJobs, "notice");
  }
}

export const cancelOutcomes = [
  "asked",
  "canceled",
  "canceled-and-kept",
  "not-scanning",
  "another-jobs",
  "photos-still-carry-codes",
  "an-upload-is-in-progress",
  "the-upload-record-will-not-read",
  "the-upload-left-work",
  "unchanged",
  "only-continues",
  "could-not-go-back",
  "could-not-be-removed",
] as const satisfies readonly wire.Canceling["outcome"][];
export type CancelOutcome = (typeof cancelOutcomes)[number];
export type Canceling = wire.Canceling;

// Nothing for "asked" and "the-upload-left-work" (the upload-left question
// is asked instead).
export function cancelWords(canceling: Canceling, device: string): Said | null {
  switch (canceling.outcome) {
    case "asked":
    case "the-upload-left-work":
      return null;
    case "canceled":
      return said(canceledWords, "notice");
    case "canceled-and-kept":
      return said(canceledAndKeptWords, "notice");
    case "not-scanning":
      return said(nothingScanning, "notice");
    case "another-jobs":
      return said(anotherJobs, "notice");
    case "photos-still-carry-codes":
      return said("The photos in this folder still carry access codes. Reset them before canceling.", "fault");
    case "an-upload-is-in-progress":
      return said(stillUploading, "fault");
    case "the-upload-record-will-not-read":
      return said(uploadRecordUnread, "fault");
    case "unchanged":
      return said("That job is unchanged. Try again.", "fault");
    case "only-continues":
      return said("This scan cannot be canceled. Continue it to finish.", "fault");
    case "could-not-go-back":
      return said(couldNotGoBack(device), "fault");
    case "could-not-be-removed":
      return said(
        `This ${device} could not remove what the scan had read, so it stays paused. The Diagnostics window has the detail.`,
        "fault",
      );
  }
}

// The body of the cancel question.
export function cancelScanWords(scannedSoFar: number, hasLastFinished: boolean, foldersAddedSince: number): string {
  const untouched = " The photos themselves are not touched.";
  if (hasLastFinished) {
    const added =
      foldersAddedSince === 0
        ? ""
        : foldersAddedSince === 1
          ? " The folder added since then comes off the job."
          : ` The ${foldersAddedSince} folders added since then come off the job.`;
    return `The job goes back to its last finished scan, with its photos and work kept.${added}${untouched}`;
  }
  const lead = scannedSoFar === 1 ? "The 1 photo scanned so far is" : `The ${scannedSoFar} photos scanned so far are`;
  return `${lead} thrown away and the job goes back to having no folder.${untouched}`;
}

// ---- The drop target ----

export const dropWords = Object.freeze({
  lead: (folder: string) => `Drop to use ${quotedFolder(folder)} for this job`,
  oneFolder: "Drop a folder",
  hint: "Photos stay in the folder. Nothing is moved or copied.",
});

// ---- The Photo Folders sheet ----

export const folderWords = Object.freeze({
  manage: "Folders…",
  title: "Photo Folders",
  hint: "Photos from these folders appear together in this job.",
  copies: "Identical copies appear once. Writing codes updates every copy in these folders.",
  attached: "Folders",
  changedGroup: "Changed Photos",
  unavailable: "Unavailable. Reconnect the drive to use this folder.",
  open: (fileManager: string) => `Open in ${fileManager}`,
  add: "Add Folder…",
  remove: "Remove Folder",
  done: "Done",
  removeQuestion: "Remove this folder from the job?",
  removeHint:
    "The folder and its files stay untouched. Photos with no other attached copy leave the job. Zev keeps their history so adding the folder again can reconnect your work.",
  removeWork: (files: number, written: number): string => {
    const parts: string[] = [];
    if (files > 0)
      parts.push(
        files === 1
          ? "Zev stops writing codes to and uploading from its 1 file."
          : `Zev stops writing codes to and uploading from its ${files} files.`,
      );
    if (written > 0)
      parts.push(
        written === 1
          ? "Reset cannot reach the 1 file Zev wrote codes to here until you add the folder again."
          : `Reset cannot reach the ${written} files Zev wrote codes to here until you add the folder again.`,
      );
    return parts.join(" ");
  },
  changed: "This copy changed outside Zev. It stays on hold until you review it.",
  changedPhoto: "Changed photo awaiting review",
  reviewNew: "Review as New Photo",
  keepHold:
    "Leave it on hold by closing this sheet. Reviewing it as new puts it under Not matched, ready for you to choose its name.",
});
