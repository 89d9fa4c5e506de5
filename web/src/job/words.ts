// The words of a job's names page: the refusals of `subjects` and
// `reread_subjects`, the headline counts, what the camera logs say about
// the list, the labels of the page's controls and sections, the flags with
// their controls and saved notices, and each entry of a name's timeline.
// Tables are keyed by the back end's wire words; the tests fail when a word
// has no row.

import type { Said } from "../words";
import type { Flag, JournalsRead } from "./view";
import type * as wire from "../ipc/bindings";

type Mark = "fault" | "notice";
const said = (text: string, mark: Mark): Said => ({ text, fault: mark === "fault" });
const grouped = (n: number) => n.toLocaleString("en-US");

export const subjectsRefusals = [
  "not-here",
  "nobody-on-this-job",
  "could-not-be-read",
  "written-by-a-newer-build",
  "no-key",
  "no-login",
] as const satisfies readonly wire.SubjectsRefusal[];
export type SubjectsRefusal = wire.SubjectsRefusal;

const refusalTable: Readonly<Record<SubjectsRefusal, (device: string) => Said>> = Object.freeze({
  "not-here": (d: string) =>
    said(`Names are not on this ${d}. Download this job again from the row on the jobs list.`, "notice"),
  "nobody-on-this-job": () => said("There is nobody on this job's list.", "notice"),
  "could-not-be-read": (d: string) =>
    said(`This ${d} could not read this job's names. Download the job again from the row on the jobs list.`, "fault"),
  "written-by-a-newer-build": () =>
    said("These names were saved by a newer version of Zev. Update Zev to open them.", "fault"),
  "no-key": (d: string) =>
    said(`This ${d} could not reach the key its names are kept under. The Diagnostics window has the detail.`, "fault"),
  "no-login": () => said("Nobody is signed in.", "fault"),
});
export { refusalTable as subjectsRefusalTable };

export function subjectsRefusalWords(refusal: SubjectsRefusal, device: string): Said {
  return refusalTable[refusal](device);
}

export type PhotoCounts = { photos: number; cameras: number };

// "40 of 312 · 1,204 photos · 3 cameras".
export function subjectsHeadline(shown: number, total: number, prefix: string, counts: PhotoCounts | null): string {
  const parts: string[] = [];
  if (prefix) parts.push(prefix);
  parts.push(
    shown === total ? `${grouped(shown)} ${shown === 1 ? "name" : "names"}` : `${grouped(shown)} of ${grouped(total)}`,
  );
  if (counts && counts.photos > 0) {
    parts.push(`${grouped(counts.photos)} ${counts.photos === 1 ? "photo" : "photos"}`);
    parts.push(`${grouped(counts.cameras)} ${counts.cameras === 1 ? "camera" : "cameras"}`);
  }
  return parts.join(" · ");
}

export const subjectTapWords = (count: number) => (count === 1 ? "One tap" : `${count} taps`);
export const subjectNobodyWords = (absent: boolean) => (absent ? "Marked absent" : "Not tapped");

export function journalsReadWords(journals: JournalsRead, device: string, filedByCodes: boolean): Said | null {
  switch (journals.state) {
    case "nothing-here":
      return filedByCodes
        ? said(
            `The cameras' logs for this job are not on this ${device} yet, so its photos are filed by the access codes in them.`,
            "notice",
          )
        : said(
            `The cameras' logs for this job are not on this ${device} yet, so nothing here says who was tapped.`,
            "notice",
          );
    case "could-not-be-read":
      return said(
        `This ${device} could not read the cameras' logs for this job, so nothing here says who was tapped.`,
        "fault",
      );
    case "read":
      if (journals.unnamed === 0) return null;
      if (journals.unnamed === 1)
        return said(
          "One tap names somebody who is not on this list. They were added at a camera and are not in the studio's records yet.",
          "notice",
        );
      return said(
        `${journals.unnamed} taps are for names not on this list. They were added at a camera and are not in the studio's records yet.`,
        "notice",
      );
  }
}

export const subjectsLabels = Object.freeze({
  back: "Jobs",
  sheet: "Names",
  tileSize: "Photo size",
  closeViewer: "Close",
  opening: "Opening this job's names…",
  find: "Find a name",
  update: "Update this job",
  inspector: "Inspector",
  everyone: "Everyone",
  resetFilters: "Reset filters",
  done: "Done",
  notDone: "Not done",
  present: "Not absent",
  absent: "Absent",
  anybody: "Anybody",
  filterMenu: "Filter names",
  nobodyAbsent: "Nobody on this list is marked absent.",
  everybodyAbsent: "Everybody on this list is marked absent.",
  allSubjects: "All names",
  order: "Name order",
  givenFirst: "First name first",
  familyFirst: "Last name first",
  elsewhere: "Elsewhere on this job",
  notMatched: "Not matched",
  nobodyHere: "Nobody matches what you typed.",
  nobodyDone: "Nobody on this list has a tap recorded yet.",
  everybodyDone: "Everybody on this list has a tap recorded.",
  nothingFlagged: "Nobody on this list carries that mark.",
  clear: "Show everyone",
  showFewer: "Show Fewer",
  arrange: "Name order and grouping",
  groupBy: "Group By",
  groupByNone: "None",
});

export const sectionWords = Object.freeze({
  heading(group: string | null, field: string, narrowing: { field: string; value: string | null } | null): string {
    const head = group ?? `No ${field}`;
    if (!narrowing) return head;
    return `${head} · ${narrowing.value ?? `No ${narrowing.field}`}`;
  },
  named(section: string, count: number): string {
    return `${section}, ${count} ${count === 1 ? "name" : "names"}`;
  },
});

export const flagLabels: Readonly<Record<Flag, string>> = Object.freeze({
  absent: "Absent",
  "needs-review": "Needs review",
  "eyes-closed": "Eyes closed",
  "reshoot-requested": "Needs reshoot",
});

export type FlagControl = { title: string; symbol: string };
export const flagControls: Readonly<Record<Flag, { raise: FlagControl; clear: FlagControl } | null>> = Object.freeze({
  absent: {
    raise: { title: "Absent", symbol: "person.slash.fill" },
    clear: { title: "Here", symbol: "person.fill.checkmark" },
  },
  "needs-review": {
    raise: { title: "Needs review", symbol: "flag.fill" },
    clear: { title: "No review needed", symbol: "flag.slash.fill" },
  },
  "reshoot-requested": {
    raise: { title: "Needs reshoot", symbol: "repeat" },
    clear: { title: "No reshoot needed", symbol: "repeat.badge.xmark" },
  },
  "eyes-closed": null,
});

const flagNamed: Readonly<Record<Flag, string>> = Object.freeze({
  absent: "absent",
  "needs-review": "for review",
  "reshoot-requested": "for a reshoot",
  "eyes-closed": "eyes closed",
});

export const flagWords = Object.freeze({
  button: "Flag",
  keptOn: (device: string) => `Changes are kept on this ${device}`,
  named: (flag: Flag) => flagNamed[flag],
  saved: (name: string, flag: Flag, raised: boolean) =>
    raised ? `Marked ${flagNamed[flag]} · ${name}` : `No longer marked ${flagNamed[flag]} · ${name}`,
  savedOffTheList: (name: string, flag: Flag, raised: boolean) =>
    `${flagWords.saved(name, flag, raised)}. The filter on this list is hiding them.`,
  notSaved: "That was not saved: this job's taps could not be written. Nothing on that name changed.",
  absentQuestion: (name: string) => `Mark ${name} absent?`,
  absentBody:
    "They already have photos on their card. Marking them absent says they were not there. You can undo it from the Flag menu.",
  markAbsent: "Mark Absent",
});

// A timeline entry as far as its words go.
export type SubjectEntry = Pick<wire.SubjectEntryDto, "undone" | "kind">;

export const subjectEntryKinds = [
  "sat-down",
  "corrected",
  "retracted",
  "flag",
  "coverage",
  "bound",
  "moved-on",
] as const satisfies readonly wire.SubjectEntryKindDto["entry"][];

export function subjectEntryWords(entry: SubjectEntry): { what: string; taken: string | null } {
  const note = entry.undone ? "Undone later" : null;
  const k = entry.kind;
  switch (k.entry) {
    case "sat-down":
      return {
        what: `${k.added ? "Added at a camera. " : ""}${k.shared ? "Started photographing: one photo, two names" : "Started photographing"}`,
        taken: note,
      };
    case "corrected":
      return { what: "Replaces an earlier tap", taken: note };
    case "retracted":
      return { what: "The earlier tap was undone", taken: note };
    case "flag":
      return { what: k.raised ? `Marked ${flagNamed[k.flag]}` : `No longer marked ${flagNamed[k.flag]}`, taken: note };
    case "coverage":
      return { what: k.settled ? "Nothing further owed" : "Still owed a photograph", taken: note };
    case "bound":
      return { what: "Added at a camera, now matched to this name", taken: note };
    case "moved-on":
      return { what: "The camera moved on", taken: entry.undone ? "The next tap was undone." : null };
  }
}

export const actorWords = (name: string | null) => (name === null ? "Filed under someone else" : `Filed under ${name}`);
