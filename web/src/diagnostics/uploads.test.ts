import { describe, expect, it } from "vitest";
import {
  noUploadWords,
  rereadHows,
  rereadRows,
  setAsideWords,
  startedRows,
  uploadRowReading,
  uploadsElsewhereWords,
  uploadsQueueWords,
  type SetAsideOutcome,
} from "./words";
import type { QueueShown, Standing, UploadRow } from "../jobs/uploads";
import { wordsOf } from "../testing/cases";
import type * as wire from "../ipc/bindings";

describe("the queue", () => {
  const cases: [QueueShown, string][] = [
    [{ state: "idle" }, "nothing uploading"],
    [{ state: "running", job: 4711 }, "uploading job 4711"],
    [{ state: "paused", pause: { pause: "signed-out" } }, "paused, signed out"],
    [{ state: "paused", pause: { pause: "renewing" } }, "paused, renewing the login"],
    [{ state: "paused", pause: { pause: "installing" } }, "paused, installing an update"],
    [{ state: "paused", pause: { pause: "asked-to-wait", seconds: 30 } }, "paused, asked to wait 30 s"],
    [{ state: "paused", pause: { pause: "not-listed" } }, "paused, its jobs are not in the job list yet"],
    [{ state: "stopped", stop: { stop: "login-refused" } }, "stopped, the login was refused"],
    [{ state: "stopped", stop: { stop: "unreachable" } }, "stopped, nothing answered"],
    [
      { state: "stopped", stop: { stop: "not-kept", why: "disk full" } },
      "stopped, the queue could not be kept: disk full",
    ],
  ];
  it.each(cases)("%j reads %s", (queue, words) => expect(uploadsQueueWords(queue)).toBe(words));

  it("has words for every pause and queue stop the back end writes", () => {
    const pauses = wordsOf<wire.PauseShown["pause"]>({
      "signed-out": true,
      renewing: true,
      installing: true,
      "asked-to-wait": true,
      "not-listed": true,
    });
    const stops = wordsOf<wire.QueueStopShown["stop"]>({ "login-refused": true, unreachable: true, "not-kept": true });
    const states = wordsOf<wire.QueueShown["state"]>({ idle: true, running: true, paused: true, stopped: true });
    const worded = new Set<string>(
      cases.map(([q]) => (q.state === "paused" ? q.pause.pause : q.state === "stopped" ? q.stop.stop : q.state)),
    );
    for (const word of [...pauses, ...stops, ...states.filter((s) => s === "idle" || s === "running")])
      expect(worded.has(word), `no words for ${word}`).toBe(true);
  });
});

describe("another login's queue, starts and rereads", () => {
  it("names the other login when known", () => {
    expect(uploadsElsewhereWords({ login: "bea", jobs: 1, rows: [] })).toBe("1 job waiting for bea");
    expect(uploadsElsewhereWords({ login: null, jobs: 1200, rows: [] }, "en-US")).toBe(
      "1,200 jobs waiting for another login",
    );
    expect(uploadsElsewhereWords({ login: "bea", jobs: 0, rows: [] })).toBeNull();
    expect(uploadsElsewhereWords(null)).toBeNull();
  });

  it("reads the last start, leaving out an unknown press", () => {
    const rows = startedRows({
      job: 7,
      pressMs: null,
      beforeMs: 1200,
      makingMs: 300,
      listingMs: 61_500,
      totalMs: 63_000,
    });
    expect(rows.map((r) => [r.label, r.value])).toEqual([
      ["Last upload's start", "job 7, 1\u00a0min 3\u00a0s to the first photo"],
      ["Before starting", "1.2\u00a0s"],
      ["Making albums", "0.3\u00a0s"],
      ["Listing albums", "1\u00a0min 1.5\u00a0s"],
    ]);
    expect(startedRows({ job: 7, pressMs: 500, beforeMs: 0, makingMs: 0, listingMs: 0, totalMs: 0 })[1]).toEqual({
      label: "Confirming the upload",
      value: "0.5\u00a0s",
    });
  });

  it("words every way an album is read again", () => {
    for (const how of wordsOf(rereadHows)) expect(rereadHows[how], `no words for ${how}`).not.toBe("");
    expect(rereadRows([{ job: 7, album: "Class 3B", atMs: 2500, how: "waited" }])[0]).toEqual({
      label: "Album Class 3B read again",
      value: "job 7, 2.5\u00a0s in, with its photos waiting, then they went on",
    });
  });
});

describe("an upload row's reading", () => {
  const row = (standing: Standing): UploadRow => ({
    job: 42,
    name: "Spring",
    listed: true,
    press: 1,
    standing,
    stopping: false,
    cleared: false,
  });
  const left = { frame: "1", why: { failure: "refused" as const, status: 500 }, people: [], group: false };
  const cases: [Standing, string][] = [
    [{ standing: "waiting", place: 0, photos: 3, uploaded: 0, bytes: null, toFix: [], fixed: [] }, "waiting, next"],
    [
      { standing: "waiting", place: 2, photos: null, uploaded: 0, bytes: null, toFix: [], fixed: [] },
      "waiting, 2 ahead",
    ],
    [
      {
        standing: "uploading",
        photos: 20,
        finished: 5,
        failed: [left],
        flying: [{ frame: "2", sent: 1, size: 2, people: [], group: false }],
        sentBytes: 0,
        photoBytes: 0,
        filled: 0,
        rate: 0,
        steadiness: "unread",
        toSend: null,
        storage: null,
        toFix: [],
        fixed: [],
      },
      "uploading, 5 of 20 done, 1 going, 1 failed",
    ],
    [
      {
        standing: "ended",
        atMs: 0,
        photos: { uploaded: 9, confirmed: 10 },
        toFix: [],
        fixed: [],
        notUploaded: [left],
        unconfirmed: [],
      },
      "ended, 9 of 10 uploaded · 0 to fix · 1 not uploaded · 0 unconfirmed",
    ],
    [
      {
        standing: "stopped",
        atMs: 0,
        photos: { uploaded: 3, confirmed: null },
        remedy: { remedy: "free-space", needed: 5_000_000_000, free: 1_000_000 },
        cause: { cause: "no-room", needed: 5_000_000_000, free: 1_000_000 },
        toFix: [],
        fixed: [],
      },
      "stopped, 3 uploaded · needs 5000000000 bytes, 1000000 free · no-room",
    ],
    [
      {
        standing: "discarded",
        atMs: 0,
        photos: { uploaded: 2, confirmed: 4 },
        toFix: [],
        fixed: [],
        failed: [left, left],
      },
      "stopped by the photographer, 2 of 4 uploaded · 0 to fix · 2 not uploaded",
    ],
    [
      { standing: "interrupted", photos: { uploaded: 2, confirmed: null }, toFix: [], fixed: [] },
      "off the queue and not finished, 2 uploaded",
    ],
    [{ standing: "unreadable" }, "the upload record will not read"],
  ];
  it.each(cases)("%j", (standing, value) => {
    expect(uploadRowReading(row(standing))).toEqual({ label: "Job 42", value, saidLabel: "Job 4 2" });
  });
  it("has a footnote when there is no upload", () =>
    expect(noUploadWords("computer")).toBe("No upload on this computer yet"));
});

describe("setting a record aside", () => {
  it("has a sentence and mark for every outcome the back end writes", () => {
    const outcomes = wordsOf<SetAsideOutcome>({
      "set-aside": true,
      "nothing-to-set-aside": true,
      "a-scan-is-running": true,
      "no-login": true,
      "could-not": true,
    });
    const said = Object.fromEntries(
      outcomes.map((o) => [o, setAsideWords({ outcome: o, why: "read-only file system" })]),
    );
    expect(said).toEqual({
      "set-aside": { text: "The upload record was set aside, and the job can be finished.", fault: false },
      "nothing-to-set-aside": { text: "The upload record reads, so there was nothing to set aside.", fault: false },
      "a-scan-is-running": { text: "A scan is running for that job. Try again when it is done.", fault: true },
      "no-login": { text: "Nobody is signed in.", fault: true },
      "could-not": { text: "The upload record could not be set aside: read-only file system", fault: true },
    });
  });
});
