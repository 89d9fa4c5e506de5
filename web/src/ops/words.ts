// What the photo operations say: the Move to sheet's labels, the nearby
// taps, group photos, where a moved or confirmed photo came from, the
// refusals of an undo, and everything about hiding photos. Every refusal
// word the back end answers has its sentence; the tests read the words from
// the back end.

import { durationWords, isNoDuration, peopleWords, type Said } from "../words";
import type { SectionScope } from "../job/view";
import type * as wire from "../ipc/bindings";

export const moveLabels = Object.freeze({
  moveTo: "Move to…",
  title: "Move to",
  findAName: "Find a name",
  notTapped: "Not tapped",
  tapped: "Tapped",
  byCode: "Its access code",
  byTap: "Its tap",
  matchedTo: "Matched to",
  noOne: "no one",
  noNameLike: "No name like that on this job.",
  names: "Names",
  groups: "Groups",
  findAGroup: "Find a group",
  noGroupLike: "No group like that on this job.",
  removeName: "Remove Name",
  nameRemoved: "Name removed",
  cancel: "Cancel",
});

export const moveToNameWords = (name: string) => `Move to ${name}`;
export const moveActWords = (count: number) => (count === 1 ? "Move 1 photo" : `Move ${count} photos`);

export function movedFromWords(earlier: readonly string[], time: string, locales?: string | string[]): string {
  if (earlier.length === 0) return `Moved here at ${time}; it was matched to no one`;
  return `Moved from ${peopleWords(earlier, locales)}, ${time}`;
}
export const confirmedAtWords = (time: string) => `Confirmed at ${time}`;
export function matchChangedWords(names: readonly string[], confirmed: boolean, locales?: string | string[]): string {
  const now = names.length === 0 ? "no one" : peopleWords(names, locales);
  return confirmed
    ? `The match has changed since you confirmed it: it now says ${now}.`
    : `The match has changed since the move: it now says ${now}.`;
}

export const nearbyWords = Object.freeze({
  heading: "Nearby taps",
  confirm: (name: string) => `Confirm ${name}`,
  placed: (name: string) => `Moved to ${name}`,
  confirmed: (name: string) => `Confirmed ${name}`,
  undo: "Undo",
  undoing: (confirm: boolean, name: string) => (confirm ? `Undo confirm of ${name}` : `Undo move to ${name}`),
  sameMoment: "Same moment as the photo",
  undone: (text: string) => `Undone · ${text}`,
});

const roundsToZero = isNoDuration;

// Where a tap lies from the photo, for the inspector's facts.
export function tapDistanceWords(tapMs: number, photoMs: number): string {
  const d = tapMs - photoMs;
  if (roundsToZero(d)) return "at the same instant as the photo";
  return `${durationWords(Math.abs(d))} ${d < 0 ? "before" : "after"} the photo`;
}

// A nearby tap's place beside the photo: drawn and spoken.
export function nearbyWhenWords(offsetMs: number): string {
  if (roundsToZero(offsetMs)) return nearbyWords.sameMoment;
  return `${durationWords(Math.abs(offsetMs))} ${offsetMs < 0 ? "before" : "after"}`;
}

// The names a tap gave, with "{n} more" for those this list does not draw.
export function tapNamesWords(names: readonly string[], more: number, locales?: string | string[]): string {
  return peopleWords(more > 0 ? [...names, `${more} more`] : names, locales);
}

// Where a photo falls from the tap before it, the next tap or the end of
// recording.
export type FallsDistance = { from: "tap" | "next" | "ahead" | "end"; whose: string | null; ms: number };

export function fallsDistanceWords(d: FallsDistance): string {
  const reference =
    d.from === "end" ? null : d.whose !== null ? `${d.whose}'s tap` : d.from === "next" ? "the next tap" : "its tap";
  if (roundsToZero(d.ms)) return reference === null ? "As recording stopped" : `At ${reference}`;
  const span = durationWords(Math.abs(d.ms));
  if (d.from === "tap") return `${span} after ${reference}`;
  if (d.from === "end") return `${span} after recording stopped`;
  return `${span} before ${reference}`;
}

export const fallsLabels = Object.freeze({
  title: "Context",
  recordingStarted: "Recording started",
  recordingStopped: "Recording stopped",
  noLaterTap: "No later tap",
  undone: "Undone",
  unsettled: "Conflicting edits",
  unlisted: "Not on this list",
});

export const fallsSpokenLabels = Object.freeze({
  recordingStarted: "recording started",
  recordingStopped: "recording stopped",
  noLaterTap: "no later tap",
  undone: "an undone tap",
  unsettled: "a tap with conflicting edits",
  unlisted: "somebody not on this list",
});

// ---- Groups ----

// A photo filed to a group rather than to people, and the group's headings.
export const groupWords = Object.freeze({
  groupPhotos: "Group Photos",
  otherGroupPhotos: "Other Group Photos",
  groupPhoto: "Group photo",
  notOnTheNames: "Not matched: this group is not on this job's names now",
  coded: (name: string) => `Its access code names ${name}. It stays a group photo.`,
  removeGroup: "Remove Group",
  groupRemoved: "Group removed",
  gone: "That group is not on this job's names now. Choose another from Move to…",
});
export const groupPhotoSpokenWords = (group: string) => `Group photo, ${group}`;
export const groupLabelWords = (field: string, value: string) => `${field}: ${value}`;
// Where a group applies: nothing for the whole job, the named value, or
// "No {field}" for those the field leaves out.
export function groupScopeWords(scope: SectionScope, field: string | null): string | null {
  if (scope.kind === "named") return scope.value;
  if (scope.kind === "unassigned" && field) return `No ${field}`;
  return null;
}
export const fallsMarkWords = (mark: string, time: string | null) => (time === null ? mark : `${mark} at ${time}`);
export const fallsResumeWords = (times: readonly string[]) =>
  `Zev restarted on the phone at ${peopleWords(times)}, so a tap may be missing.`;
const firstUpper = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);
const firstLower = (t: string) => t.charAt(0).toLowerCase() + t.slice(1);
export const fallsSpokenWords = (lead: string, parts: readonly string[]) =>
  `Taken ${firstLower(lead)}. ${firstUpper(parts.join(", then "))}.`;

// ---- Undo ----

export const undoRefusals = [
  "no-login",
  "no-folder",
  "could-not-be-read",
  "superseded",
  "took-the-name-off",
  "could-not-be-kept",
  "a-scan-is-running",
] as const satisfies readonly wire.UndoRefusalWord[];
export type UndoRefusalWord = wire.UndoRefusalWord;
export type UndoRefusal = wire.UndoRefusal;

const changedAfter = "This photo was changed after that press, so it was left as it is.";
export const undoRefusalTable: Readonly<Record<UndoRefusalWord, (r: UndoRefusal, device: string) => string>> =
  Object.freeze({
    "no-login": () => "Nobody is signed in.",
    "no-folder": () => "This job has no folder.",
    "could-not-be-read": () => "This job's photos could not be read.",
    "a-scan-is-running": () => "This job's photos are being scanned. Wait for the scan, or pause it.",
    "could-not-be-kept": (r: UndoRefusal, d: string) =>
      `This ${d} could not keep the undo: ${r.why ?? ""}. The Diagnostics window has the detail.`,
    superseded: () => changedAfter,
    "took-the-name-off": () => changedAfter,
  });

// Every refusal is a fault.
export function undoRefusalWords(refusal: UndoRefusal, device: string): Said {
  return { text: undoRefusalTable[refusal.refusal](refusal, device), fault: true };
}

// ---- Hiding ----

export const hideLabels = Object.freeze({ hide: "Hide", unhide: "Unhide" });
export const hideMenuWords = (count: number) => (count === 1 ? "Hide Photo" : `Hide ${count} Photos`);
export const hideQuestionWords = (count: number) => (count === 1 ? "Hide this photo?" : `Hide ${count} photos?`);
export const hideBodyWords = (count: number) =>
  count === 1
    ? "Zev hides it from view. It is not matched, uploaded, or edited until you unhide it. The original file is not touched."
    : "Zev hides them from view. They are not matched, uploaded, or edited until you unhide them. The original files are not touched.";
export function hideOnProviderWords(onProvider: number, hiding: number, provider: string): string | null {
  if (onProvider <= 0) return null;
  if (hiding === 1) return `It stays on ${provider}.`;
  if (onProvider === 1) return `1 of them stays on ${provider}.`;
  return `${onProvider} of them stay on ${provider}.`;
}
export const hidWords = (count: number) => (count === 1 ? "Hid 1 photo." : `Hid ${count} photos.`);
export const unhidWords = (count: number) => (count === 1 ? "Unhid 1 photo." : `Unhid ${count} photos.`);
export const hiddenSheetLabels = Object.freeze({
  title: "Hidden Photos",
  nothing: "No photos are hidden.",
  selectAll: "Select All",
  selectNone: "Select None",
  done: "Done",
});
export const unhideActWords = (count: number) => (count > 1 ? `Unhide ${count} Photos` : "Unhide");
export const hiddenUnreadableWords = (count: number) =>
  count === 1 ? "1 hidden photo could not be read." : `${count} hidden photos could not be read.`;

export const hideRefusals = [
  "no-login",
  "no-folder",
  "no-such-photo",
  "could-not-be-read",
  "could-not-be-kept",
  "slot-held",
  "uploading",
] as const satisfies readonly wire.HideRefusalWord[];
export type HideRefusalWord = wire.HideRefusalWord;
export type HideAct = "hide" | "unhide";
export type HideRefusal = wire.HideRefusal;

const slotHeldWords: Readonly<Record<wire.SlotHolder, string>> = Object.freeze({
  "this-scan": "This job's photos are being scanned. Wait for the scan, or pause it.",
  "this-codes": "Zev is writing codes into this job's photos. Try again once that is done.",
  other: "Zev is busy with another job's photos. Try again once that is done.",
});

export const hideRefusalTable: Readonly<
  Record<HideRefusalWord, (r: HideRefusal, device: string, act: HideAct) => string>
> = Object.freeze({
  "no-login": () => "Nobody is signed in.",
  "no-folder": () => "This job has no folder.",
  "no-such-photo": (r: HideRefusal, _d: string, act: HideAct) =>
    act === "hide"
      ? `${r.photo ?? ""} is not in this job any more, so nothing was hidden.`
      : `${r.photo ?? ""} is not hidden any more, so nothing was unhidden.`,
  "could-not-be-read": () => "This job's photos could not be read.",
  "could-not-be-kept": (r: HideRefusal, d: string, act: HideAct) =>
    `This ${d} could not keep what was ${act === "hide" ? "hidden" : "unhidden"}: ${r.why ?? ""}. The Diagnostics window has the detail.`,
  "slot-held": (r: HideRefusal) => slotHeldWords[r.by ?? "other"],
  uploading: () => "This job's photos are being uploaded. Try again once that is done.",
});

export function hideRefusalWords(refusal: HideRefusal, device: string, act: HideAct): Said {
  return { text: hideRefusalTable[refusal.refusal](refusal, device, act), fault: true };
}
export const slotHolders = Object.keys(slotHeldWords);

// ---- Flags ----

// What `set_flag` answers; "saved" is said once the names have been read
// back, the others at once.
export const flagOutcomes = [
  "saved",
  "unavailable",
  "not-saved",
] as const satisfies readonly wire.FlagWritten["outcome"][];
