// The sentences of camera-clock calibration: the panel's labels and the
// readings of a pass, the wording of a camera's offset and what it would do,
// the phones' names, and the sentence for every outcome and refusal of the
// calibration commands. Each outcome table is keyed by the back end's wire
// word; a word with no row is a fault of the page, caught by the tests.

import { countWords, durationWords, isNoDuration, photoNamesWords, signedSecondsWords, type Said } from "../words";
import type * as wire from "../ipc/bindings";

const fault = (text: string): Said => ({ text, fault: true });
const notice = (text: string): Said => ({ text, fault: false });

// A photo's file name: the last part of its id (ids always separate by "/").
export function photoFileName(id: string): string {
  const cut = id.lastIndexOf("/");
  return cut < 0 ? id : id.slice(cut + 1);
}

// ---- Labels ----

export const calibrationLabels = Object.freeze({
  title: "Clock calibration",
  hint: "Calibrated per camera per day",
  change: "Change…",
  pick: "Pick the Photos…",
  tryThis: "Try This Photo…",
  readByEye: "Read the Time…",
  reading: "Reading the code…",
  pickTitle: "Choose the calibration photos",
  readTitle: "Read the time off the screen",
  useThese: "Use These Photos",
  useThisTime: "Use This Time",
  skip: "Skip",
  wholeDay: "Show the whole day",
  pickAnother: "Pick a different photo",
  shownTime: "Time shown on the screen",
  file: "File",
  camerasClock: "Camera's clock",
  whosePhone: "Whose phone is in the picture",
  unnamedPhoneOption: "A phone not named in this job",
  noPhotoFound: "No photo of the screen found",
  notCalibratedToday: "Not calibrated for this day",
  namedNotRead: "Screen photo named, no reading yet",
});

export const calibrationSheetLabels = Object.freeze({
  typed: "typed by eye",
  lookingForPhotos: "Looking for photos near the pass…",
  noneNearThePass: "This camera took no photos near the pass. Show the whole day to look further.",
  noneAllDay: "This camera took no photos on this day.",
  photosFromThisCamera: "Photos from this camera",
  nearThePass: "Show only photos near the pass",
  cannotRead: "It's the screen, but I can't read it",
});

export const dismissLabels = Object.freeze({
  body: "Dismiss it only if that phone tapped nothing for this job. The photos it holds back are then filed by their access codes.",
  answer: "Dismiss Screen",
});

// Shared with the inspector's photo tab.
export const dismissScreenLabel = "Dismiss Screen…";

export function calibrationPhotoWords(file: string): string {
  return `${file}, calibration photo`;
}

export function screenPhotoWords(file: string): string {
  return `${file}, a photograph of a phone's screen`;
}

export function onDayWords(day: string): string {
  return `on ${day}`;
}

// ---- A camera's offset ----

// Negative: the camera's clock runs ahead of the phone's.
export function cameraRunsWords(offsetMs: number): string {
  if (isNoDuration(offsetMs)) return "Camera's clock agrees with the screen";
  return `Camera ${durationWords(offsetMs)} ${offsetMs < 0 ? "fast" : "slow"}`;
}

function lowerFirst(text: string): string {
  return text.charAt(0).toLowerCase() + text.slice(1);
}

export function offsetAppliedWords(offsetMs: number): string {
  return `after ${signedSecondsWords(offsetMs)}`;
}

export function wouldMoveWords(offsetMs: number): { runs: string; consequence: string } {
  const runs = cameraRunsWords(offsetMs);
  if (isNoDuration(offsetMs)) return { runs, consequence: "nothing from this camera on this day would be moved." };
  const way = offsetMs < 0 ? "earlier" : "later";
  return {
    runs,
    consequence: `every photo from this camera on this day would be moved ${durationWords(offsetMs)} ${way}.`,
  };
}

// ---- A pass and its rows ----

export type LeadAndBasis = { lead: string; basis: string };

export function agreementWords(photos: number, windowMs: number): string {
  const within = durationWords(windowMs);
  return photos <= 1 ? `1 photo · within ${within}` : `${photos} photos agree within ${within}`;
}

export const secondUndecodedWords = "a second photo did not read";

// `from` and `to` are times already formatted.
export function lookedAtWords(count: number, from: string, to: string): string {
  if (count === 0) return `This camera took no photos between ${from} and ${to}.`;
  if (count === 1) return `Looked at the one photo this camera took between ${from} and ${to}. It shows no code.`;
  return `Looked at the ${count} photos this camera took between ${from} and ${to}. None shows a code.`;
}

export function cannotMatchWords(count: number): string {
  return `${countWords(count, "photo", "photos")} from this camera cannot be matched until it is. If the screen was photographed without a pass being marked, pick that photo.`;
}

export function noPassWords(day: string): string {
  return `No calibration pass was made on this phone on ${day}`;
}

export function passNoteWords(cameras: number): string {
  return `Calibration pass · ${countWords(cameras, "camera", "cameras")}`;
}

export function passesWords(passes: number, days: number): string {
  return `${countWords(passes, "pass", "passes")} on ${countWords(days, "day", "days")}`;
}

export function allCalibratedWords(cameras: number, days: number): string {
  return `${countWords(cameras, "camera", "cameras")} on ${countWords(days, "day", "days")}, all calibrated`;
}

export function needLookWords(count: number): string {
  return count === 1 ? "1 reading needs a look" : `${count} readings need a look`;
}

export function pickLedeWords(camera: string, body: string, time: string, phone: string): string {
  return `${camera} · ${body}, around the ${time} pass on ${phone}. Choose every photo that shows the phone's screen. Zev will try harder to read the code in each new one, and a photo you un-choose is set aside.`;
}

export function photosBetweenWords(from: string, to: string): string {
  return `Photos from this camera between ${from} and ${to}`;
}

export function readLedeWords(photo: string): string {
  return `The code in ${photo} could not be read. If the clock on the phone's screen is legible, type what it shows.`;
}

export function namedNotReadWords(count: number): string {
  const named = count === 1 ? "1 photo of the screen is" : `${count} photos of the screen are`;
  return `${named} named and none could be read. Read the time off the screen, or choose different photos.`;
}

export function namedScreenWords(photo: string): string {
  return `${photo}, screen photo, no reading`;
}

export function contradictedWords(count: number): LeadAndBasis {
  return {
    lead: "The photos of the screen disagree",
    basis: `${count} photos of the screen were read, and their readings cannot ${count > 2 ? "all" : "both"} be right. Choose the one to trust.`,
  };
}

export const nothingShotNearbyWords: LeadAndBasis = Object.freeze({
  lead: "No photos near this pass",
  basis:
    "This camera took nothing around the time of the pass. If the screen was photographed at another time, pick that photo.",
});

const foreignLead = "A screen of a phone whose log has not arrived";

export const foreignCodeWords: LeadAndBasis = Object.freeze({
  lead: foreignLead,
  basis:
    "This camera's photos are not filed by their access codes alone until that log arrives. Dismiss it only if that phone tapped nothing for this job.",
});

export const foreignDismissedWords: LeadAndBasis = Object.freeze({
  lead: foreignLead,
  basis: "Dismissed, so this camera's photos are filed by their access codes.",
});

export const filedByCodeRowWords: LeadAndBasis = Object.freeze({
  lead: "Filed by access code",
  basis: "Its photos are filed by their access codes. A reading would check them against the taps.",
});

export function twoPhonesWords(camera: string): string {
  return `The ${camera} was photographed against two different phones' screens, so its clock cannot be calibrated until one of those readings is changed.`;
}

export function bodyReadWords(count: number): string {
  return count === 1 ? "1 photo read" : `${count} photos read`;
}

export function waitingOnClockWords(count: number, camera: string): string {
  return count === 1
    ? `1 photo from the ${camera} is not matched until its clock is calibrated.`
    : `${count} photos from the ${camera} are not matched until its clock is calibrated.`;
}

export function waitingOnLogWords(count: number, camera: string): string {
  return count === 1
    ? `1 photo from the ${camera} waits for the log of a phone it photographed.`
    : `${count} photos from the ${camera} wait for the log of a phone it photographed.`;
}

export function heldScreenWords(photo: string): string {
  return `Show screen photo ${photo}`;
}

// The found reading of a pass as the panel draws it.
export function foundReadingWords(
  found: Pick<wire.BodyFound, "photos" | "offsetMs" | "windowMs" | "typed" | "secondUndecoded">,
): { signed: string; runs: string; basis: string } {
  const basis = [agreementWords(found.photos.length, found.windowMs)];
  if (found.secondUndecoded !== null) basis.push(secondUndecodedWords);
  if (found.typed) basis.push(calibrationSheetLabels.typed);
  return {
    signed: signedSecondsWords(found.offsetMs),
    runs: cameraRunsWords(found.offsetMs),
    basis: basis.join(" · "),
  };
}

// ---- Phones ----

export function phoneWords(person: string | null): string {
  return person === null ? "a phone" : `${person}'s phone`;
}

// "(…" and the last six characters of the device's identifier.
export function deviceShortForm(device: string): string {
  return `(\u2026${device.slice(-6)})`;
}

export function unnamedPhoneWords(device: string): string {
  return `${calibrationLabels.unnamedPhoneOption} ${deviceShortForm(device)}`;
}

export type PhoneChoice = { device: string; label: string };

// One choice per device in first-seen order; labels that would be the same
// for two devices each get the device's short form.
export function phoneChoices(passPhones: readonly { device: string; phone: string | null }[]): PhoneChoice[] {
  const choices: PhoneChoice[] = [];
  const seen = new Set<string>();
  for (const p of passPhones) {
    if (seen.has(p.device)) continue;
    seen.add(p.device);
    choices.push({ device: p.device, label: p.phone === null ? unnamedPhoneWords(p.device) : phoneWords(p.phone) });
  }
  return phonesApart(choices);
}

export function phonesApart(choices: readonly PhoneChoice[]): PhoneChoice[] {
  const uses = new Map<string, number>();
  for (const c of choices) uses.set(c.label, (uses.get(c.label) ?? 0) + 1);
  return choices.map((c) =>
    (uses.get(c.label) ?? 0) > 1 ? { device: c.device, label: `${c.label} ${deviceShortForm(c.device)}` } : c,
  );
}

// ---- Dismissing a foreign screen ----

export const dismissedUnreadWords: Said = Object.freeze(
  fault("Screen dismissed. The photos it held back show once this page reads them again."),
);

export const dismissFailedWords: Said = Object.freeze(fault("The screen was not dismissed. Try again."));

export function dismissQuestionWords(camera: string, time: string | null): string {
  return time === null
    ? `Dismiss the screen the ${camera} photographed?`
    : `Dismiss the screen the ${camera} photographed at ${time}?`;
}

export function screenPhotographedWords(time: string): string {
  return `Photographed at ${time}`;
}

// ---- Outcomes and refusals of the calibration commands ----

export const inputRefusals = [
  "no-login",
  "no-folder",
  "no-such-photo",
  "could-not-be-read",
  "could-not-be-kept",
  "a-scan-is-running",
  "zone-unknown",
  "not-a-time",
  "not-a-phone-on-this-job",
] as const;
export type InputRefusalWord = (typeof inputRefusals)[number];
export type InputRefusal = { refusal: InputRefusalWord; why?: string };

export function inputRefusalWords(refusal: InputRefusal, device: string): Said {
  switch (refusal.refusal) {
    case "no-login":
      return fault("Nobody is signed in.");
    case "no-folder":
      return fault("This job has no folder.");
    case "no-such-photo":
      return fault("That photo is not in the folder any more.");
    case "could-not-be-read":
      return fault("That photo could not be read.");
    case "could-not-be-kept":
      return fault(`This ${device} could not keep that: ${refusal.why ?? ""}. The Diagnostics window has the detail.`);
    case "a-scan-is-running":
      return fault("This job's photos are being scanned. Wait for the scan, or pause it.");
    case "zone-unknown":
      return fault("That phone's time zone is not known, so a typed time cannot be placed on its clock.");
    case "not-a-time":
      return fault("That is not a time. Type it as hours, minutes and seconds.");
    case "not-a-phone-on-this-job":
      return fault("That phone is not on this job.");
  }
}

export const triedOutcomes = ["decoded", "still-undecoded", "refused"] as const;
export type Tried = wire.Tried;

export function triedWords(tried: Tried, photo: string, device: string): Said {
  switch (tried.outcome) {
    case "decoded":
      return tried.detail.offsetMs === null
        ? notice(`${photo} read: a screen of a phone whose log has not arrived.`)
        : notice(`${photo} read: ${lowerFirst(cameraRunsWords(tried.detail.offsetMs))}.`);
    case "still-undecoded":
      return notice(`${photo} would not read; type the time off the screen.`);
    case "refused":
      return inputRefusalWords(tried.detail, device);
  }
}

export const readByEyeOutcomes = ["kept", "refused"] as const;
export type ReadByEye = wire.ReadByEye;

export function readByEyeWords(read: ReadByEye, photo: string, device: string): Said {
  if (read.outcome === "kept") return notice(`${photo} kept: ${lowerFirst(cameraRunsWords(read.detail.offsetMs))}.`);
  return inputRefusalWords(read.detail, device);
}

export const designatedOutcomes = ["kept", "refused"] as const;
export type Designated = wire.Designated;

export function designatedWords(designated: Designated, photo: string, device: string): Said {
  if (designated.outcome === "kept") return notice(`${photo} kept as a photo of the screen.`);
  return inputRefusalWords(designated.detail, device);
}

export const dismissedOutcomes = ["kept", "holds-nothing", "refused"] as const;
export type ScreenDismissed = wire.ScreenDismissed;

export function dismissedWords(dismissed: ScreenDismissed, device: string): Said {
  switch (dismissed.outcome) {
    case "kept":
      return notice("Screen dismissed. The photos it held back are filed by their access codes.");
    case "holds-nothing":
      return notice("That screen holds back no photos now, so nothing changed.");
    case "refused":
      return inputRefusalWords(dismissed.detail, device);
  }
}

export const chosenOutcomes = ["decoded", "designated", "excluded", "refused"] as const;
export type ChosenPhoto = wire.ChosenPhoto;
export type ChosenPhotoDto = wire.ChosenPhotoDto;

export const setOutcomes = ["set", "refused"] as const;
export type SetCalibrationPhotos = wire.SetCalibrationPhotos;

// `name` turns a photo id into the name the sentence shows.
export function setPhotosWords(set: SetCalibrationPhotos, name: (photo: string) => string, device: string): Said {
  if (set.outcome === "refused") return inputRefusalWords(set.detail, device);
  const read: string[] = [];
  const kept: string[] = [];
  const aside: string[] = [];
  let refused: InputRefusal | null = null;
  for (const chosen of set.detail.outcomes) {
    switch (chosen.outcome.outcome) {
      case "decoded":
        read.push(name(chosen.photo));
        break;
      case "designated":
        kept.push(name(chosen.photo));
        break;
      case "excluded":
        aside.push(name(chosen.photo));
        break;
      case "refused":
        refused ??= chosen.outcome.detail;
        break;
    }
  }
  const list = (names: string[]) => photoNamesWords(names, "photos");
  const parts: string[] = [];
  if (read.length > 0) parts.push(`${list(read)} read`);
  if (kept.length > 0) parts.push(`${list(kept)} kept as ${kept.length === 1 ? "a photo" : "photos"} of the screen`);
  if (aside.length > 0) parts.push(`${list(aside)} set aside`);
  const summary = parts.length === 0 ? "Nothing changed." : `${parts.join(", ")}.`;
  if (refused === null) return notice(summary);
  const why = inputRefusalWords(refused, device).text;
  return fault(parts.length === 0 ? why : `${summary} ${why}`);
}

export const calibrationWords = Object.freeze({
  photoFileName,
  calibrationLabels,
  calibrationSheetLabels,
  dismissLabels,
  dismissScreenLabel,
  calibrationPhotoWords,
  screenPhotoWords,
  onDayWords,
  cameraRunsWords,
  offsetAppliedWords,
  wouldMoveWords,
  agreementWords,
  secondUndecodedWords,
  lookedAtWords,
  cannotMatchWords,
  noPassWords,
  passNoteWords,
  passesWords,
  allCalibratedWords,
  needLookWords,
  pickLedeWords,
  photosBetweenWords,
  readLedeWords,
  namedNotReadWords,
  namedScreenWords,
  contradictedWords,
  nothingShotNearbyWords,
  foreignCodeWords,
  foreignDismissedWords,
  filedByCodeRowWords,
  twoPhonesWords,
  bodyReadWords,
  waitingOnClockWords,
  waitingOnLogWords,
  heldScreenWords,
  foundReadingWords,
  phoneWords,
  unnamedPhoneWords,
  phoneChoices,
  phonesApart,
  dismissedUnreadWords,
  dismissFailedWords,
  dismissQuestionWords,
  screenPhotographedWords,
  inputRefusalWords,
  triedWords,
  readByEyeWords,
  designatedWords,
  dismissedWords,
  setPhotosWords,
});
