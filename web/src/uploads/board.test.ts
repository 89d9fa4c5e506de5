import { describe, expect, it } from "vitest";
import type { Standing, UploadRow, UploadsShown } from "../jobs/uploads";
import {
  controlShape,
  FailureGatherer,
  fixList,
  keepTicked,
  noticesOn,
  popoverRows,
  rowShown,
  type PopRow,
} from "./board";
import type { Fix } from "./words";

const P = "GotPhoto";
const fix = (frame: string, listed: number): Fix => ({
  frame,
  photo: `p${frame}`,
  name: `${frame}.jpg`,
  fix: { fix: "maybe-duplicate" },
  group: false,
  listed,
});
const waiting = (uploaded = 0, photos: number | null = 10): Standing => ({
  standing: "waiting",
  place: 0,
  photos,
  uploaded,
  bytes: null,
  toFix: [],
  fixed: [],
});
const uploading = (finished: number, photos = 10, failed: string[] = []): Standing => ({
  standing: "uploading",
  photos,
  finished,
  failed: failed.map((frame) => ({ frame, why: { failure: "refused", status: 500 }, people: [], group: false })),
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
    [
      "only cleared rows: not drawn",
      board([row(1, ended(), { cleared: true })]),
      { present: false, dot: false, shape: "idle", fraction: null },
    ],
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
    [
      "an ended row with fixes",
      board([row(1, ended([fix("a", 0)]))]),
      { present: true, dot: true, shape: "idle", fraction: null },
    ],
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

describe("a popover row's act and links", () => {
  const left = (frame: string) => ({
    frame,
    why: { failure: "refused" as const, status: 500 },
    people: [],
    group: false,
  });
  const discarded = (failed: string[] = []): Standing => ({
    standing: "discarded",
    atMs: 0,
    photos: { uploaded: 4, confirmed: 10 },
    toFix: [],
    fixed: [],
    failed: failed.map(left),
  });
  const interrupted: Standing = {
    standing: "interrupted",
    photos: { uploaded: 4, confirmed: null },
    toFix: [],
    fixed: [],
  };
  const stopped: Standing = {
    standing: "stopped",
    atMs: 0,
    photos: { uploaded: 4, confirmed: 10 },
    remedy: { remedy: "try-later" },
    cause: { cause: "refused", error: "refused" },
    toFix: [],
    fixed: [],
  };
  const endedLeaving: Standing = { ...ended(), notUploaded: [left("a")] } as Standing;
  const ours = (standing: Standing, o: Partial<UploadRow> = {}): PopRow => ({
    row: row(1, standing, o),
    ours: true,
    key: "row-1",
    mark: null,
  });
  const theirs = (standing: Standing): PopRow => ({
    row: row(2, standing),
    ours: false,
    key: "elsewhere-2",
    mark: "paused",
  });

  it.each([
    [
      "uploading with a failure: Stop, the failure noted",
      ours(uploading(1, 10, ["a"])),
      true,
      {
        act: { act: "stop", enabled: true },
        note: { text: "1 photo did not upload", alert: true },
        expandable: true,
        againLink: false,
      },
    ],
    [
      "being stopped: Stopping… and no note, Stop disabled",
      ours(uploading(1, 10, ["a"]), { stopping: true }),
      true,
      { status: { text: "Stopping…", alert: false }, note: null, act: { act: "stop", enabled: false } },
    ],
    [
      "ended clean: Show, nothing to open",
      ours(ended()),
      true,
      { act: { act: "show" }, expandable: false, againLink: false, openLink: false },
    ],
    [
      "ended leaving a photo: Show, and Upload Again… inside",
      ours(endedLeaving),
      true,
      { act: { act: "show" }, expandable: true, againLink: true },
    ],
    [
      "ended leaving a photo where the screen offers no upload again",
      ours(endedLeaving),
      false,
      { act: { act: "show" }, againLink: false },
    ],
    [
      "discarded with failures: Upload Again, and its link inside",
      ours(discarded(["a", "b"])),
      true,
      {
        act: { act: "again" },
        status: { text: "Stopped · 4 of 10 photos uploaded", alert: false },
        note: { text: "2 photos did not upload", alert: true },
        icon: { symbol: "stop.circle", tone: "stopped" },
        fraction: { fraction: 0.4, still: true },
        expandable: true,
        againLink: true,
      },
    ],
    ["discarded, its job not on the list", ours(discarded(), { listed: false }), true, { act: null, opens: false }],
    [
      "discarded where the screen offers no upload again",
      ours(discarded(["a"])),
      false,
      { act: null, againLink: false },
    ],
    [
      "interrupted with nothing left: Upload Again only on the row",
      ours(interrupted),
      true,
      {
        act: { act: "again" },
        status: { text: "Stopped · 4 photos uploaded", alert: false },
        expandable: false,
        againLink: false,
      },
    ],
    [
      "stopped by the platform: Upload Again, the remedy as the status",
      ours(stopped),
      true,
      {
        act: { act: "again" },
        status: {
          text: `${P} could not accept this job right now, so uploading stopped. Try again later.`,
          alert: true,
        },
        icon: { symbol: "exclamationmark.triangle.fill", tone: "alert" },
      },
    ],
    [
      "unreadable: no act, nothing inside",
      ours({ standing: "unreadable" }),
      true,
      { act: null, expandable: false, againLink: false },
    ],
    [
      "another login's row: no act, nothing opens",
      theirs(waiting()),
      true,
      { act: null, opens: false, expandable: false },
    ],
  ] as const)("%s", (_name, r, offered, shown) => {
    expect(rowShown(r, P, 0, offered)).toMatchObject(shown);
  });
});

describe("what a new reading says", () => {
  it.each([
    [
      "19 % to 31 % says 30 percent once",
      uploading(19, 100),
      uploading(31, 100),
      [{ text: "Job 1, 30 percent", fault: false }],
    ],
    ["reaching every photo says no percent", uploading(95, 100), uploading(100, 100), []],
    ["within the same tenth says nothing", uploading(31, 100), uploading(39, 100), []],
    ["an upload that ended", uploading(9), ended(), [{ text: `Job 1. Uploaded and filed in ${P}.`, fault: false }]],
  ])("%s", (_, before, after, said) => {
    expect(noticesOn(board([row(1, before)]), board([row(1, after)]), P, 0)).toEqual(said);
  });

  it("matches rows by job and press, and says a queue that newly stopped", () => {
    const stopped = { state: "stopped" as const, stop: { stop: "unreachable" as const } };
    const said = noticesOn(
      board([row(1, uploading(1))]),
      board([row(1, ended(), { press: 2 })], { queue: stopped }),
      P,
      0,
    );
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
