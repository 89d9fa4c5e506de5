import { describe, expect, it } from "vitest";
import type { Holdings, JobRow, JobsView } from "../jobs/list";
import type { JobHolding, Standing } from "../jobs/words";
import { choiceOf, dotClass, groups, keptActive, listed, movedActive, rowDisabled } from "./model";

const row = (id: number): JobRow => ({ id, lead: `Job ${id}`, detail: "", band: "active", day: null, expected: null });
const holding = (job: number, state: Standing, extra: Partial<JobHolding> = {}): JobHolding => ({
  job,
  state,
  subjects: null,
  pulledAtMs: null,
  closedAtMs: null,
  closedBy: null,
  offer: null,
  openable: state === "held" || state === "held-and-closed",
  colleaguesTaps: false,
  ...extra,
});
const view = (ids: number[]): JobsView => ({ rows: ids.map(row), held: 0, pulledAtMs: null, refusal: null, query: "" });

describe("the switcher's groups", () => {
  it("puts held jobs first, then those not downloaded, then the rest untitled, each in the reply's order", () => {
    const h: Holdings = {
      reading: 1,
      couldNotBeRead: false,
      jobs: [
        holding(5, "absent"),
        holding(4, "held-and-closed"),
        holding(3, "unknown"),
        holding(2, "held"),
        holding(6, "closed-and-empty"),
      ],
    };
    const gs = groups(view([1, 2, 3, 4, 5, 6]), h, "computer");
    expect(gs.map((g) => [g.key, g.title, g.rows.map((r) => r.id)])).toEqual([
      ["on-this-device", "On this computer", [2, 4]],
      ["not-downloaded", "Not downloaded", [5, 6]],
      ["rest", null, [1, 3]],
    ]);
    expect(listed(gs).map((r) => r.id)).toEqual([2, 4, 5, 6, 1, 3]);
  });

  it("draws each holding's dot, and a pulling one over any holding", () => {
    expect(
      (["held", "held-and-closed", "absent", "closed-and-empty", "unknown"] as Standing[]).map((s) =>
        dotClass(holding(1, s), false),
      ),
    ).toEqual(["dot here", "dot due", "dot away", "dot away", "dot unknown"]);
    expect(dotClass(null, false)).toBe("dot unknown");
    expect(dotClass(holding(1, "held"), true)).toBe("dot pulling");
  });
});

describe("choosing a row", () => {
  const download = { act: "download" as const };
  it.each([
    ["the current job closes, even while held", 1, holding(1, "held"), null, "close", false],
    ["a held job opens", 2, holding(2, "held"), null, "open", false],
    ["a job offered for download downloads", 2, holding(2, "absent", { offer: download }), null, "download", false],
    ["a job already downloading does nothing", 2, holding(2, "absent", { offer: download }), 2, "nothing", true],
    ["an unreadable holding does nothing", 2, holding(2, "unknown", { openable: false }), null, "nothing", true],
    ["no holding at all does nothing", 2, null, null, "nothing", true],
  ])("%s", (_, job, h, downloading, choice, disabled) => {
    expect(choiceOf(job, 1, h, downloading)).toBe(choice);
    expect(rowDisabled(job, h, downloading)).toBe(disabled);
  });
});

describe("the active row", () => {
  const rows = [row(7), row(8), row(9)];
  it("stays while listed, else falls to the current job, the first row, or none", () => {
    expect(keptActive(9, 8, rows)).toBe(9);
    expect(keptActive(4, 8, rows)).toBe(8);
    expect(keptActive(4, 3, rows)).toBe(7);
    expect(keptActive(4, 3, [])).toBeNull();
  });

  it.each([
    ["ArrowDown", 8, 9],
    ["ArrowDown", 9, 9],
    ["ArrowUp", 8, 7],
    ["ArrowUp", 7, 7],
    ["Home", 9, 7],
    ["End", 7, 9],
    ["a", 8, undefined],
  ])("%s from %i gives %s", (key, from, to) => {
    expect(movedActive(key, from, rows)).toBe(to);
  });
});
