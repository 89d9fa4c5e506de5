// What is said while photos are dragged onto a name, a group or Not matched,
// and the sentences of a refused move. Keyed by the back end's wire words;
// the tests fail when a refusal has no row.

import type { Said } from "../words";
import { groupWords } from "../ops/words";
import type * as wire from "../ipc/bindings";

const them = (count: number) => (count === 1 ? "the photo" : `the ${count} photos`);

export const dragWords = Object.freeze({
  pickedUp: (count: number) => (count === 1 ? "Picked up 1 photo." : `Picked up ${count} photos.`),
  over: (count: number, name: string) => `Over ${name}. Drop to move ${them(count)} to them.`,
  overGroup: (count: number, group: string) => `Over ${group}. Drop to move ${them(count)} to the group.`,
  overNobody: "Not over a name.",
  overNotMatched: (count: number) => `Over Not matched. Drop to move ${them(count)} there.`,
  dropped: (count: number, name: string) =>
    count === 1 ? `Moved the photo to ${name}.` : `Moved ${count} photos to ${name}.`,
  putBack: "Put back.",
  nameRemoved: (count: number) =>
    count === 1 ? "Removed the name from the photo." : `Removed the names from ${count} photos.`,
  groupRemoved: (count: number) =>
    count === 1 ? "Removed the group from the photo." : `Removed the groups from ${count} photos.`,
});

export const moveRefusals = [
  "changed",
  "no-login",
  "no-folder",
  "no-such-photo",
  "nobody-there",
  "could-not-be-read",
  "could-not-be-kept",
  "a-scan-is-running",
  "no-key",
  "group-gone",
  "codes-not-read",
] as const satisfies readonly wire.MoveRefusalWord[];
export type MoveRefusalWord = wire.MoveRefusalWord;
export type MoveRefusal = wire.MoveRefusal;

const table: Readonly<Record<MoveRefusalWord, (r: MoveRefusal, device: string, name: string | null) => string>> =
  Object.freeze({
    changed: (_r: MoveRefusal, _d: string, name: string | null) =>
      `That photo is no longer under ${name ?? "that name"}, so it was not confirmed.`,
    "no-login": () => "Nobody is signed in.",
    "no-folder": () => "This job has no folder.",
    "no-such-photo": (r: MoveRefusal) => `${r.photo ?? ""} is not in the folder any more, so nothing was moved.`,
    "nobody-there": () => "That name has nobody to file a photo under yet. They have not been tapped.",
    "could-not-be-read": () => "This job's photos could not be read.",
    "could-not-be-kept": (r: MoveRefusal, d: string) =>
      `This ${d} could not keep the move: ${r.why ?? ""}. The Diagnostics window has the detail.`,
    "a-scan-is-running": () => "This job's photos are being scanned. Wait for the scan, or pause it.",
    "no-key": (_r: MoveRefusal, d: string) =>
      `This ${d} could not reach the key its names are kept under, so nothing was moved. The Diagnostics window has the detail.`,
    "group-gone": () => groupWords.gone,
    "codes-not-read": (r: MoveRefusal, d: string) =>
      (r.codes?.unresolved ?? 0) > 0
        ? `This job's access codes are not on this ${d} yet, so nothing was moved. Download the job again while connected.`
        : "Scan the photos again to read their access codes, then move them.",
  });
export { table as moveRefusalTable };

// Every refusal is a fault.
export function moveRefusalWords(refusal: MoveRefusal, device: string, name: string | null): Said {
  return { text: table[refusal.refusal](refusal, device, name), fault: true };
}
