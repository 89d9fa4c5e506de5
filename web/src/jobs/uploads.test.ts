import { describe, expect, it } from "vitest";
import {
  jobsCells,
  timeLeft,
  timeLeftWords,
  uploadCellWords,
  type Standing,
  type UploadRow,
  type UploadsShown,
} from "./uploads";
import { wordsOf } from "../testing/cases";
import type * as wire from "../ipc/bindings";
import { uploading } from "../testing/standings";

const D = "computer";
const P = "GotPhoto";
const NOW = new Date(2026, 4, 12, 15, 0, 0).getTime();
const HOUR_AGO = NOW - 3_600_000;

const fix = {
  frame: "1",
  photo: "a.jpg",
  name: "Ann",
  fix: { fix: "maybe-duplicate" as const },
  group: false,
  listed: 0,
};
const left = { frame: "2", why: { failure: "refused" as const, status: 500 }, people: [], group: false };
const waiting = (o: Partial<Extract<Standing, { standing: "waiting" }>> = {}): Standing => ({
  standing: "waiting",
  place: 0,
  photos: 12,
  uploaded: 0,
  bytes: null,
  toFix: [],
  fixed: [],
  ...o,
});
const ended = (o: Partial<Extract<Standing, { standing: "ended" }>> = {}): Standing => ({
  standing: "ended",
  atMs: HOUR_AGO,
  photos: { uploaded: 12, confirmed: null },
  toFix: [],
  fixed: [],
  notUploaded: [],
  unconfirmed: [],
  ...o,
});

describe("a jobs-list row's upload cell", () => {
  const cases: [string, Standing, string | null, "stopped" | "paused" | null, ReturnType<typeof uploadCellWords>][] = [
    [
      "next up, size known",
      waiting({ bytes: 40_000_000 }),
      null,
      null,
      { line: { text: "Up next", kind: "queued", track: null }, meta: "12 photos · 40\u00a0MB" },
    ],
    [
      "behind another",
      waiting({ photos: 1 }),
      "Spring Day",
      null,
      { line: { text: "Queued after Spring Day", kind: "queued", track: null }, meta: "1 photo" },
    ],
    [
      "photos unknown",
      waiting({ photos: null }),
      null,
      null,
      { line: { text: "Up next", kind: "queued", track: null }, meta: null },
    ],
    ["queue paused", waiting(), null, "paused", { line: null, meta: `On this ${D} · upload paused` }],
    [
      "queue stopped",
      waiting({ uploaded: 3 }),
      null,
      "stopped",
      {
        line: { text: "Stopped at 3 of 12", kind: "fault", track: { fraction: 0.25, still: true } },
        meta: "Picks up where it left off",
      },
    ],
    [
      "queue stopped, photos unknown",
      waiting({ photos: null }),
      null,
      "stopped",
      { line: null, meta: `On this ${D} · upload stopped` },
    ],
    [
      "uploading, 40 MB left at 1 MB/s",
      uploading(),
      null,
      null,
      {
        line: { text: "Uploading 5 of 20", kind: "running", track: { fraction: 0.25, still: false } },
        meta: "About 1 minute left",
      },
    ],
    [
      "uploading, rate not read yet",
      uploading({ steadiness: "unread" }),
      null,
      null,
      { line: { text: "Uploading 5 of 20", kind: "running", track: { fraction: 0.25, still: false } }, meta: null },
    ],
    [
      "ended clean",
      ended(),
      null,
      null,
      { line: { text: "Uploaded 1 hour ago", kind: "done", track: null }, meta: null },
    ],
    [
      "ended with fixes",
      ended({ toFix: [fix, fix] }),
      null,
      null,
      { line: { text: `2 to fix in ${P}`, kind: "look", track: null }, meta: "Uploaded 1 hour ago" },
    ],
    [
      "ended with photos missing, confirmed known",
      ended({ photos: { uploaded: 10, confirmed: 12 }, notUploaded: [left], unconfirmed: [left] }),
      null,
      null,
      { line: { text: "2 did not upload", kind: "look", track: null }, meta: "Uploaded 10 of 12 · 1 hour ago" },
    ],
    [
      "ended with both",
      ended({ toFix: [fix], notUploaded: [left] }),
      null,
      null,
      { line: { text: `1 did not upload · 1 to fix in ${P}`, kind: "look", track: null }, meta: "Uploaded 1 hour ago" },
    ],
    [
      "discarded with a total",
      { standing: "discarded", atMs: NOW, photos: { uploaded: 4, confirmed: 8 }, toFix: [], fixed: [], failed: [] },
      null,
      null,
      {
        line: { text: "Stopped at 4 of 8", kind: "stopped", track: { fraction: 0.5, still: true } },
        meta: "Picks up where it left off",
      },
    ],
    [
      "interrupted with nothing confirmed",
      { standing: "interrupted", photos: { uploaded: 4, confirmed: null }, toFix: [], fixed: [] },
      null,
      null,
      { line: null, meta: `On this ${D} · upload stopped` },
    ],
    [
      "interrupted with a total of 0",
      { standing: "interrupted", photos: { uploaded: 0, confirmed: 0 }, toFix: [], fixed: [] },
      null,
      null,
      {
        line: { text: "Stopped at 0 of 0", kind: "stopped", track: { fraction: 0, still: true } },
        meta: "Picks up where it left off",
      },
    ],
    [
      "stopped",
      {
        standing: "stopped",
        atMs: NOW,
        photos: { uploaded: 1, confirmed: 3 },
        remedy: { remedy: "try-later" },
        cause: { cause: "faulted", status: 500 },
        toFix: [],
        fixed: [],
      },
      null,
      null,
      { line: null, meta: `On this ${D} · upload stopped` },
    ],
    ["unreadable", { standing: "unreadable" }, null, null, null],
  ];
  it.each(cases)("%s", (_, standing, ahead, mark, expected) => {
    expect(uploadCellWords(standing, ahead, mark, P, D, NOW, "en-US")).toEqual(expected);
  });

  it("words every standing the back end writes", () => {
    const words = wordsOf<wire.RowShown["standing"]>({
      waiting: true,
      uploading: true,
      ended: true,
      stopped: true,
      discarded: true,
      interrupted: true,
      unreadable: true,
    });
    const sample: Record<string, Standing> = Object.fromEntries(cases.map(([, s]) => [s.standing, s]));
    for (const word of words) {
      expect(sample[word], `no case for the standing ${word}`).toBeDefined();
      if (word !== "unreadable") expect(uploadCellWords(sample[word], null, null, P, D, NOW)).not.toBeNull();
    }
  });
});

describe("time left", () => {
  it.each([
    ["40 MB at 1 MB/s rounds up to a minute", uploading(), "about 1 minute left"],
    ["4,000 s is about an hour", uploading({ rate: 10_000 }), "about 1 hour left"],
    ["more than a day", uploading({ rate: 100 }), "hit some cobwebs on the interweb"],
    ["an unsteady rate", uploading({ steadiness: "unsteady" }), "hit some cobwebs on the interweb"],
    ["three minutes", uploading({ rate: 250_000 }), "about 3 minutes left"],
  ] as const)("%s", (_, standing, words) => {
    const t = timeLeft(standing as Extract<Standing, { standing: "uploading" }>);
    expect(t && timeLeftWords(t)).toBe(words);
  });
  it("says nothing with nothing left or nothing sent", () => {
    expect(timeLeft(uploading({ toSend: null }) as Extract<Standing, { standing: "uploading" }>)).toBeNull();
    expect(timeLeft(uploading({ photoBytes: 0 }) as Extract<Standing, { standing: "uploading" }>)).toBeNull();
    expect(timeLeft(uploading({ photoBytes: 50_000_000 }) as Extract<Standing, { standing: "uploading" }>)).toBeNull();
  });
});

describe("the cells of a board", () => {
  const row = (job: number, name: string, standing: Standing): UploadRow => ({
    job,
    name,
    listed: true,
    press: 1,
    standing,
    stopping: false,
    cleared: false,
  });
  const board = (queue: UploadsShown["queue"], rows: UploadRow[]): UploadsShown => ({
    queue,
    rows,
    elsewhere: null,
    started: null,
    rereads: [],
  });
  const lines = (b: UploadsShown) =>
    [...jobsCells(b, P, D, NOW).entries()].map(([job, c]) => [job, c.line?.text ?? c.meta]);

  it("names the job ahead only when that one waits too", () => {
    const b = board({ state: "running", job: 1 }, [
      row(1, "One", uploading()),
      row(2, "Two", waiting()),
      row(3, "Three", waiting()),
      row(4, "Four", ended()),
    ]);
    expect(lines(b)).toEqual([
      [1, "Uploading 5 of 20"],
      [2, "Up next"],
      [3, "Queued after Two"],
      [4, "Uploaded 1 hour ago"],
    ]);
  });

  it("marks only the first waiting row with a paused or stopped queue", () => {
    const paused = board({ state: "paused", pause: { pause: "signed-out" } }, [
      row(1, "One", waiting()),
      row(2, "Two", waiting()),
    ]);
    expect(lines(paused)).toEqual([
      [1, `On this ${D} · upload paused`],
      [2, "Queued after One"],
    ]);
    const stopped = board({ state: "stopped", stop: { stop: "unreachable" } }, [
      row(1, "One", waiting({ uploaded: 6 })),
    ]);
    expect(lines(stopped)).toEqual([[1, "Stopped at 6 of 12"]]);
  });

  it("leaves a row with an unreadable record without a cell, and an unread board without any", () => {
    expect(lines(board({ state: "idle" }, [row(1, "One", { standing: "unreadable" })]))).toEqual([]);
    expect(jobsCells(null, P, D, NOW).size).toBe(0);
  });
});
