import { describe, expect, it } from "vitest";
import { emptyFace, filtered, holdingsById, narrowed, sections, syncLine, type JobRow, type JobsView } from "./list";
import { newerHoldings } from "./runners";
import type { JobHolding } from "./words";

const row = (id: number, daysAgo: number | null | "none", band: "active" | "past" = "active"): JobRow => ({
  id,
  lead: `Job ${id}`,
  detail: "",
  band,
  day: daysAgo === "none" ? null : { year: 2026, month: 12, day: 17, daysAgo },
  expected: null,
});
const holding = (job: number, state: JobHolding["state"]): JobHolding => ({
  job,
  state,
  subjects: null,
  pulledAtMs: null,
  closedAtMs: null,
  closedBy: null,
  offer: null,
  openable: false,
  colleaguesTaps: false,
});
const view = (rows: JobRow[], more: Partial<JobsView> = {}): JobsView => ({
  rows,
  held: rows.length,
  pulledAtMs: 1,
  refusal: null,
  query: "",
  ...more,
});

describe("sections", () => {
  it("places rows by day and band, in drawing order, keeping the view's order inside", () => {
    const drawn = sections([
      row(1, -8),
      row(2, 4),
      row(3, 0),
      row(4, "none"),
      row(5, 30, "past"),
      row(6, -7),
      row(7, -1),
    ]);
    expect(drawn.map((s) => [s.key, s.title, s.rows.map((r) => r.id)])).toEqual([
      ["today", "Today", [3]],
      ["this-week", "This week", [2, 6, 7]],
      ["later", "Later", [1]],
      ["no-date", "No date yet", [4]],
      ["past", "Past", [5]],
    ]);
  });
  it("an unreadable today makes one section without a heading", () => {
    expect(sections([row(1, 0), row(2, null)])).toEqual([{ key: null, title: "", rows: [row(1, 0), row(2, null)] }]);
  });
});

describe("filters", () => {
  const rows = [row(1, 0), row(2, 0), row(3, 0), row(4, 0), row(5, 0)];
  const held = holdingsById({
    reading: 1,
    couldNotBeRead: false,
    jobs: [holding(1, "absent"), holding(2, "held"), holding(3, "held-and-closed"), holding(4, "closed-and-empty")],
  });
  it.each([
    ["all", [1, 2, 3, 4, 5]],
    ["not-downloaded", [1, 4]],
    ["on-this-device", [2, 3]],
    ["finished", [3, 4]],
  ] as const)("%s", (key, ids) => expect(filtered(rows, held, key).map((r) => r.id)).toEqual(ids));
});

describe("narrowed, empty faces and the sync line", () => {
  it("narrowed by a filter or a query that changed the count", () => {
    expect(narrowed(null, "x", "finished")).toBe(false);
    expect(narrowed(view([row(1, 0)]), "", "finished")).toBe(true);
    expect(narrowed(view([row(1, 0)], { held: 3 }), "oak", "all")).toBe(true);
    expect(narrowed(view([row(1, 0)], { held: 1 }), "oak", "all")).toBe(false);
  });
  it("faces, first match wins", () => {
    expect(emptyFace(view([row(1, 0)]), 0, false, "GotPhoto")?.text).toBe("No job of that kind here.");
    expect(emptyFace(view([], { held: 4 }), 0, true, "GotPhoto")).toEqual({
      kind: "no-match",
      text: "No job matches what you typed.",
      button: "Clear the search",
    });
    expect(emptyFace(view([], { held: 0 }), 0, true, "GotPhoto")?.kind).toBe("syncing");
    expect(emptyFace(view([], { held: 0, pulledAtMs: null }), 0, false, "GotPhoto")).toEqual({
      kind: "never-pulled",
      text: "No jobs read yet.",
      more: "Refresh to fetch them from GotPhoto.",
    });
    expect(emptyFace(view([], { held: 0 }), 0, false, "GotPhoto")?.text).toBe("No jobs on this GotPhoto login.");
    expect(emptyFace(view([row(1, 0)]), 1, false, "GotPhoto")).toBeNull();
  });
  it("sync line", () => {
    expect(syncLine(null, "computer", 0)).toBe("Not synced on this computer yet");
    expect(syncLine(view([], { pulledAtMs: 1_000 }), "computer", 31_000)).toBe("Synced just now");
    expect(syncLine(view([], { pulledAtMs: 0 }), "computer", 5 * 60_000)).toBe("Synced 5 minutes ago");
  });
  it("a newer holdings reading is never replaced by an older one", () => {
    const a = { reading: 2, jobs: [], couldNotBeRead: false };
    const b = { reading: 1, jobs: [], couldNotBeRead: true };
    expect(newerHoldings(a, b)).toBe(a);
    expect(newerHoldings(b, a)).toBe(a);
    expect(newerHoldings(null, b)).toBe(b);
  });
});
