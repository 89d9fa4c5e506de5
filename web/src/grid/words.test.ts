/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  filedCounts,
  filedWords,
  matchStateWords,
  orientationIsTurned,
  orientationWords,
  unassignedWords,
} from "./inspectorWords";
import { dragWords, moveRefusalTable, moveRefusalWords, type MoveRefusal } from "./dragWords";
import type { Photo } from "../job/view";
import { movedRecord, photoRecord } from "../testing/records";
import { wordsOf } from "../testing/cases";

describe("every wire word has its words", () => {
  it("match states", () => {
    for (const s of wordsOf(matchStateWords)) expect(matchStateWords[s]).not.toBe("");
  });
  it("move refusals", () => {
    for (const w of wordsOf(moveRefusalTable)) {
      const said = moveRefusalWords({ refusal: w } as MoveRefusal, "computer", "Ana");
      expect(said.fault).toBe(true);
      expect(said.text).not.toMatch(/undefined/);
    }
  });
});

describe("photo details", () => {
  it.each([
    [0, "Landscape", false],
    [1, "Landscape", false],
    [4, "Landscape (mirrored)", false],
    [5, "Portrait (mirrored)", true],
    [8, "Portrait", true],
    [9, "Landscape", false],
  ])("orientation %i", (o, words, turned) => {
    expect(orientationWords(o)).toBe(words);
    expect(orientationIsTurned(o)).toBe(turned);
  });
  it("match state words", () => {
    expect(unassignedWords("undecided", true)).toBe("Name removed");
    expect(unassignedWords(null, false)).toBe("Not matched yet");
    expect(unassignedWords("tagged", false)).toBe("Not matched");
    expect(unassignedWords("uncalibrated", false)).toBe("Not matched until this camera's clock is calibrated");
  });
  it("filed counts and their line", () => {
    const p = (status: Photo["status"], subjects: string[], moved = false): Photo =>
      photoRecord({
        id: "p.jpg",
        status,
        subjects: subjects.map((key) => ({ ref: "issued", id: 1, key })),
        moved: moved ? movedRecord() : null,
      });
    const counts = filedCounts([
      p("assigned", ["a"]),
      p("assigned", ["b"]),
      p("boundary", ["c"]),
      p("tagged", ["a"], true),
      p("calibration-frame", ["a"]),
      p("assigned", []),
    ]);
    expect(counts).toEqual({ byTap: 3, byCode: 0, byHand: 1 });
    expect(filedWords(counts, 0, 2)).toBe("3 by tap · 1 moved by hand · 2 group photos");
    expect(filedWords({ byTap: 0, byCode: 1, byHand: 0 }, 1, 1)).toBe(
      "1 by access code · 1 group photo · 1 not matched",
    );
    expect(filedWords({ byTap: 0, byCode: 0, byHand: 0 }, 0, 0)).toBeNull();
  });
  it("drag words say one photo or the count", () => {
    expect(dragWords.over(1, "Ana")).toBe("Over Ana. Drop to move the photo to them.");
    expect(dragWords.over(3, "Ana")).toBe("Over Ana. Drop to move the 3 photos to them.");
    expect(dragWords.dropped(2, "Ana")).toBe("Moved 2 photos to Ana.");
    expect(dragWords.overNotMatched(1)).toBe("Over Not matched. Drop to move the photo there.");
  });
  it("a refused move for codes not read depends on the unresolved codes", () => {
    expect(
      moveRefusalWords(
        { refusal: "codes-not-read", codes: { unresolved: 2, notRead: 2, stale: 0, unreadable: 0 } },
        "computer",
        null,
      ).text,
    ).toMatch(/^This job's access codes/);
    expect(
      moveRefusalWords(
        { refusal: "codes-not-read", codes: { unresolved: 0, notRead: 2, stale: 0, unreadable: 0 } },
        "computer",
        null,
      ).text,
    ).toMatch(/^Scan the photos again/);
    expect(moveRefusalWords({ refusal: "changed" }, "computer", null).text).toBe(
      "That photo is no longer under that name, so it was not confirmed.",
    );
  });
});
