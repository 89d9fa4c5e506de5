import { describe, expect, it } from "vitest";
import {
  CommitRunner,
  canWrite,
  commitMessage,
  onlyOverLimit,
  phoneLabels,
  planFreshness,
  whyDimmed,
  writeMenuRows,
  type CommitCalls,
  type PlanReply,
  type Readiness,
} from "./runner";
import { askedUploadPress, faceOf, facePress, faceWords } from "./face";
import type { CommitOutcome, CommitStep, RestoreOutcome } from "./words";
import type { UploadRow } from "../jobs/uploads";
import { passRecord, photoSheetRecord } from "../testing/records";
import type { Said } from "../words";

const plan = (more: Partial<Readiness> = {}): Readiness => ({
  frames: 10,
  deliveries: 8,
  subjects: 8,
  codeFrames: 8,
  overCodeLimit: null,
  adjudicated: 0,
  devices: 1,
  blockers: [],
  notJpeg: [],
  informational: 0,
  codes: { unresolved: 0, notRead: 0, stale: 0, unreadable: 0 },
  committed: 0,
  toWrite: 8,
  toReset: 0,
  ...more,
});
const reply = (committed: number, p: Readiness = plan()): PlanReply => ({
  committed,
  reading: { status: "read", detail: p },
});

// Calls whose replies the test settles by hand, in any order.
function held() {
  const plans: { job: number; settle: (r: PlanReply) => void; fail: () => void }[] = [];
  const commits: { progress: (s: CommitStep) => void; settle: (o: CommitOutcome) => void; fail: () => void }[] = [];
  const calls: CommitCalls = {
    plan: (job) => new Promise((settle, fail) => plans.push({ job, settle, fail: () => fail(new Error("gone")) })),
    commit: (_job, progress) =>
      new Promise((settle, fail) => commits.push({ progress, settle, fail: () => fail(new Error("gone")) })),
    restore: () => Promise.resolve<RestoreOutcome>({ outcome: "restored", detail: { restored: 2, refused: [] } }),
  };
  const spoken: Said[] = [];
  const runner = new CommitRunner(calls, (s) => spoken.push(s));
  runner.setDevice("computer");
  runner.setScope("ann");
  return { runner, plans, commits, spoken };
}
const tick = () => new Promise((r) => setTimeout(r, 0));
const none = { forName: 0, forClock: 0, forLog: 0, grouped: 0 };
const args = {
  name: "Oak Primary",
  folder: "/pics/Export",
  provider: "GotPhoto",
  devices: () => "a phone",
  waiting: none,
  time: String,
};

describe("the commit runner", () => {
  it("keeps only the latest plan read of a job", async () => {
    const { runner, plans } = held();
    const first = runner.ask(7);
    const second = runner.ask(7);
    plans[1].settle(reply(3));
    plans[0].settle(reply(9));
    expect(await first).toBe("superseded");
    expect(await second).toBe("adopted");
    expect(runner.state.answered.get(7)?.committed).toBe(3);
    const failed = runner.ask(7);
    plans[2].fail();
    expect(await failed).toBe("failed");
  });

  it("runs one act at a time with its progress, then says and reads the plan again", async () => {
    const { runner, plans, commits, spoken } = held();
    const run = runner.commit(7, args);
    void runner.commit(8, args);
    expect(commits).toHaveLength(1);
    expect(commitMessage(runner.state, 7, "/pics/Export")?.said.text).toBe("Preparing…");
    commits[0].progress({ step: "written", detail: { done: 1, of: 2 } });
    expect(commitMessage(runner.state, 7, "/pics/Export")).toMatchObject({
      said: { text: "Writing 1 of 2…" },
      dismissable: false,
    });
    expect(commitMessage(runner.state, 8, "/pics/Export")).toBeNull();
    commits[0].settle({
      outcome: "written",
      detail: { written: 2, putBack: 0, refused: [], codesAsOfMs: null, overCodeLimit: null },
    });
    await tick();
    expect(spoken).toEqual([{ text: "Oak Primary. 2 photos now carry their access codes.", fault: false }]);
    expect(runner.state.running).not.toBeNull();
    plans[0].settle(reply(2));
    await run;
    expect(runner.state.running).toBeNull();
    expect(commitMessage(runner.state, 7, "/pics/Export")).toMatchObject({
      said: { text: "2 photos now carry their access codes." },
      dismissable: true,
    });
    // About another folder, the line is not drawn.
    expect(commitMessage(runner.state, 7, "/pics/Other")).toBeNull();
    runner.dismiss();
    expect(commitMessage(runner.state, 7, "/pics/Export")).toBeNull();
  });

  it("a failed call is the act's fault", async () => {
    const { runner, plans, commits, spoken } = held();
    const run = runner.commit(7, { ...args, name: "" });
    commits[0].fail();
    await tick();
    plans[0].settle(reply(0));
    await run;
    expect(spoken[0]).toEqual({
      text: "This computer could not finish writing the photos. Check them before writing again; the Diagnostics window has the detail.",
      fault: true,
    });
  });

  it("forgets everything when another login signs in meanwhile", async () => {
    const { runner, plans, commits, spoken } = held();
    const read = runner.ask(3);
    const run = runner.commit(7, args);
    runner.setScope("ben");
    commits[0].progress({ step: "written", detail: { done: 1, of: 2 } });
    expect(runner.state.running).toBeNull();
    commits[0].settle({
      outcome: "written",
      detail: { written: 2, putBack: 0, refused: [], codesAsOfMs: null, overCodeLimit: null },
    });
    plans[0].settle(reply(1));
    await run;
    expect(await read).toBe("superseded");
    expect(spoken).toEqual([]);
    expect(runner.state.last).toBeNull();
    expect(runner.state.answered.size).toBe(0);
  });

  it("does nothing while the device noun is unknown", async () => {
    const { runner, commits } = held();
    runner.setDevice(null);
    await runner.commit(7, args);
    expect(commits).toHaveLength(0);
  });
});

describe("write decisions", () => {
  it.each([
    ["codes to write", plan(), true, false],
    ["only photos to reset", plan({ codeFrames: 0, toReset: 2 }), true, false],
    ["raws", plan({ notJpeg: ["/p/a.CR3"] }), false, false],
    ["blocked", plan({ blockers: [{ blocker: "unbound-walk-up", device: "d", seq: 3 }] }), false, false],
    ["nothing at all", plan({ codeFrames: 0 }), false, false],
    [
      "only over the limit",
      plan({ codeFrames: 0, overCodeLimit: { limit: 10, photos: [], uploadCovers: false, earlier: 0 } }),
      false,
      true,
    ],
  ])("%s", (_name, p, write, over) => {
    expect(canWrite(p)).toBe(write);
    expect(onlyOverLimit(p)).toBe(over);
  });

  it("tells a current plan from one being checked or failed", () => {
    const sheet = {};
    expect(planFreshness(null, sheet, false)).toBe("checking");
    expect(planFreshness({ sheet: {}, came: "adopted" }, sheet, false)).toBe("checking");
    expect(planFreshness({ sheet, came: "adopted" }, sheet, true)).toBe("checking");
    expect(planFreshness({ sheet, came: "failed" }, sheet, false)).toBe("failed");
    expect(planFreshness({ sheet, came: "adopted" }, sheet, false)).toBe("current");
  });

  const o = { canWrite: true, canReset: false, uploading: false, dimmed: null, stopping: false, again: false };
  it.each([
    [
      "uploading",
      { ...o, uploading: true, stopping: true },
      [
        ["stop", false],
        ["write", false],
        ["reset", false],
      ],
    ],
    [
      "again",
      { ...o, again: true, canReset: true },
      [
        ["again", true],
        ["write", true],
        ["reset", true],
      ],
    ],
    [
      "otherwise",
      o,
      [
        ["write", true],
        ["reset", false],
      ],
    ],
  ])("menu rows while %s", (_name, given, rows) => {
    expect(writeMenuRows(given).map((r) => [r.act, r.enabled])).toEqual(rows);
  });

  it("carries the dimmed reason on a write row that cannot write", () => {
    expect(writeMenuRows({ ...o, canWrite: false, dimmed: "Waiting for the scan to finish" })[0]).toEqual({
      act: "write",
      title: "Write Codes into Photos…",
      enabled: false,
      reason: "Waiting for the scan to finish",
    });
  });

  const c = { device: "computer", provider: "GotPhoto" };
  it.each([
    [{ otherAct: "restore" as const, band: "scanning" as const, answer: null }, "Another job's photos are being reset"],
    [{ otherAct: null, band: "no-folder" as const, answer: null }, "Choose this job's photo folder first"],
    [{ otherAct: null, band: "paused" as const, answer: null }, "Scan this job's photos first"],
    [{ otherAct: null, band: "scanning" as const, answer: null }, "Waiting for the scan to finish"],
    [{ otherAct: null, band: "rest" as const, answer: null }, null],
    [
      {
        otherAct: null,
        band: "rest" as const,
        answer: { committed: 0, reading: { error: { refusal: "no-login" as const } } },
      },
      "Sign in to GotPhoto first",
    ],
    [
      { otherAct: null, band: "rest" as const, answer: { committed: 0, reading: { ok: plan({ notJpeg: ["a"] }) } } },
      "Only JPEG photos can carry codes",
    ],
    [{ otherAct: null, band: "rest" as const, answer: { committed: 0, reading: { ok: plan() } } }, null],
  ])("dimmed %#", (given, text) => {
    expect(whyDimmed({ ...given, ...c })).toBe(text);
  });

  it("names phones by their owner, set apart where two share a name", () => {
    const sheet = photoSheetRecord({
      calibration: {
        days: [
          {
            day: "2026-05-04",
            passes: [
              passRecord({ device: "dev-aaaaaa111111", phone: "Ann" }),
              passRecord({ device: "dev-bbbbbb222222", phone: "Ann" }),
              passRecord({ device: "dev-cccccc333333", phone: "Ben" }),
              passRecord({ device: "dev-cccccc333333", phone: "Cleo" }),
            ],
          },
        ],
        refused: null,
        attention: 0,
      },
    });
    const name = phoneLabels(sheet);
    expect(name("dev-aaaaaa111111")).toBe("Ann's phone (\u2026111111)");
    expect(name("dev-cccccc333333")).toBe("Ben's phone");
    expect(name("dev-unknown")).toBe("a phone");
  });
});

describe("the finish bar's face", () => {
  const row = (standing: UploadRow["standing"], stopping = false): UploadRow => ({
    job: 7,
    name: "Oak",
    listed: true,
    press: 1,
    standing,
    stopping,
    cleared: false,
  });
  const fixes = [
    { frame: "1", photo: "p", name: "n", fix: { fix: "maybe-duplicate" as const }, group: false, listed: 1 },
  ];
  const ended = (toFix = [] as typeof fixes): UploadRow["standing"] => ({
    standing: "ended",
    atMs: 1,
    photos: { uploaded: 3, confirmed: 3 },
    toFix,
    fixed: [],
    notUploaded: [],
    unconfirmed: [],
  });
  const waiting: UploadRow["standing"] = {
    standing: "waiting",
    place: 1,
    photos: 3,
    uploaded: 0,
    bytes: null,
    toFix: [],
    fixed: [],
  };
  const uploading: UploadRow["standing"] = {
    standing: "uploading",
    photos: 3,
    finished: 1,
    failed: [],
    flying: [],
    sentBytes: 0,
    photoBytes: 0,
    filled: 333_333,
    rate: 0,
    steadiness: "unread",
    toSend: null,
    storage: null,
    toFix: [],
    fixed: [],
  };
  const stopped: UploadRow["standing"] = {
    standing: "stopped",
    atMs: 1,
    photos: { uploaded: 1, confirmed: 3 },
    remedy: { remedy: "try-later" },
    cause: { cause: "refused", error: "refused" },
    toFix: [],
    fixed: [],
  };
  const leftBehind: UploadRow["standing"] = {
    standing: "ended",
    atMs: 1,
    photos: { uploaded: 3, confirmed: 3 },
    toFix: [],
    fixed: [],
    notUploaded: [{ frame: "a.jpg", why: null, people: [], group: false }],
    unconfirmed: [],
  };
  const discarded: UploadRow["standing"] = {
    standing: "discarded",
    atMs: 1,
    photos: { uploaded: 1, confirmed: 3 },
    toFix: [],
    fixed: [],
    failed: [],
  };
  const interrupted: UploadRow["standing"] = {
    standing: "interrupted",
    photos: { uploaded: 1, confirmed: 3 },
    toFix: [],
    fixed: [],
  };
  it.each([
    ["no row", null, false, 0, "Upload to GotPhoto…", "confirm"],
    ["no row, blocked", null, true, 0, "Upload to GotPhoto…", "explain"],
    ["stopping", row(waiting, true), false, 0, "Stopping…", "show-uploads"],
    ["queued", row(waiting), false, 0, "Queued", "show-uploads"],
    ["ended with fixes", row(ended(fixes)), true, 0, "1 Photo to Fix", "confirm"],
    ["ended, unread, nothing left behind", row(ended()), false, "unread", "Uploaded", "confirm"],
    ["ended, unread, photos not uploaded", row(leftBehind), false, "unread", "Upload to GotPhoto…", "confirm"],
    ["ended, nothing left", row(ended()), false, 0, "Uploaded", "confirm"],
    ["ended, changes left", row(ended()), false, 2, "Upload 2 Changes…", "confirm"],
    ["uploading", row(uploading), false, null, "Uploading 1 of 3", "show-uploads"],
    ["stopping while uploading", row(uploading, true), false, null, "Stopping…", "show-uploads"],
    ["stopped", row(stopped), false, 2, "Stopped", "show-uploads"],
    ["unreadable", row({ standing: "unreadable" }), false, null, "Stopped", "show-uploads"],
    ["discarded, changes left", row(discarded), false, 2, "Upload 2 Changes…", "confirm"],
    ["discarded, not yet counted", row(discarded), false, "unread", "Upload to GotPhoto…", "confirm"],
    ["discarded, blocked", row(discarded), true, 2, "Upload to GotPhoto…", "explain"],
    ["interrupted, nothing left", row(interrupted), false, 0, "Upload to GotPhoto…", "confirm"],
  ] as const)("%s", (_name, r, blocked, changes, words, press) => {
    const face = faceOf(r as UploadRow | null, blocked, true, changes);
    expect(faceWords(face, "GotPhoto")).toBe(words);
    expect(facePress(face)).toBe(press);
  });

  it.each([
    ["photos not read yet", { photosRead: false, atRest: true, plan: "current", blocked: false }, null],
    ["the plan still read", { photosRead: true, atRest: true, plan: "checking", blocked: true }, null],
    ["held back", { photosRead: true, atRest: true, plan: "current", blocked: true }, "explain"],
    ["ready", { photosRead: true, atRest: true, plan: "current", blocked: false }, "confirm"],
    ["the plan failed", { photosRead: true, atRest: true, plan: "failed", blocked: false }, "confirm"],
    [
      "a scan running: no plan is read",
      { photosRead: true, atRest: false, plan: "checking", blocked: false },
      "confirm",
    ],
  ] as const)("an ask to upload again from outside the page: %s", (_name, o, press) => {
    expect(askedUploadPress(o)).toBe(press);
  });
});
