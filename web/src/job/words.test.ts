/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  flagControls,
  flagLabels,
  flagWords,
  journalsReadWords,
  sectionWords,
  subjectEntryWords,
  subjectsHeadline,
  subjectsRefusalTable,
  subjectsRefusalWords,
  type SubjectEntry,
} from "./words";
import { flagKinds } from "./view";
import { wordsOf, type EveryCase } from "../testing/cases";
import type * as wire from "../ipc/bindings";

const D = "computer";

describe("every wire word has its words", () => {
  it("subjects refusals", () => {
    for (const w of wordsOf(subjectsRefusalTable)) {
      expect(subjectsRefusalWords(w, D).text).not.toMatch(/undefined|\$\{/);
    }
  });
  it("flags", () => {
    const words = wordsOf<wire.FlagKindDto>({
      absent: true,
      "needs-review": true,
      "eyes-closed": true,
      "reshoot-requested": true,
    });
    expect([...flagKinds].sort()).toEqual([...words].sort());
    for (const f of words) {
      expect(flagLabels).toHaveProperty(f);
      expect(flagControls).toHaveProperty(f);
    }
  });
  it("timeline entries", () => {
    const kinds: EveryCase<wire.SubjectEntryKindDto, "entry"> = {
      "sat-down": { entry: "sat-down", shared: false, added: false },
      corrected: { entry: "corrected" },
      retracted: { entry: "retracted" },
      flag: { entry: "flag", flag: "absent", raised: true },
      coverage: { entry: "coverage", settled: false },
      bound: { entry: "bound" },
      "moved-on": { entry: "moved-on", to: [] },
    };
    for (const kind of Object.values(kinds))
      expect(subjectEntryWords({ undone: false, kind }).what).not.toMatch(/undefined/);
  });
});

describe("headline", () => {
  it.each([
    [1, 1, "", null, "1 name"],
    [0, 0, "", null, "0 names"],
    [3, 10, "", null, "3 of 10"],
    [40, 312, "", { photos: 1204, cameras: 3 }, "40 of 312 · 1,204 photos · 3 cameras"],
    [5, 5, "Class 1A", { photos: 1, cameras: 1 }, "Class 1A · 5 names · 1 photo · 1 camera"],
    [5, 5, "", { photos: 0, cameras: 4 }, "5 names"],
  ])("%i of %i (%s)", (shown, total, prefix, counts, text) => {
    expect(subjectsHeadline(shown, total, prefix, counts)).toBe(text);
  });
});

describe("sentences", () => {
  it("refusals carry their mark", () => {
    expect(subjectsRefusalWords("not-here", D)).toEqual({
      text: "Names are not on this computer. Download this job again from the row on the jobs list.",
      fault: false,
    });
    expect(subjectsRefusalWords("no-login", D).fault).toBe(true);
  });
  it("journals", () => {
    expect(journalsReadWords({ state: "read", unnamed: 0 }, D, false)).toBeNull();
    expect(journalsReadWords({ state: "read", unnamed: 1 }, D, false)?.text).toMatch(/^One tap names somebody/);
    expect(journalsReadWords({ state: "read", unnamed: 4 }, D, false)?.text).toMatch(/^4 taps are for names/);
    expect(journalsReadWords({ state: "nothing-here" }, D, true)?.text).toMatch(/filed by the access codes in them\.$/);
    expect(journalsReadWords({ state: "nothing-here" }, D, false)?.text).toMatch(/nothing here says who was tapped\.$/);
    expect(journalsReadWords({ state: "could-not-be-read" }, D, false)?.fault).toBe(true);
  });
  it("flags", () => {
    expect(flagWords.savedOffTheList("Ana Ruiz", "absent", false)).toBe(
      "No longer marked absent · Ana Ruiz. The filter on this list is hiding them.",
    );
    expect(flagWords.saved("Ana Ruiz", "reshoot-requested", true)).toBe("Marked for a reshoot · Ana Ruiz");
    expect(flagLabels["eyes-closed"]).toBe("Eyes closed");
    expect(flagControls["eyes-closed"]).toBeNull();
  });
  it("sections", () => {
    expect(sectionWords.heading(null, "Class", null)).toBe("No Class");
    expect(sectionWords.heading("1A", "Class", { field: "Teacher", value: null })).toBe("1A · No Teacher");
    expect(sectionWords.named("1A", 1)).toBe("1A, 1 name");
    expect(sectionWords.named("1A", 2)).toBe("1A, 2 names");
  });
  it("timeline entries and their notes", () => {
    const w = (undone: boolean, kind: SubjectEntry["kind"]) => subjectEntryWords({ undone, kind });
    expect(w(true, { entry: "sat-down", shared: true, added: true })).toEqual({
      what: "Added at a camera. Started photographing: one photo, two names",
      taken: "Undone later",
    });
    expect(w(false, { entry: "flag", flag: "needs-review", raised: false })).toEqual({
      what: "No longer marked for review",
      taken: null,
    });
    expect(w(true, { entry: "moved-on", to: [] })).toEqual({
      what: "The camera moved on",
      taken: "The next tap was undone.",
    });
    expect(w(false, { entry: "coverage", settled: true }).what).toBe("Nothing further owed");
  });
});
