import { describe, expect, it } from "vitest";
import type { Standing, UploadRow, UploadsShown } from "../jobs/uploads";
import { controlShape, FailureGatherer, fixList, keepTicked, noticesOn, popoverRows } from "./board";
import type { Fix } from "./words";

const P = "GotPhoto";
const fix = (frame: string, listed: number): Fix => ({ frame, photo: `p${frame}`, name: `${frame}.jpg`, fix: { fix: "maybe-duplicate" }, group: false, listed });
const waiting = (uploaded = 0, photos: number | null = 10): Standing => ({ standing: "waiting", place: 0, photos, uploaded, bytes: null, toFix: [], fixed: [] });
const uploading = (finished: number, photos = 10, failed: string[] = []): Standing => ({
  standing: "uploading",
  photos,
  finished,
  failed: failed.map((frame) => ({ frame, why: { failure: "refused" }, people: [], group: false })),
  flying: [],
  sentBytes: 0,
  photoBytes: 0,
  filled: (finished / photos) * 1_000_000,
  rate: 0,
  steadiness: "unread",
  toSend: null,
  storage: null,
  toFix: [],
  fixed: [],
});
const ended = (toFix: Fix[] = [], fixed: Fix[] = []): Standing => ({
  standing: "ended",
  atMs: 0,
  photos: { uploaded: 10, confirmed: 10 },
  toFix,
  fixed,
  notUploaded: [],
  unconfirmed: [],
});
const row = (job: number, standing: Standing, o: Partial<UploadRow> = {}): UploadRow => ({
  job,
  name: `Job ${job}`,
  listed: true,
  press: 1,
  standing,
  stopping: false,
  cleared: false,
  ...o,
});
const board = (rows: UploadRow[], o: Partial<UploadsShown> = {}): UploadsShown => ({
  queue: { state: "idle" },
  rows,
  elsewhere: null,
  started: null,
  rereads: [],
  ...o,
});

describe("the control's shape", () => {
  it.each([
    ["only cleared rows: not drawn", board([row(1, ended(), { cleared: true })]), { present: false, dot: false, shape: "idle", fraction: null }],
    ["uploading", board([row(1, uploading(5))]), { present: true, dot: false, shape: "uploading", fraction: 0.5 }],
    [
      "queue stopped at a waiting row",
      board([row(1, waiting(2))], { queue: { state: "stopped", stop: { stop: "unreachable" } } }),
      { present: true, dot: true, shape: "stopped", fraction: 0.2 },
    ],
    [
      "another login's job waits",
      board([], { elsewhere: { login: "bo", jobs: 1, rows: [row(2, waiting(0, null))] } }),
      { present: true, dot: false, shape: "paused", fraction: 0 },
    ],
    ["an ended row with fixes", board([row(1, ended([fix("a", 0)]))]), { present: true, dot: true, shape: "idle", fraction: null }],
  ])("%s", (_, b, shape) => expect(controlShape(b)).toEqual(shape));
});

describe("the popover's rows", () => {
  it("puts our active rows first, then the other login's, then the rest, with the head marks", () => {
    const b = board([row(1, ended()), row(2, waiting()), row(3, waiting()), row(4, ended(), { cleared: true })], {
      queue: { state: "paused", pause: { pause: "renewing" } },
      elsewhere: { login: null, jobs: 1, rows: [row(9, waiting())] },
    });
    expect(popoverRows(b).map((r) => [r.key, r.mark])).toEqual([
      ["row-2", "paused"],
      ["row-3", null],
      ["elsewhere-9", "paused"],
      ["row-1", null],
    ]);
  });

  it("orders the fixes to do and done as they were listed", () => {
    expect(fixList(ended([fix("c", 2), fix("a", 0)], [fix("b", 1)])).map((f) => [f.fix.frame, f.done])).toEqual([
      ["a", false],
      ["b", true],
      ["c", false],
    ]);
  });

  it("keeps only ticks on fixes still to do", () => {
    const rows = [row(1, ended([fix("a", 0)], [fix("b", 1)]))];
    expect([...keepTicked(new Set(["1:a:pa", "1:b:pb", "2:a:pa"]), rows)]).toEqual(["1:a:pa"]);
  });
});

describe("what a new reading says", () => {
  it.each([
    ["19 % to 31 % says 30 percent once", uploading(19, 100), uploading(31, 100), [{ text: "Job 1, 30 percent", fault: false }]],
    ["reaching every photo says no percent", uploading(95, 100), uploading(100, 100), []],
    ["within the same tenth says nothing", uploading(31, 100), uploading(39, 100), []],
    ["an upload that ended", uploading(9), ended(), [{ text: `Job 1. Uploaded and filed in ${P}.`, fault: false }]],
  ])("%s", (_, before, after, said) => {
    expect(noticesOn(board([row(1, before)]), board([row(1, after)]), P, 0)).toEqual(said);
  });

  it("matches rows by job and press, and says a queue that newly stopped", () => {
    const stopped = { state: "stopped" as const, stop: { stop: "unreachable" as const } };
    const said = noticesOn(board([row(1, uploading(1))]), board([row(1, ended(), { press: 2 })], { queue: stopped }), P, 0);
    expect(said).toEqual([{ text: `Zev could not reach ${P}, so uploading stopped. Try again later.`, fault: true }]);
    expect(noticesOn(board([], { queue: stopped }), board([], { queue: stopped }), P, 0)).toEqual([]);
  });

  it("gathers failures within a second into one sentence a row", () => {
    const g = new FailureGatherer();
    g.note(board([row(1, uploading(2, 10, ["a"]))]), 1_000);
    g.note(board([row(1, uploading(3, 10, ["a", "b", "c"]))]), 1_500);
    expect(g.nextDue()).toBe(2_000);
    expect(g.due(1_999)).toEqual([]);
    expect(g.due(2_000)).toEqual([{ text: "Job 1, 3 photos did not upload", fault: false }]);
    // Frames already heard of are not said again.
    g.note(board([row(1, uploading(3, 10, ["a", "b", "c"]))]), 3_000);
    expect(g.nextDue()).toBeNull();
  });
});
