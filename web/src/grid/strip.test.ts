import { describe, expect, it } from "vitest";
import { stripStep, type StripItem } from "./strip";

// An opened strip of two lines: photos a-d on the first, e-f and the Show
// Fewer button on the second (each tile 40 px wide, 50 px tall).
const at = (photo: string | null, col: number, line: number): StripItem => ({
  photo,
  box: { left: col * 45, right: col * 45 + 40, top: line * 55, bottom: line * 55 + 50 },
});
const opened = [
  at("a", 0, 0),
  at("b", 1, 0),
  at("c", 2, 0),
  at("d", 3, 0),
  at("e", 0, 1),
  at("f", 1, 1),
  at(null, 2, 1),
];

describe("keys inside a strip", () => {
  it.each([
    ["ArrowDown from b lands under it", 1, "ArrowDown", false, 5],
    ["ArrowDown from d lands on the nearest, the button", 3, "ArrowDown", false, 6],
    ["ArrowDown from d with Shift passes over the button", 3, "ArrowDown", true, 5],
    ["ArrowUp from f lands above it", 5, "ArrowUp", false, 1],
    ["ArrowUp from the first line goes on to the grid", 1, "ArrowUp", false, null],
    ["ArrowDown from the last line goes on to the grid", 4, "ArrowDown", false, null],
    ["ArrowRight at the end is the edge", 6, "ArrowRight", false, null],
    ["ArrowRight onto the button", 5, "ArrowRight", false, 6],
    ["Shift+ArrowRight onto the button lands on the last photo", 5, "ArrowRight", true, 5],
    ["End", 0, "End", false, 6],
    ["Home", 4, "Home", false, 0],
  ])("%s", (_, from, key, shift, expected) => {
    expect(stripStep(opened, from, key, shift)).toBe(expected);
  });
});
