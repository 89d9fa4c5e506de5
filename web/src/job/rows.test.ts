import { describe, expect, it } from "vitest";
import { namesTold, nothingWords, shownRows, takesText, zoomStep, type Filters, type TextTaker } from "./rows";
import { subjectsViewRecord } from "../testing/records";
import { filterLabel, filterMenu, orderMenu, type FilterActions } from "./menus";
import type { MenuRow } from "../elements/sheets";
import type { SubjectRow, SubjectsView } from "./view";

const row = (key: string, over: Partial<SubjectRow> = {}): SubjectRow => ({
  key,
  name: key,
  sortKey: key,
  detail: "",
  taps: 0,
  latestTapAtMs: null,
  flags: [],
  rank: null,
  ...over,
});
const rows = [
  row("a", { taps: 2 }),
  row("b", { flags: ["absent"] }),
  row("c", { taps: 1, flags: ["needs-review"] }),
  row("d"),
];
const f = (over: Partial<Filters>): Filters => ({ completion: "everyone", absence: "everyone", marks: [], ...over });
const keys = (r: SubjectRow[]) => r.map((x) => x.key).join("");

describe("names told", () => {
  it("adds the group only where two rows share a name", () => {
    const told = namesTold([
      row("1", { name: "Ben Conti", detail: "1A" }),
      row("2", { name: "Ben Conti", detail: "2B" }),
      row("3", { name: "Ada Adler", detail: "1A" }),
      row("1", { name: "Ben Conti", detail: "1A" }),
      row("4", { name: "Eva Engel", detail: "" }),
      row("5", { name: "Eva Engel", detail: "" }),
    ]);
    expect([...told]).toEqual([
      ["1", "Ben Conti (1A)"],
      ["2", "Ben Conti (2B)"],
      ["3", "Ada Adler"],
      ["4", "Eva Engel"],
      ["5", "Eva Engel"],
    ]);
  });
});

describe("rows shown", () => {
  it.each([
    ["everyone", f({}), true, true, "abcd"],
    ["done", f({ completion: "done" }), true, true, "ac"],
    ["not done", f({ completion: "not-done" }), true, true, "bd"],
    ["done before the logs are read shows every row", f({ completion: "done" }), false, false, "abcd"],
    ["absent", f({ absence: "absent" }), true, true, "b"],
    ["absent with flags known but no logs", f({ absence: "absent" }), false, true, "b"],
    ["present without logs is not applied", f({ absence: "present" }), false, true, "abcd"],
    ["marks", f({ marks: ["needs-review"] }), true, true, "c"],
    ["marks while flags are unknown", f({ marks: ["needs-review"] }), false, false, "abcd"],
  ] as const)("%s", (_case, filters, logs, flags, shown) => {
    expect(keys(shownRows(rows, filters, logs, flags))).toBe(shown);
  });
  it("orders by rank where both have one, then by sort key with numbers by value, then key", () => {
    const list = [
      row("x", { sortKey: "pupil 10" }),
      row("y", { sortKey: "pupil 9" }),
      row("z", { sortKey: "Pupil 9" }),
      row("r2", { sortKey: "zz", rank: 2 }),
      row("r1", { sortKey: "zz", rank: 1 }),
    ];
    expect(shownRows(list, f({}), true, true).map((r) => r.key)).toEqual(["y", "z", "x", "r1", "r2"]);
  });
  it("the nothing sentence follows the first filter that applies", () => {
    expect(nothingWords("ann", f({ marks: ["absent"] }))).toBe("Nobody matches what you typed.");
    expect(nothingWords("", f({ marks: ["absent"], completion: "done" }))).toBe(
      "Nobody on this list carries that mark.",
    );
    expect(nothingWords("", f({ completion: "not-done" }))).toBe("Everybody on this list has a tap recorded.");
    expect(nothingWords("", f({ absence: "present" }))).toBe("Everybody on this list is marked absent.");
    expect(nothingWords("", f({}))).toBe("Nobody matches what you typed.");
  });
});

describe("tile zoom", () => {
  it.each([
    [110, true, 125],
    [110, false, 100],
    [125, true, 150],
    [125, false, 100],
    [300, true, 300],
    [100, false, 100],
  ])("from %i (larger: %s) to %i", (from, larger, to) => expect(zoomStep(from, larger)).toBe(to));
});

describe("menus", () => {
  const view: SubjectsView = subjectsViewRecord({
    arrangement: ["Class", "Teacher"],
    offeredFlags: ["absent", "needs-review"],
    rows: [row("a")],
    elsewhere: [],
    journals: { state: "nothing-here" },
    menu: [
      { path: [{ field: "Class", value: "1A" }], deeper: [1], subjects: 20 },
      {
        path: [
          { field: "Class", value: "1A" },
          { field: "Teacher", value: "Hill" },
        ],
        deeper: [],
        subjects: 20,
      },
    ],
    roots: [0],
  });
  const state = {
    completion: "everyone",
    absence: "everyone",
    marks: [],
    within: [{ field: "Class", value: "1A" }],
  } as const;
  const noop: FilterActions = {
    setCompletion: () => {},
    setAbsence: () => {},
    toggleMark: () => {},
    setWithin: () => {},
    reset: () => {},
  };
  const titles = (rows: MenuRow[]): unknown[] =>
    rows.map((r) =>
      r.kind === "separator"
        ? "—"
        : r.kind === "header"
          ? `#${r.title}`
          : r.kind === "submenu"
            ? { [r.title + (r.checked ? " ✓" : "")]: titles(r.rows) }
            : `${r.title}${r.checked ? " ✓" : ""}${r.enabled === false ? " (off)" : ""}`,
    );
  it("the filter menu: reset, completion and absence off before the logs are read, marks, the group tree", () => {
    expect(titles(filterMenu(view, state, noop))).toEqual([
      "Reset filters",
      "—",
      "Everyone ✓",
      "Done (off)",
      "Not done (off)",
      "—",
      "Anybody ✓",
      "Not absent (off)",
      "Absent (off)",
      "—",
      "Needs review (off)",
      "—",
      "All names",
      "#Class",
      { "1A (20) ✓": ["All names ✓", "#Teacher", "Hill (20)"] },
    ]);
  });
  it("the filter button says what it filters", () => {
    expect(filterLabel({ ...state, within: [] }, "")).toBe("Filter names");
    expect(
      filterLabel({ completion: "done", absence: "absent", marks: ["needs-review"], within: state.within }, "1A"),
    ).toBe("Filter names, showing 1A, Done, Absent, Needs review");
  });
  it("the order menu offers grouping only when the view does", () => {
    expect(
      titles(
        orderMenu(
          { ...view, arrangement: [] },
          "family-name",
          null,
          () => {},
          () => {},
        ),
      ),
    ).toEqual(["First name first", "Last name first ✓"]);
    expect(
      titles(
        orderMenu(
          view,
          "given-name",
          "Class",
          () => {},
          () => {},
        ),
      ),
    ).toEqual(["#Name order", "First name first ✓", "Last name first", "—", "#Group By", "None", "Class ✓", "Teacher"]);
  });
});

describe("what takes text", () => {
  const el = (tag: string, type: string | null = null, editable = false) =>
    ({ tagName: tag.toUpperCase(), isContentEditable: editable, getAttribute: () => type }) satisfies TextTaker;
  it.each([
    [el("input"), true],
    [el("input", "search"), true],
    [el("input", "range"), false],
    [el("input", "Checkbox"), false],
    [el("input", "submit"), false],
    [el("textarea"), true],
    [el("select"), true],
    [el("div", null, true), true],
    [el("button"), false],
    [null, false],
  ])("%#", (element, expected) => {
    expect(takesText(element)).toBe(expected);
  });
});
