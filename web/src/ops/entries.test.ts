import { describe, expect, it } from "vitest";
import { groupEntries, nameEntries, optionId, type GroupDestination, type PhotoFacts } from "./entries";
import { flagRows } from "../inspector/flags";
import { nearbyShown, type NearbyState } from "./useOps";
import { hidesOnKey, photoMenuRows } from "./photoMenu";
import type { SubjectRow } from "../job/view";
import { movedRecord, photoRecord, resolvedGroup } from "../testing/records";

const row = (key: string, name: string, latestTapAtMs: number | null): SubjectRow => ({
  key,
  name,
  sortKey: name,
  detail: "1A",
  taps: latestTapAtMs === null ? 0 : 1,
  latestTapAtMs,
  flags: [],
  rank: null,
});
const ref = (key: string) => ({ ref: "issued" as const, id: 1, key });
const photo = (code: string[] | null, tapped: string[], correctedAtMs: number | null = 1_000): PhotoFacts =>
  photoRecord({
    id: "p.jpg",
    correctedAtMs,
    tagged: code === null ? null : { tagged: "subjects", subjects: code.map(ref) },
    tapped: tapped.map(ref),
  });
const everyone = [row("a", "Ana", 900), row("b", "Ben", 5_000), row("c", "Cleo", null), row("d", "Dev", 1_200)];
const shape = (e: ReturnType<typeof nameEntries>) => e.sections.map((s) => [s.heading, s.entries.map((x) => x.lead)]);

describe("Move to: the Names tab", () => {
  it.each([
    [
      "three photos whose codes all name one person list them first",
      [photo(["c"], ["a"]), photo(["c"], ["a"]), photo(["c"], ["a"])],
      [
        ["Its access code", ["Cleo"]],
        ["Its tap", ["Ana"]],
        ["Tapped", ["Dev", "Ben"]],
      ],
      null,
    ],
    [
      "photos whose codes disagree list no code section; the tap's name is not listed twice",
      [photo(["c"], ["a"]), photo(["b"], ["a"])],
      [
        ["Its tap", ["Ana"]],
        ["Tapped", ["Dev", "Ben"]],
        ["Not tapped", ["Cleo"]],
      ],
      null,
    ],
    [
      "a photo without a tap lists the never-tapped first, the rest by nearness",
      [photo(null, [], 1_100)],
      [
        ["Not tapped", ["Cleo"]],
        ["Tapped", ["Dev", "Ana", "Ben"]],
      ],
      0,
    ],
    [
      "a photo whose code and tap agree starts the cursor on the first entry",
      [photo(["a"], ["a"])],
      [
        ["Its access code", ["Ana"]],
        ["Tapped", ["Dev", "Ben"]],
        ["Not tapped", ["Cleo"]],
      ],
      0,
    ],
  ])("%s", (_what, photos, sections, cursor) => {
    const entries = nameEntries(everyone, photos, "");
    expect(shape(entries)).toEqual(sections);
    expect(entries.cursor).toBe(cursor);
  });
  it("the find text narrows by a lower-case substring", () => {
    expect(shape(nameEntries(everyone, [photo(null, [])], "E"))).toEqual([
      ["Not tapped", ["Cleo"]],
      ["Tapped", ["Dev", "Ben"]],
    ]);
    expect(nameEntries(everyone, [photo(null, [])], "zz")).toEqual({ sections: [], cursor: null });
  });
});

describe("Move to: the Groups tab and option ids", () => {
  const group = (
    key: string,
    field: string,
    dimension: string,
    value: string,
    scope: string | null,
  ): GroupDestination => ({
    group: {
      reading: "resolved",
      key,
      field,
      dimension,
      value,
      scope: scope === null ? { kind: "job" } : { kind: "named", value: scope },
      scopeField: null,
    },
    narrowed: "kept",
  });
  it("groups match on label or scope without accents, ordered by the view's order of fields, then value, scope", () => {
    const groups = [
      group("g3", "team", "Team", "Élan", null),
      group("g1", "class", "Class", "1B", "North"),
      group("g2", "class", "Class", "1A", "Nörth"),
    ];
    expect(groupEntries(groups, "north").sections[0].entries.map((e) => [e.lead, e.meta])).toEqual([
      ["Class: 1A", "Nörth"],
      ["Class: 1B", "North"],
    ]);
    expect(groupEntries(groups, "elan").sections[0].entries.map((e) => e.key)).toEqual(["g3"]);
    expect(groupEntries(groups, "nothing").cursor).toBeNull();
  });
  it("an option id writes every other character as its code point", () => {
    expect(optionId("subject:12")).toBe("move-to-subject_58_12");
    expect(optionId("\0group\0a b")).toBe("move-to-_0_group_0_a_32_b");
  });
});

describe("flag rows and a nearby press as shown", () => {
  it("raise where the flag is not carried, clear where it is; eyes closed never has a row", () => {
    const named = { ...row("a", "Ana", 1), flags: ["needs-review" as const] };
    expect(flagRows(["absent", "needs-review", "eyes-closed", "reshoot-requested"], named, true)).toEqual([
      { flag: "absent", raised: true, title: "Absent", symbol: "person.slash.fill", enabled: false },
      { flag: "needs-review", raised: false, title: "No review needed", symbol: "flag.slash.fill", enabled: false },
      { flag: "reshoot-requested", raised: true, title: "Needs reshoot", symbol: "repeat", enabled: false },
    ]);
  });
  it.each<[string, Partial<NearbyState>, number | null, number, number, unknown]>([
    ["pressing is pending", { phase: "pressing" }, null, 3, -1, { shown: "pending" }],
    ["landed waits for the read past its revision", { phase: "landed", after: 3 }, 50, 3, -1, { shown: "pending" }],
    [
      "landed shows once the photo carries the move",
      { phase: "landed", after: 3 },
      50,
      4,
      -1,
      { shown: "landed", how: "file", name: "Ana" },
    ],
    ["a landed move the photo no longer carries shows nothing", { phase: "landed", after: 3 }, 60, 4, -1, null],
    [
      "undone with no move left shows undone",
      { phase: "undone", undoAfter: 5 },
      null,
      6,
      -1,
      { shown: "undone", name: "Ana" },
    ],
    [
      "undone while the move is still there shows landed",
      { phase: "undone", undoAfter: 5 },
      50,
      6,
      -1,
      { shown: "landed", how: "file", name: "Ana" },
    ],
    [
      "undone with a failed read shows undone",
      { phase: "undone", undoAfter: 5 },
      50,
      6,
      6,
      { shown: "undone", name: "Ana" },
    ],
  ])("%s", (_what, state, movedAt, readAt, failedAt, shown) => {
    const base: NearbyState = {
      op: 1,
      photo: "p.jpg",
      name: "Ana",
      how: "file",
      atMs: 50,
      after: 0,
      undoAfter: 0,
      phase: "pressing",
    };
    const p = photoRecord({ id: "p.jpg", moved: movedAt === null ? null : movedRecord({ atMs: movedAt }) });
    expect(nearbyShown({ ...base, ...state }, p, readAt, failedAt)).toEqual(shown);
  });
});

describe("the photo context menu and the hiding keys", () => {
  const acts = { moveTo: () => {}, openMove: () => {}, removeName: () => {}, hide: () => {} };
  const titles = (rows: ReturnType<typeof photoMenuRows>) =>
    rows.map((r) => (r.kind === "separator" ? "—" : "title" in r ? r.title : ""));
  const names = new Map([
    ["a", "Ana"],
    ["b", "Ben"],
  ]);
  it("a photo whose tap and code disagree offers both names first", () => {
    const p = photoRecord({
      id: "p.jpg",
      status: "tag-disagrees",
      tapped: [ref("a")],
      tagged: { tagged: "subjects", subjects: [ref("b")] },
    });
    expect(titles(photoMenuRows([p], names, acts))).toEqual([
      "Its tap",
      "Move to Ana",
      "Its access code",
      "Move to Ben",
      "—",
      "Move to…",
      "Remove Name",
      "—",
      "Hide Photo",
    ]);
  });
  it("group photos offer Remove Group; several photos hide by count", () => {
    const g = photoRecord({ id: "g.jpg", status: "assigned", group: resolvedGroup({ key: "\0group\0x" }) });
    const rows = photoMenuRows([g, { ...g, id: "h.jpg" }], names, acts);
    expect(titles(rows)).toEqual(["Move to…", "Remove Group", "—", "Hide 2 Photos"]);
  });
  it.each([
    [{ key: "Delete" }, true],
    [{ key: "Delete", ctrlKey: true }, false],
    [{ key: "Backspace" }, true],
    [{ key: "Backspace", ctrlKey: true }, true],
    [{ key: "Backspace", ctrlKey: true, metaKey: true }, false],
    [{ key: "Delete", shiftKey: true }, false],
    [{ key: "Delete", repeat: true }, false],
    [{ key: "x" }, false],
  ])("%o hides: %s", (e, hides) => {
    expect(
      hidesOnKey({ repeat: false, shiftKey: false, altKey: false, metaKey: false, ctrlKey: false, ...e }, "linux"),
    ).toBe(hides);
  });
});
