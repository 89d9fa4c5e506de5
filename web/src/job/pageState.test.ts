import { describe, expect, it } from "vitest";
import { firstPageState, pageReducer, type PageAction, type PageState } from "./pageState";
import type { Photo } from "./view";
import { photoRecord, photoSheetRecord } from "../testing/records";

const rowOf = (...ids: string[]): Photo[] => ids.map((id) => photoRecord({ id }));
const byRow = new Map([
  ["ann", rowOf("a1", "a2", "a3")],
  ["bob", rowOf("b1")],
]);
const run = (state: PageState, ...actions: PageAction[]) => actions.reduce(pageReducer, state);
const picking = (picked: PageState["picked"]) => ({ ...firstPageState, picked });

describe("selecting a name", () => {
  it.each<[string, PageState["picked"], string | null, PageState["picked"]]>([
    [
      "keeps picks that all lie in its row, in the row's order",
      { on: null, ids: ["a3", "a1"], anchor: "a3" },
      "ann",
      { on: "ann", ids: ["a1", "a3"], anchor: "a3" },
    ],
    ["drops picks one of which lies elsewhere", { on: "ann", ids: ["a1", "b1"], anchor: "a1" }, "bob", null],
    [
      "keeps picks already on that row as they are",
      { on: "bob", ids: ["b1"], anchor: "b1" },
      "bob",
      { on: "bob", ids: ["b1"], anchor: "b1" },
    ],
    [
      "keeps picks when the selection is cleared",
      { on: "ann", ids: ["a2"], anchor: "a2" },
      null,
      { on: "ann", ids: ["a2"], anchor: "a2" },
    ],
  ])("%s", (_, before, key, after) => {
    const state = run(picking(before), { kind: "select", key, byRow });
    expect(state.selected).toBe(key);
    expect(state.picked).toEqual(after);
  });
});

describe("the sheet read again", () => {
  it.each<[string, PageState["picked"], PageState["picked"]]>([
    [
      "drops picks that left their row and moves the anchor to the first left",
      { on: "ann", ids: ["a2", "gone", "a3"], anchor: "gone" },
      { on: "ann", ids: ["a2", "a3"], anchor: "a2" },
    ],
    [
      "keeps the anchor when it stayed",
      { on: "ann", ids: ["gone", "a3"], anchor: "a3" },
      { on: "ann", ids: ["a3"], anchor: "a3" },
    ],
    ["unpicks when none is left", { on: "bob", ids: ["gone"], anchor: "gone" }, null],
    [
      "leaves a pick outside the rows alone",
      { on: null, ids: ["held"], anchor: "held" },
      { on: null, ids: ["held"], anchor: "held" },
    ],
  ])("%s", (_, before, after) => {
    expect(run(picking(before), { kind: "sheet-changed", byRow }).picked).toEqual(after);
  });

  it("changes nothing when every pick is still there", () => {
    const state = picking({ on: "ann", ids: ["a1"], anchor: "a1" });
    expect(pageReducer(state, { kind: "sheet-changed", byRow })).toBe(state);
  });

  it("keeps the revision a failed read was asked at, and the sheet read before it", () => {
    const sheet = photoSheetRecord();
    const state = run(
      firstPageState,
      { kind: "reread" },
      { kind: "sheet-read", revision: 1, sheet },
      { kind: "reread" },
      { kind: "sheet-failed", revision: 2 },
    );
    expect(state).toMatchObject({ revision: 2, readAt: 2, failedAt: 2 });
    expect(state.sheet).toBe(sheet);
    expect(run(state, { kind: "sheet-read", revision: 3, sheet })).toMatchObject({ readAt: 3, failedAt: 2 });
  });
});

describe("the filters", () => {
  const filtered = run(
    firstPageState,
    { kind: "completion", completion: "not-done" },
    { kind: "absence", absence: "absent" },
    { kind: "toggle-mark", flag: "absent" },
    { kind: "toggle-mark", flag: "eyes-closed" },
    { kind: "toggle-mark", flag: "absent" },
    { kind: "ask", change: (a) => ({ ...a, query: "ann", within: [{ field: "class", value: "1" }] }) },
  );

  it("toggle marks on and off", () => {
    expect(filtered.marks).toEqual(["eyes-closed"]);
  });

  it("reset from the menu keeps the query, cleared from the grid drops it and keeps the marks", () => {
    const reset = pageReducer(filtered, { kind: "reset-filters" });
    expect(reset).toMatchObject({
      completion: "everyone",
      absence: "everyone",
      marks: [],
      asked: { query: "ann", within: [] },
    });
    const cleared = pageReducer(filtered, { kind: "clear-filters" });
    expect(cleared).toMatchObject({
      completion: "everyone",
      absence: "everyone",
      marks: ["eyes-closed"],
      asked: { query: "", within: [] },
    });
  });
});

describe("the question asked", () => {
  const asked = {
    query: "ann",
    within: [{ field: "class", value: "1" }],
    order: "given-name",
    groupBy: "class",
  } as const;
  const state = { ...firstPageState, asked: { ...asked, within: [...asked.within] } };
  // The names are read again for each new `asked`: a change that asks the
  // same thing leaves the state as it is, or an answer applied again would
  // read them without end.
  it.each<[string, PageAction]>([
    ["the same grouping", { kind: "ask", change: (a) => ({ ...a, groupBy: "class" }) }],
    ["the same query and order", { kind: "ask", change: (a) => ({ ...a, query: "ann", order: "given-name" }) }],
    ["a copy of the narrowing", { kind: "ask", change: (a) => ({ ...a, within: [{ field: "class", value: "1" }] }) }],
  ])("keeps the state for %s", (_, action) => {
    expect(pageReducer(state, action)).toBe(state);
  });

  it("keeps the question when the filters reset or clear with nothing to take off", () => {
    const plain = { ...firstPageState, asked: { ...firstPageState.asked, within: [] } };
    expect(pageReducer(plain, { kind: "reset-filters" }).asked).toBe(plain.asked);
    expect(pageReducer(plain, { kind: "clear-filters" }).asked).toBe(plain.asked);
  });

  it("asks anew for a change", () => {
    const next = pageReducer(state, {
      kind: "ask",
      change: (a) => ({ ...a, within: [{ field: "class", value: "2" }] }),
    });
    expect(next.asked).toEqual({ ...asked, within: [{ field: "class", value: "2" }] });
  });
});
