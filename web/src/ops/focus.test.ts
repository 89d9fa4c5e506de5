import { describe, expect, it } from "vitest";
import { besideHidden, focusAfterHide, focusAfterSheet, positionOf, type FocusPlaces } from "./focus";

// A grid of rows by key, each with the frames it draws.
const grid = (rows: Record<string, string[]>, stop: string | null = "first-button"): FocusPlaces<string> => ({
  frame: (photo) => (Object.values(rows).some((frames) => frames.includes(photo)) ? `frame:${photo}` : null),
  row: (key) => (key in rows ? `row:${key}` : null),
  rows: () => Object.keys(rows).map((key) => `row:${key}`),
  firstStop: () => stop,
});

describe("the photo beside the hidden ones", () => {
  it.each([
    { strip: ["a", "b", "c", "d"], hidden: ["b"], beside: "c" },
    { strip: ["a", "b", "c", "d"], hidden: ["b", "d"], beside: "a" },
    { strip: ["a", "b", "c", "d"], hidden: ["c", "d"], beside: "b" },
    { strip: ["a", "b", "c", "d"], hidden: ["d"], beside: "c" },
    { strip: ["a", "b"], hidden: ["a", "b"], beside: null },
    { strip: ["a", "b"], hidden: ["x"], beside: null },
  ])("hiding $hidden of $strip focuses $beside", ({ strip, hidden, beside }) => {
    expect(besideHidden(strip, hidden)).toBe(beside);
  });
});

describe("focus after hiding", () => {
  const before = grid({ ann: ["a1"], card: ["g1", "g2"], ben: ["b1"] });
  it.each([
    {
      case: "the photo beside them",
      noted: { photo: "a1", row: "ann", position: 0 },
      after: grid({ ann: ["a1"], ben: ["b1"] }),
      focus: "frame:a1",
    },
    {
      case: "the row when its strip is empty",
      noted: { photo: null, row: "ann", position: 0 },
      after: grid({ ann: [], ben: ["b1"] }),
      focus: "row:ann",
    },
    {
      case: "the row now at a vanished card's place",
      noted: { photo: null, row: "card", position: positionOf("card", before) },
      after: grid({ ann: ["a1"], ben: ["b1"] }),
      focus: "row:ben",
    },
    {
      case: "the last row when the vanished row was last",
      noted: { photo: null, row: "ben", position: 2 },
      after: grid({ ann: ["a1"], card: ["g1"] }),
      focus: "row:card",
    },
    {
      case: "the first stop without any row",
      noted: { photo: null, row: "card", position: 1 },
      after: grid({}),
      focus: "first-button",
    },
    {
      case: "the first stop for a row never found",
      noted: { photo: "gone", row: "gone", position: -1 },
      after: grid({ ann: [] }),
      focus: "first-button",
    },
  ])("$case", ({ noted, after, focus }) => {
    expect(focusAfterHide(noted, after)).toBe(focus);
  });
  it("notes no place for a row the grid does not draw", () => {
    expect(positionOf("nobody", before)).toBe(-1);
    expect(positionOf(null, before)).toBe(-1);
    expect(positionOf("card", before)).toBe(1);
  });
});

describe("focus after a sheet over the grid closes", () => {
  const places = grid({ ann: ["a1"], zara: ["odd", "z1"] });
  it.each([
    { case: "stays where it came back to", lost: false, picked: { photo: "odd", row: "zara" }, focus: null },
    {
      case: "goes to the picked photo where it is now",
      lost: true,
      picked: { photo: "odd", row: "zara" },
      focus: "frame:odd",
    },
    {
      case: "goes to the picked row when its photo is not drawn",
      lost: true,
      picked: { photo: "gone", row: "ann" },
      focus: "row:ann",
    },
    {
      case: "goes to the grid's first stop with nothing picked",
      lost: true,
      picked: { photo: null, row: null },
      focus: "first-button",
    },
  ])("$case", ({ lost, picked, focus }) => {
    expect(focusAfterSheet({ lost }, picked, places)).toBe(focus);
  });
});
