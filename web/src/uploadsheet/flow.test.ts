import { beforeEach, describe, expect, it } from "vitest";
import { installBridge, type Channel } from "../ipc/shell";
import type { FixShown, NotReady, RowShown, SurveyProgress, UploadRow } from "../ipc/bindings";
import { UploadFlow, shownScheme, type SheetCalls, type SheetState } from "./flow";
import type { Scheme, Survey, Surveying, UploadPressed } from "./sheet";

// A row of the uploads board for `job`'s press `press`.
const boardRow = (job: number, press: number, standing: RowShown): UploadRow => ({
  job,
  name: "J",
  listed: true,
  press,
  standing,
  stopping: false,
  cleared: false,
});
const waiting: RowShown = {
  standing: "waiting",
  place: 1,
  photos: null,
  uploaded: 0,
  bytes: null,
  toFix: [],
  fixed: [],
};

const scheme = (fields: string[], over: Partial<Scheme> = {}): Scheme => ({
  fields,
  albums: [],
  toSend: 1000,
  toUpload: 2,
  toUpdate: 0,
  toDelete: 0,
  intoEveryone: [],
  already: 0,
  fits: true,
  changes: 2,
  print: `print:${fields.join("+")}`,
  ...over,
});
const survey = (over: Partial<Survey> = {}): Survey => ({
  photos: 2,
  names: 2,
  uploadedUnder: null,
  schemes: [scheme([]), scheme(["Class"])],
  opensOn: 1,
  raws: [],
  storage: { used: 0, allowed: 1e10, free: 1e10, unlimited: false },
  tiles: [],
  selling: false,
  ahead: null,
  ...over,
});

// A back end whose answers the test settles one by one.
function backEnd() {
  const surveys: { fresh: boolean; progress: Channel<SurveyProgress>; answer: (s: Surveying) => void }[] = [];
  const uploads: { fields: string[]; seen: string; answer: (p: UploadPressed) => void }[] = [];
  const stops: number[] = [];
  const calls: SheetCalls = {
    survey: (_job, _asked, fresh, progress) => new Promise((answer) => surveys.push({ fresh, progress, answer })),
    stop: async (job) => stops.push(job),
    upload: (_job, fields, seen) => new Promise((answer) => uploads.push({ fields, seen, answer })),
    help: async () => true,
    onSlotFreed: async () => () => {},
  };
  let state: SheetState | null = null;
  const flow = new UploadFlow(calls, 7, (s) => (state = s));
  return { flow, surveys, uploads, stops, state: () => state!, settle: () => new Promise((r) => setTimeout(r, 0)) };
}

beforeEach(() => {
  let next = 0;
  installBridge({ invoke: async () => null, transformCallback: () => ++next, unregisterCallback: () => {} });
});

describe("surveying", () => {
  it("asks again when the back end stopped the survey, and its progress never goes back", async () => {
    const b = backEnd();
    b.flow.open();
    b.surveys[0].answer({ outcome: "stopped" });
    await b.settle();
    expect(b.surveys).toHaveLength(2);
    b.surveys[1].progress.onmessage({ done: 3, of: 9 });
    b.surveys[1].progress.onmessage({ done: 2, of: 9 });
    expect(b.state().reading).toMatchObject({ kind: "checking", progress: { done: 3, of: 9 } });
    // A step of the superseded survey is not heard.
    b.surveys[0].progress.onmessage({ done: 8, of: 9 });
    expect(b.state().reading).toMatchObject({ progress: { done: 3 } });
    b.surveys[1].answer({ outcome: "surveyed", detail: survey() });
    await b.settle();
    expect(b.state().reading.kind).toBe("read");
    expect(shownScheme(b.state())?.fields).toEqual(["Class"]);
  });

  it("stops a survey in flight once, and ignores its late answer", async () => {
    const b = backEnd();
    b.flow.open();
    b.flow.stop();
    b.flow.stop();
    expect(b.stops).toEqual([7]);
    b.surveys[0].answer({ outcome: "surveyed", detail: survey() });
    await b.settle();
    expect(b.state().reading.kind).toBe("checking");
  });

  it("waits for a held job slot and surveys again once it is freed", async () => {
    const b = backEnd();
    b.flow.open();
    b.surveys[0].answer({ outcome: "not-ready", detail: { why: "slot-held", by: "this-scan" } });
    await b.settle();
    expect(b.state().reading).toMatchObject({ kind: "not-ready", why: { why: "slot-held" } });
    b.flow.slotFreed();
    expect(b.surveys).toHaveLength(2);
    b.surveys[1].answer({ outcome: "surveyed", detail: survey() });
    await b.settle();
    expect(b.state().reading.kind).toBe("read");
  });

  it("does not survey again for a reason a freed slot cannot clear", async () => {
    const b = backEnd();
    b.flow.open();
    b.surveys[0].answer({ outcome: "not-ready", detail: { why: "unreachable" } });
    await b.settle();
    b.flow.slotFreed();
    expect(b.surveys).toHaveLength(1);
  });

  it("a failed call reads as a fault", async () => {
    const b = backEnd();
    b.flow.open();
    b.flow["calls"].survey = () => Promise.reject(new Error("gone"));
    b.surveys[0].answer({ outcome: "stopped" });
    await b.settle();
    await b.settle();
    expect(b.state().reading).toMatchObject({ kind: "not-ready", why: { why: "fault" } });
  });
});

describe("uploading", () => {
  const read = async (s: Survey) => {
    const b = backEnd();
    b.flow.open();
    b.surveys[0].answer({ outcome: "surveyed", detail: s });
    await b.settle();
    return b;
  };

  it("sends one upload for two quick presses, with the shown scheme's fields and print", async () => {
    const b = await read(survey());
    b.flow.act(null);
    b.flow.act(null);
    expect(b.uploads).toEqual([expect.objectContaining({ fields: ["Class"], seen: "print:Class" })]);
    b.uploads[0].answer({ outcome: "queued", detail: { press: 4 } });
    await b.settle();
    expect(b.state().pressed).toEqual({ press: 4 });
    // The sheet closes once the board shows this job's press 4 or later.
    expect(b.flow.boardSeen(boardRow(7, 3, waiting))).toBe(false);
    expect(b.flow.boardSeen(boardRow(8, 4, waiting))).toBe(false);
    expect(b.flow.boardSeen(boardRow(7, 4, waiting))).toBe(true);
    expect(b.state().pressed).toBeNull();
  });

  it("asks before uploading a selling job, and confirming uploads without asking again", async () => {
    const b = await read(survey({ selling: true }));
    b.flow.act(null);
    expect(b.state().sellingQuestion).toBe(true);
    expect(b.uploads).toHaveLength(0);
    b.flow.answerSelling(true);
    expect(b.state().sellingQuestion).toBe(false);
    expect(b.uploads).toHaveLength(1);
  });

  it("offers nothing to press when nothing would change", async () => {
    const b = await read(survey({ schemes: [scheme([], { changes: 0 })], opensOn: 0 }));
    b.flow.act(null);
    expect(b.uploads).toHaveLength(0);
    // Unless the last upload left photos behind.
    const toFix: FixShown = {
      frame: "a",
      photo: "a.jpg",
      name: "Ann",
      fix: { fix: "maybe-duplicate" },
      group: false,
      listed: 0,
    };
    const photos = { uploaded: 1, confirmed: null };
    b.flow.act(
      boardRow(7, 1, {
        standing: "ended",
        atMs: 0,
        photos,
        toFix: [toFix],
        fixed: [],
        notUploaded: [],
        unconfirmed: [],
      }),
    );
    expect(b.uploads).toHaveLength(1);
  });

  it.each<[NotReady, object, number]>([
    [{ why: "changed" }, { changed: true, refusal: null }, 2],
    [{ why: "unreachable" }, { changed: false, refusal: { why: "unreachable" } }, 1],
    [{ why: "slot-held", by: "other" }, { refusal: null, reading: { kind: "not-ready" } }, 1],
  ])("a refusal %j", async (why, after, surveys) => {
    const b = await read(survey());
    b.flow.act(null);
    b.uploads[0].answer({ outcome: "refused", detail: why });
    await b.settle();
    expect(b.state()).toMatchObject({ pressed: null, ...after });
    expect(b.surveys).toHaveLength(surveys);
    // A job that changed is surveyed again for the same scheme.
    if (surveys === 2) {
      b.surveys[1].answer({ outcome: "surveyed", detail: survey({ opensOn: 0 }) });
      await b.settle();
      expect(shownScheme(b.state())?.fields).toEqual(["Class"]);
    }
  });
});
