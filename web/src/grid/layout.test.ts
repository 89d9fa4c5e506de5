import { describe, expect, it } from "vitest";
import { fitStrip, isWide, itemsInView, pictureCandidates } from "./layout";
import { carried, innermostTarget, landingOf, settleDrop, visibleArea, type Box } from "./drop";
import { notMatchedKey } from "../job/view";

const tall = (n: number) => Array<boolean>(n).fill(false);

describe("photos on a line", () => {
  // [case, shapes, strip width in rem, scale, landing, opened, shown]
  it.each([
    ["30 rem, 20 tall photos", tall(20), 30, 1, 0, false, 9],
    ["30 rem, exactly 10 tall photos fit without the +N room", tall(10), 30, 1, 0, false, 10],
    ["no measured width", tall(20), null, 1, 0, false, 4],
    ["no measured width, fewer photos", tall(2), null, 1, 0, false, 2],
    ["never more than 12", tall(40), 100, 1, 0, false, 12],
    ["opened rows show all", tall(40), 10, 1, 0, true, 40],
    ["at least one, however narrow", tall(5), 1, 1, 0, false, 1],
    ["none when photos land on a narrow strip", tall(5), 1, 1, 2, false, 0],
    ["wide photos take more room", [true, true, true, true, true], 16, 1, 0, false, 2],
    ["the scale widens tiles, not gaps", tall(20), 30, 2, 0, false, 4],
    ["landing placeholders take their room", tall(20), 30, 1, 2, false, 7],
  ] as const)("%s", (_case, shapes, width, scale, landing, opened, shown) => {
    expect(fitStrip(shapes, width, scale, landing, opened)).toBe(shown);
  });
});

describe("shapes and pictures", () => {
  it.each([
    [{ width: 300, height: 200, orientation: 1 }, true],
    [{ width: 300, height: 200, orientation: 6 }, false],
    [{ width: 200, height: 300, orientation: 8 }, true],
    [{ width: null, height: 200, orientation: 1 }, false],
    [{ width: 200, height: 200, orientation: 1 }, false],
  ])("%o wide: %s", (shape, wide) => expect(isWide(shape)).toBe(wide));

  const p = { tile: "t", thumbnail: "m", large: "l", width: 300, height: 200, orientation: 1 };
  it.each([
    ["a wide tile at 2x fits the tile", 1, 2, ["t"]],
    ["a wide tile at 3x needs the thumbnail", 1, 3, ["m", "t"]],
    ["a wide tile at scale 3, 3x needs the large picture", 3, 3, ["l", "m", "t"]],
  ] as const)("%s", (_case, scale, ratio, order) => {
    expect(pictureCandidates(p, scale, 16, ratio)).toEqual(order);
  });
  it("an empty address is skipped", () => {
    expect(pictureCandidates({ ...p, large: "" }, 3, 16, 3)).toEqual(["m", "t"]);
  });
});

describe("items in view", () => {
  const ends = Array.from({ length: 20000 }, (_, i) => (i + 1) * 50);
  it.each([
    ["the top", 0, 800, 0, { first: 0, end: 17 }],
    ["the middle, with spares", 10000, 500, 2, { first: 198, end: 213 }],
    ["past the end", 2_000_000, 800, 0, { first: 20000, end: 20000 }],
    ["above the list", -300, 400, 0, { first: 0, end: 3 }],
  ] as const)("%s", (_case, top, height, spare, range) => {
    expect(itemsInView(ends, top, height, spare)).toEqual(range);
  });
  it("an empty list draws nothing", () => expect(itemsInView([], 0, 100, 3)).toEqual({ first: 0, end: 0 }));
});

describe("drop rules", () => {
  const list: Box = { left: 0, top: 0, right: 1000, bottom: 800 };
  const visible = visibleArea(
    list,
    { left: 0, top: 0, right: 1000, bottom: 100 },
    { left: 0, top: 760, right: 1000, bottom: 800 },
  );
  const section: Box = { left: 0, top: 100, right: 1000, bottom: 600 };
  const card: Box = { left: 10, top: 200, right: 500, bottom: 260 };
  const underDock: Box = { left: 0, top: 40, right: 1000, bottom: 90 };
  const targets = [
    { id: "section", box: section },
    { id: "card", box: card },
    { id: "hidden-row", box: underDock },
  ];
  it.each([
    ["a drop on the card inside a section lands on the card", "card", { x: 50, y: 220 }, "card"],
    ["the toolkit's larger target under a smaller one lands nowhere", "section", { x: 50, y: 220 }, null],
    ["a row under the notice dock takes nothing", "hidden-row", { x: 50, y: 60 }, null],
    ["a point on the bar takes nothing", "section", { x: 50, y: 770 }, null],
    ["a right or bottom edge is outside the card", "section", { x: 500, y: 220 }, "section"],
    ["no pointer: the toolkit's answer stands", "card", null, "card"],
    ["no target: nothing", null, { x: 50, y: 220 }, null],
  ] as const)("%s", (_case, chosen, pointer, lands) => {
    expect(settleDrop(chosen, pointer, visible, targets)).toBe(lands);
  });
  it("a tie goes to the first", () => {
    expect(
      innermostTarget({ x: 1, y: 1 }, [
        { id: "a", box: list },
        { id: "b", box: list },
      ]),
    ).toBe("a");
  });
  it.each([
    ["the row it came from puts it back", "ana", "ana", { put: "back" }],
    ["nothing puts it back", "ana", null, { put: "back" }],
    ["another name", "ana", "ben", { put: "name", key: "ben" }],
    ["a group card", "ana", "\u0000group\u0000class\u00001A", { put: "group", key: "\u0000group\u0000class\u00001A" }],
    ["Not matched takes the names off", "ana", notMatchedKey, { put: "off" }],
    ["from Not matched onto a name", notMatchedKey, "ana", { put: "name", key: "ana" }],
  ] as const)("%s", (_case, from, to, landing) => {
    expect(landingOf(from, to)).toEqual(landing);
  });
  it("a drag carries the picked photos when it starts on one of them", () => {
    const picked = { on: "ana", ids: ["a", "b"] };
    expect(carried("b", "ana", picked)).toEqual(["a", "b"]);
    expect(carried("c", "ana", picked)).toEqual(["c"]);
    expect(carried("a", "ben", picked)).toEqual(["a"]);
    expect(carried("a", "ana", null)).toEqual(["a"]);
  });
});
