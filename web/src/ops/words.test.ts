/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  fallsDistanceWords,
  flagOutcomes,
  groupLabelWords,
  groupScopeWords,
  groupWords,
  hideOnProviderWords,
  hideRefusalTable,
  hideRefusalWords,
  matchChangedWords,
  movedFromWords,
  slotHolders,
  tapDistanceWords,
  tapNamesWords,
  undoRefusalTable,
  undoRefusalWords,
  unhideActWords,
  type FallsDistance,
} from "./words";
import { wordsOf } from "../testing/cases";
import type * as wire from "../ipc/bindings";

describe("every wire word has its sentence", () => {
  it("undo refusals", () => {
    for (const w of wordsOf(undoRefusalTable)) {
      expect(undoRefusalTable, `no sentence for "${w}"`).toHaveProperty(w);
      const said = undoRefusalWords({ refusal: w, why: "disk full" }, "computer");
      expect(said.fault).toBe(true);
      expect(said.text).not.toMatch(/undefined/);
    }
  });
  it("hide refusals, each slot holder and both acts", () => {
    const words = wordsOf(hideRefusalTable);
    expect(slotHolders).toEqual(wordsOf<wire.SlotHolder>({ "this-scan": true, "this-codes": true, other: true }));
    for (const w of words)
      for (const act of ["hide", "unhide"] as const) {
        const said = hideRefusalWords(
          { refusal: w, photo: "a.jpg", why: "disk full", by: "this-scan" },
          "computer",
          act,
        );
        expect(said.fault).toBe(true);
        expect(said.text).not.toMatch(/undefined/);
      }
  });
  it("flag outcomes", () => {
    const words = wordsOf<wire.FlagWritten["outcome"]>({ saved: true, "not-saved": true, unavailable: true });
    expect(new Set(words)).toEqual(new Set(flagOutcomes));
  });
});

describe("sentences", () => {
  it.each([
    [
      { refusal: "no-such-photo", photo: "IMG_1.jpg" },
      "hide",
      "IMG_1.jpg is not in this job any more, so nothing was hidden.",
    ],
    [
      { refusal: "no-such-photo", photo: "IMG_1.jpg" },
      "unhide",
      "IMG_1.jpg is not hidden any more, so nothing was unhidden.",
    ],
    [
      { refusal: "could-not-be-kept", why: "disk full" },
      "unhide",
      "This computer could not keep what was unhidden: disk full. The Diagnostics window has the detail.",
    ],
    [
      { refusal: "slot-held", by: "this-codes" },
      "hide",
      "Zev is writing codes into this job's photos. Try again once that is done.",
    ],
    [
      { refusal: "slot-held", by: "other" },
      "hide",
      "Zev is busy with another job's photos. Try again once that is done.",
    ],
  ] as const)("hide refusal %o (%s)", (refusal, act, text) => {
    expect(hideRefusalWords(refusal as wire.HideRefusal, "computer", act)).toEqual({ text, fault: true });
  });
  it("the hide question's platform sentence and the unhide act", () => {
    expect(hideOnProviderWords(0, 3, "GotPhoto")).toBeNull();
    expect(hideOnProviderWords(1, 1, "GotPhoto")).toBe("It stays on GotPhoto.");
    expect(hideOnProviderWords(1, 3, "GotPhoto")).toBe("1 of them stays on GotPhoto.");
    expect(hideOnProviderWords(2, 3, "GotPhoto")).toBe("2 of them stay on GotPhoto.");
    expect(unhideActWords(1)).toBe("Unhide");
    expect(unhideActWords(2)).toBe("Unhide 2 Photos");
  });
  it("where a moved photo came from and a match changed since", () => {
    expect(movedFromWords([], "9:02 AM", "en")).toBe("Moved here at 9:02 AM; it was matched to no one");
    expect(movedFromWords(["Ana", "Ben"], "9:02 AM", "en")).toBe("Moved from Ana and Ben, 9:02 AM");
    expect(matchChangedWords([], false, "en")).toBe("The match has changed since the move: it now says no one.");
    expect(matchChangedWords(["Ana"], true, "en")).toBe(
      "The match has changed since you confirmed it: it now says Ana.",
    );
    expect(undoRefusalWords({ refusal: "superseded" }, "computer").text).toBe(
      "This photo was changed after that press, so it was left as it is.",
    );
  });
  it.each<[FallsDistance, string]>([
    [{ from: "tap", whose: "Noah", ms: 40 }, "At Noah's tap"],
    [{ from: "next", whose: null, ms: 2500 }, "2.5\u00a0s before the next tap"],
    [{ from: "next", whose: "Mia", ms: 30000 }, "30\u00a0s before Mia's tap"],
    [{ from: "ahead", whose: null, ms: 1200 }, "1.2\u00a0s before its tap"],
    [{ from: "tap", whose: null, ms: 5000 }, "5\u00a0s after its tap"],
    [{ from: "end", whose: "Mia", ms: 0 }, "As recording stopped"],
    [{ from: "end", whose: null, ms: 61000 }, "1\u00a0min 1\u00a0s after recording stopped"],
  ])("falls distance %o", (distance, text) => {
    expect(fallsDistanceWords(distance)).toBe(text);
  });
  it("tap names and a tap's distance", () => {
    expect(tapNamesWords(["Ana", "Ben"], 3, "en")).toBe("Ana, Ben, and 3 more");
    expect(tapDistanceWords(1000, 1030)).toBe("at the same instant as the photo");
    expect(tapDistanceWords(1000, 3500)).toBe("2.5\u00a0s before the photo");
    expect(tapDistanceWords(4000, 1000)).toBe("3\u00a0s after the photo");
  });
  it.each([
    [groupWords.groupPhoto, "Group photo"],
    [groupWords.notOnTheNames, "Not matched: this group is not on this job's names now"],
    [groupWords.groupRemoved, "Group removed"],
    [groupWords.removeGroup, "Remove Group"],
    [groupWords.coded("Ana"), "Its access code names Ana. It stays a group photo."],
    [groupWords.gone, "That group is not on this job's names now. Choose another from Move to\u2026"],
    [groupWords.groupPhotos, "Group Photos"],
    [groupWords.otherGroupPhotos, "Other Group Photos"],
    [groupLabelWords("Homeroom", "4B"), "Homeroom: 4B"],
  ])("group words %#", (words, text) => {
    expect(words).toBe(text);
  });
  it.each([
    [{ kind: "job" }, "Grade", null],
    [{ kind: "named", value: "Grade 4" }, "Grade", "Grade 4"],
    [{ kind: "unassigned" }, "Grade", "No Grade"],
    [{ kind: "unassigned" }, null, null],
  ] as const)("group scope %o of field %s", (scope, field, text) => {
    expect(groupScopeWords(scope, field)).toBe(text);
  });
});
