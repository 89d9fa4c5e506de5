// Strings for the photo details pane and the grid's accessible names:
// labels, orientations, match states, filing tallies, code notes and
// footnotes. The tests compare the match states against the back end's enum.

import { peopleWords } from "../words";
import { scanLabels } from "../scan/words";
import type { Photo } from "../job/view";
import type { FrameStatusDto } from "../ipc/bindings";

export const tappedNoPhotoWords = scanLabels.tappedNoPhoto;

export const inspectorLabels = Object.freeze({
  title: "Inspector",
  subject: "Name",
  job: "Job",
  nobodyPicked: "Choose a name to see their details.",
  taps: "Taps",
  lastTap: "Last tap",
  tapLog: "Tap log",
  nothingLogged: "Nothing logged for this person.",
  syncing: "Syncing…",
  couldNotRead: "could not read its names just now",
  onThis: "On this",
  movedOnTo: "The camera moved to",
  day: "Day",
  expected: "Expected",
  names: "Names",
  updated: "Updated",
  logs: "Cameras' logs",
  active: "Active",
  past: "Past",
  photo: "Photo",
  photos: "Photos",
  noPhotoPicked: "Choose a photo on a card, or in the calibration section, to see its details.",
  folder: "Folder",
  cameras: "Cameras",
  clocks: "Clocks",
  camera: "Camera",
  camerasClock: "Camera's clock",
  corrected: "Corrected",
  screenShowed: "Screen showed",
  tap: "Tap",
  phone: "Phone",
  orientation: "Orientation",
  size: "Size",
  assignedTo: "Assigned to",
  showCalibration: "Show calibration",
  hidden: "Hidden",
  showHidden: "Show…",
  showHiddenName: "Show hidden photos",
  chooseFolder: "Choose Folder…",
  changeFolder: "Add Folder…",
  rescan: "Re-scan",
  pause: "Pause",
  resume: "Continue",
  cancel: "Cancel",
  noFolderYet: "None yet",
  nothingToCalibrate: "Nothing to calibrate until there are photos",
  clocksAfterScan: "Looked for once the photos are scanned",
  scanningMatchedLater: "Scanning the folder… matched once the clocks are calibrated",
  allCalibrated: "All calibrated",
  calibrationPhoto: "Calibration photo",
  clockTag: "Clock",
  notCorrected: "Not corrected: this camera has no calibration for this day",
  notNeeded: "Not needed",
  filedBy: "Filed by",
  theCodeInThePhoto: "The access code in the photo",
  codeChose: "Too close to a tap to tell by time",
  tapCouldNotTell: "Too close to a tap to tell",
  itsTap: "Its tap",
  itsCode: "Its access code",
  dismissScreen: "Dismiss Screen…",
  filed: "Filed",
  clocksNotNeeded: "Not needed: filed by access code",
  assignedUnnamed: "Assigned to somebody this list does not name",
  notScannedYet: "Not scanned yet",
  noPassesYet: "No calibration pass in the cameras' logs yet",
  onePhotoPins:
    "One photo pins the clock to within a second, because the screen shows whole seconds. Photos of the same screen a moment apart narrow it.",
});

export function orientationWords(orientation: number): string {
  switch (orientation) {
    case 2:
    case 4:
      return "Landscape (mirrored)";
    case 5:
    case 7:
      return "Portrait (mirrored)";
    case 6:
    case 8:
      return "Portrait";
    default:
      return "Landscape";
  }
}
export const orientationIsTurned = (orientation: number) => orientation >= 5 && orientation <= 8;

export const matchStates = [
  "assigned",
  "boundary",
  "tagged",
  "undecided",
  "tag-disagrees",
  "unknown-tag",
  "before-first-tap",
  "uncalibrated",
  "voided-subject",
  "unresolved-subject",
  "missing-taps",
  "calibration-frame",
  "awaiting-phone-log",
] as const satisfies readonly FrameStatusDto[];
export type MatchState = FrameStatusDto;

export const matchStateWords: Readonly<Record<MatchState, string>> = Object.freeze({
  assigned: "Not matched",
  boundary: "Not matched",
  tagged: "Not matched",
  undecided: "Not matched: too close to a tap to tell",
  "tag-disagrees": "Not matched: its tap and its access code disagree",
  "unknown-tag": "Not matched: no one on this job has its access code",
  "before-first-tap": "Not matched: taken before the first tap",
  uncalibrated: "Not matched until this camera's clock is calibrated",
  "voided-subject": "Not matched: its tap was undone",
  "unresolved-subject": "Not matched: its tap has conflicting edits",
  "missing-taps": "Not matched: some taps have not arrived yet",
  "calibration-frame": "Calibration photo",
  "awaiting-phone-log": "Not matched: the log of the phone this camera photographed has not arrived",
});

export function unassignedWords(state: MatchState | null, nameRemoved: boolean): string {
  if (nameRemoved) return "Name removed";
  if (state === null) return "Not matched yet";
  return matchStateWords[state];
}

export type FiledCounts = { byTap: number; byCode: number; byHand: number };

// Counts filed photos by source: moved = by hand, tagged = by code, else by
// tap. Calibration frames and photos with no subject are not counted.
export function filedCounts(photos: readonly Photo[]): FiledCounts {
  const counts = { byTap: 0, byCode: 0, byHand: 0 };
  for (const p of photos) {
    if (p.status === "calibration-frame" || p.subjects.length === 0) continue;
    if (p.moved) counts.byHand++;
    else if (p.status === "tagged") counts.byCode++;
    else counts.byTap++;
  }
  return counts;
}

export const movedByHandWords = (n: number) => (n === 1 ? "1 moved by hand" : `${n} moved by hand`);
export const groupPhotosCountWords = (n: number) => (n === 1 ? "1 group photo" : `${n} group photos`);
export const notMatchedWords = (n: number) => (n === 1 ? "1 not matched" : `${n} not matched`);

export function filedWords(filed: FiledCounts, notMatched: number, groupPhotos: number): string | null {
  const parts: string[] = [];
  if (filed.byTap) parts.push(`${filed.byTap} by tap`);
  if (filed.byCode) parts.push(`${filed.byCode} by access code`);
  if (filed.byHand) parts.push(movedByHandWords(filed.byHand));
  if (groupPhotos) parts.push(groupPhotosCountWords(groupPhotos));
  if (notMatched) parts.push(notMatchedWords(notMatched));
  return parts.length ? parts.join(" · ") : null;
}

export function photoWhoseWords(
  names: readonly string[],
  groupPhoto: boolean,
  locales?: string | string[],
): string | null {
  if (groupPhoto) return "Group photo";
  if (names.length === 0) return null;
  return peopleWords(names, locales);
}

export const subjectPhotoWords = (n: number) => (n === 1 ? "One photo" : `${n} photos`);
export const showAllWords = (n: number) => `Show all ${n} photos`;
export const notMatchedRowWords = (n: number) => (n === 1 ? "Not matched, 1 photo" : `Not matched, ${n} photos`);
export const photoTileWords = (fileName: string, time: string) => `${fileName}, ${time}`;
export const calibrationPhotoWords = (fileName: string) => `${fileName}, calibration photo`;
export const screenPhotoWords = (fileName: string) => `${fileName}, a photograph of a phone's screen`;
export const sizeWords = (width: number, height: number) => `${width} \u00d7 ${height}`;
export const cameraWithSerialWords = (camera: string, serial: string) => `${camera} (${serial})`;
export const showCalibrationForWords = (camera: string) => `Show calibration for the ${camera}`;
export const photosScannedWords = (photos: string, when: string) => `${photos} · scanned ${when}`;
export const spanWords = (first: string, last: string) => (first === last ? first : `${first} to ${last}`);
export const onPhoneWords = (phone: string) => `on ${phone}`;
export const onDayWords = (day: string) => `on ${day}`;

export const unknownCodesWords = (n: number) =>
  n === 1
    ? "1 photo has an access code no one on this job has. Download the job again for names added since."
    : `${n} photos have an access code no one on this job has. Download the job again for names added since.`;
export const codesNotReadWords = (n: number) =>
  n === 1
    ? "1 photo's access code is not read yet. Scan the photos again to read it."
    : `${n} photos' access codes are not read yet. Scan the photos again to read them.`;
export const unreadableCodesWords = (n: number) =>
  n === 1
    ? "1 photo's access code could not be read, so it waits for a name."
    : `${n} photos' access codes could not be read, so each waits for a name.`;
export const checkingWords = (n: number) => (n === 1 ? "Checking 1 photo…" : `Checking ${n} photos…`);

export const noKeyWords = (device: string) =>
  `This ${device} could not reach the key its names are kept under. The Diagnostics window has the detail.`;
export const codesNotHereWords = (device: string) =>
  `This job's access codes are not on this ${device} yet. Download the job again while connected.`;

export const previewsFootnote = (device: string) =>
  `Zev keeps small previews of the photos on this ${device} so the job opens quickly. They are removed when the job is finished.`;
export const correctedFootnote = (passTime: string) =>
  `The corrected instant is the camera's clock moved by the offset read at the ${passTime} pass. It is what the photo is matched on.`;
export const provenanceWords = (device: string) =>
  `Access codes are read as the photos carry them. An access code Zev wrote on another ${device}, or before this job was last finished, reads as the camera's own.`;
