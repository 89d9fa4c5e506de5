import { describe, expect, it } from "vitest";
import { fallsDistance, nearbyOffers } from "./nearby";
import { fallsDistanceWords } from "../ops/words";
import type { Falls, NearbyTap, PhotoFacts } from "../ops/entries";
import { photoRecord } from "../testing/records";

const named = (...keys: string[]) => ({
  names: "named" as const,
  subjects: keys.map((key, i) => ({ ref: "issued" as const, id: i + 1, key })),
});
const tap = (atMs: number, key: string, more: Partial<NearbyTap> = {}): NearbyTap => ({
  atMs,
  names: named(key),
  filed: false,
  doubtful: false,
  ...more,
});
const photo = (status: PhotoFacts["status"], nearby: NearbyTap[], more: Partial<PhotoFacts> = {}): PhotoFacts =>
  photoRecord({ id: "a.jpg", status, correctedAtMs: 10_000, moved: null, nearby, ...more });
const names = new Map([
  ["subject:1", "Noah"],
  ["subject:2", "Mia"],
]);

describe("nearbyOffers", () => {
  it.each([
    [
      "boundary: filed tap first, flagged confirm",
      photo("boundary", [tap(9_000, "subject:1"), tap(11_000, "subject:2", { filed: true })]),
      [
        { key: "subject:2", name: "Mia", offsetMs: 1_000, confirm: true },
        { key: "subject:1", name: "Noah", offsetMs: -1_000, confirm: false },
      ],
    ],
    [
      "undecided: input order kept",
      photo("undecided", [tap(9_000, "subject:1"), tap(11_000, "subject:2")]),
      [
        { key: "subject:1", name: "Noah", offsetMs: -1_000, confirm: false },
        { key: "subject:2", name: "Mia", offsetMs: 1_000, confirm: false },
      ],
    ],
    [
      "any doubtful candidate empties the list",
      photo("boundary", [tap(9_000, "subject:1", { filed: true }), tap(11_000, "subject:2", { doubtful: true })]),
      [],
    ],
    ["unlisted subject empties the list", photo("undecided", [tap(9_000, "subject:9")]), []],
    [
      "boundary needs exactly one filed tap",
      photo("boundary", [tap(9_000, "subject:1"), tap(11_000, "subject:2")]),
      [],
    ],
    [
      "moved photo: none",
      photo("undecided", [tap(9_000, "subject:1")], {
        moved: { from: [], fromGroup: null, atMs: 1, changedSince: false, confirmed: false },
      }),
      [],
    ],
    ["assigned photo: none", photo("assigned", [tap(9_000, "subject:1")]), []],
  ])("%s", (_what, p, offers) => {
    expect(nearbyOffers(p, names)).toEqual(offers);
  });
});

describe("fallsDistance", () => {
  const falls = (after: Falls["after"]): Falls => ({
    before: { edge: "session", atMs: 0 },
    tap: { atMs: 100_000, names: named("subject:1") },
    after,
    bandMs: 2_000,
    resumes: [],
  });
  it("measures to the following tap when that is closer", () => {
    const d = fallsDistance(falls({ edge: "tap", atMs: 250_000, names: named("subject:2") }), 220_000, names);
    expect(d).toEqual({ from: "next", whose: "Mia", ms: 30_000 });
    expect(fallsDistanceWords(d)).toBe("30\u00a0s before Mia's tap");
  });
  it("before the tap, past the session end, and nearest its own tap", () => {
    expect(fallsDistance(falls({ edge: "session", atMs: null }), 98_000, names)).toEqual({
      from: "ahead",
      whose: "Noah",
      ms: 2_000,
    });
    expect(fallsDistance(falls({ edge: "session", atMs: 150_000 }), 160_000, names)).toEqual({
      from: "end",
      whose: null,
      ms: 10_000,
    });
    expect(fallsDistance(falls({ edge: "tap", atMs: 250_000, names: named("subject:9") }), 101_000, names)).toEqual({
      from: "tap",
      whose: "Noah",
      ms: 1_000,
    });
  });
});
