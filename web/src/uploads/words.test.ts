import { describe, expect, it } from "vitest";
import type { Standing, UploadRow } from "../jobs/uploads";
import {
  endedWords,
  failureWords,
  fixTaggedGroup,
  fixTallyWords,
  fixWords,
  markFault,
  queueStopWords,
  remedyWords,
  runningStatusWords,
  uploadRowLines,
  uploadsControlLabel,
  type Board,
  type Fix,
  type FixKind,
} from "./words";
import { wordsOf } from "../testing/cases";
import type * as wire from "../ipc/bindings";
import { uploading } from "../testing/standings";

const P = "GotPhoto";
const NOW = new Date(2026, 4, 12, 15, 0, 0).getTime();
const EARLIER = NOW - 3_600_000;
const items = { movePhoto: "Move Photo", addCode: "Add Code" };

const fix = (f: FixKind, group = false, listed = 0): Fix => ({
  frame: "F1",
  photo: "p1",
  name: "IMG_1.jpg",
  fix: f,
  group,
  listed,
});
// A photo left undone as `failure` (with `refusal` for one not sent) says.
const left = (failure: string, refusal?: string) => ({
  frame: "F2",
  why: { failure, refusal, status: 500 } as wire.FailureShown,
  people: [],
  group: false,
});
const ended = (o: Partial<Extract<Standing, { standing: "ended" }>> = {}): Standing => ({
  standing: "ended",
  atMs: EARLIER,
  photos: { uploaded: 12, confirmed: 12 },
  toFix: [],
  fixed: [],
  notUploaded: [],
  unconfirmed: [],
  ...o,
});
const waiting: Standing = { standing: "waiting", place: 1, photos: 12, uploaded: 3, bytes: null, toFix: [], fixed: [] };
const stopped = (remedy: Extract<Standing, { standing: "stopped" }>["remedy"]): Standing => ({
  standing: "stopped",
  atMs: EARLIER,
  photos: { uploaded: 2, confirmed: 10 },
  remedy,
  cause: { cause: "refused", error: "refused" },
  toFix: [],
  fixed: [],
});
const discarded: Standing = {
  standing: "discarded",
  atMs: EARLIER,
  photos: { uploaded: 4, confirmed: 10 },
  toFix: [],
  fixed: [],
  failed: [left("refused"), left("refused")],
};
const interrupted: Standing = {
  standing: "interrupted",
  photos: { uploaded: 7, confirmed: null },
  toFix: [],
  fixed: [],
};

describe("a row's status and note in the popover", () => {
  const cases: [
    string,
    Standing,
    "stopped" | "paused" | null,
    string,
    boolean,
    { text: string; alert: boolean } | null,
  ][] = [
    ["waiting at a paused head", waiting, "paused", "Paused · 3 of 12 photos", false, null],
    ["waiting at a stopped head", waiting, "stopped", "Stopped · 3 of 12 photos", false, null],
    ["waiting behind others", waiting, null, "Waiting · 12 photos", false, null],
    ["waiting, photos unknown", { ...waiting, photos: null } as Standing, "paused", "Waiting", false, null],
    ["uploading", uploading(), null, "5 of 20 photos · about 1 minute left", false, null],
    [
      "uploading with failures",
      uploading({ failed: [left("refused")], steadiness: "unread" }),
      null,
      "5 of 20 photos",
      false,
      { text: "1 photo did not upload", alert: true },
    ],
    [
      "ended with fixes and photos left",
      ended({
        toFix: [fix({ fix: "maybe-duplicate" })],
        notUploaded: [left("refused")],
        unconfirmed: [left("not-filed")],
      }),
      null,
      `Uploaded · 1 photo to fix in ${P}`,
      true,
      { text: "2 photos did not upload", alert: true },
    ],
    [
      "ended with photos left",
      ended({ notUploaded: [left("refused")] }),
      null,
      "Unfinished · 1 photo did not upload",
      true,
      null,
    ],
    ["ended clean", ended({ atMs: NOW - 60_000 }), null, "Uploaded and filed · 12 photos · today", false, null],
    ["interrupted, nothing confirmed", interrupted, null, "Stopped · 7 photos uploaded", false, null],
    [
      "discarded",
      discarded,
      null,
      "Stopped · 4 of 10 photos uploaded",
      false,
      { text: "2 photos did not upload", alert: true },
    ],
    [
      "stopped for room",
      stopped({ remedy: "free-space", needed: 3_000_000_000, free: 1_200_000_000 }),
      null,
      `Not enough room on ${P}`,
      true,
      {
        text: `Needs 3\u00a0GB, and 1.2\u00a0GB is free. Make room in ${P}, then upload again. Deleted albums use space until ${P}'s trash is emptied.`,
        alert: false,
      },
    ],
    [
      "stopped to download again",
      stopped({ remedy: "download-again" }),
      null,
      `This job changed in ${P}, so uploading stopped. Download it again, then upload again.`,
      true,
      null,
    ],
    [
      "unreadable",
      { standing: "unreadable" },
      null,
      "This job's upload record could not be read. Diagnostics has the info to send to the support team.",
      true,
      null,
    ],
  ];
  it.each(cases)("%s", (_, standing, mark, status, alert, more) => {
    expect(uploadRowLines(standing, mark, P, NOW, "en-US")).toEqual({ status, alert, more });
  });

  it("has a status for every standing the back end answers", () => {
    const words = wordsOf<wire.RowShown["standing"]>({
      waiting: true,
      uploading: true,
      ended: true,
      stopped: true,
      discarded: true,
      interrupted: true,
      unreadable: true,
    });
    const sample = new Map<string, Standing>(cases.map(([, s]) => [s.standing, s]));
    for (const word of words) {
      expect(sample.has(word), `no case for the standing ${word}`).toBe(true);
      expect(uploadRowLines(sample.get(word)!, null, P, NOW).status).not.toBe("");
    }
  });
});

describe("why an upload stopped", () => {
  it("words every remedy and queue stop the back end answers", () => {
    const remedies = wordsOf<wire.RemedyShown["remedy"]>({
      "free-space": true,
      "sign-in-again": true,
      "download-again": true,
      "try-later": true,
      "contact-support": true,
      "album-for-everyone": true,
    });
    const sample = {
      "free-space": { remedy: "free-space", needed: 1, free: 0 },
      "album-for-everyone": { remedy: "album-for-everyone", albums: ["Everyone"] },
    } as Record<string, unknown>;
    const said = new Set<string>();
    for (const word of remedies) said.add(remedyWords((sample[word] ?? { remedy: word }) as never, P));
    expect(said.size).toBe(remedies.length);
    expect([...said].every((s) => s.length > 20)).toBe(true);

    const stops = wordsOf<wire.QueueStopShown["stop"]>({ "login-refused": true, "not-kept": true, unreachable: true });
    expect(stops.map((stop) => queueStopWords({ stop } as never, P))).toEqual([
      `${P} would not accept this login, so uploading stopped. Sign out and in again under Account.`,
      "Uploading stopped. Diagnostics has the info to send to the support team.",
      `Zev could not reach ${P}, so uploading stopped. Try again later.`,
    ]);
  });

  it("names one album or several for everyone", () => {
    expect(remedyWords({ remedy: "album-for-everyone", albums: ["All"] }, P)).toMatch(
      /^All is an album for everyone in GotPhoto, .* Rename it in/,
    );
    expect(remedyWords({ remedy: "album-for-everyone", albums: ["A", "B"] }, P)).toMatch(
      /^A and B are albums for everyone in GotPhoto, .* Rename them in/,
    );
  });
});

describe("why a photo did not upload", () => {
  const changed = "Changed while uploading. Upload again to include it.";
  const table: [wire.FailureShown["failure"], wire.NotSentWhy | undefined, string][] = [
    ["refused", undefined, `${P} did not accept this photo.`],
    ["never-answered", undefined, `${P} did not accept this photo.`],
    ["did-not-settle", undefined, `${P} did not accept this photo.`],
    ["unreadable", undefined, changed],
    ["not-sent", "unreadable", changed],
    ["not-sent", "code-remains", "A code in this photo could not be removed, so it was not uploaded."],
    ["not-filed", undefined, `Zev could not confirm who it is filed under in ${P}.`],
    ["filings-will-not-read", undefined, `Zev could not confirm who it is filed under in ${P}.`],
    ["unplaced", undefined, `Zev could not tell where this photo is in ${P}. Upload again later.`],
  ];
  it.each(table)("%s %s", (failure, refusal, sentence) => {
    expect(failureWords({ failure, refusal, status: 500 } as wire.FailureShown, P)).toBe(sentence);
  });
  it("covers every failure the record holds", () => {
    const words = wordsOf<wire.FailureShown["failure"]>({
      refused: true,
      "not-sent": true,
      unreadable: true,
      "not-filed": true,
      "filings-will-not-read": true,
      "never-answered": true,
      "did-not-settle": true,
      unplaced: true,
    });
    for (const w of words)
      expect(
        table.some(([f]) => f === w),
        `no sentence for ${w}`,
      ).toBe(true);
  });
});

describe("what to fix and how", () => {
  const again = [{ text: `Delete it in ${P}, then upload again.`, bold: false }];
  const table: [string, FixKind, string | null, { text: string; bold: boolean }[] | null][] = [
    [
      "move",
      { fix: "move", from: "Ann", to: "Ben" },
      "Now Ben's, filed under Ann.",
      [
        { text: `In ${P}, use `, bold: false },
        { text: "Move Photo", bold: true },
        { text: " from Ann to Ben.", bold: false },
      ],
    ],
    [
      "replace-code",
      { fix: "replace-code", from: "Ann", to: "Ben" },
      "Now Ben's, filed under Ann.",
      [
        { text: `In ${P}, use `, bold: false },
        { text: "Add Code", bold: true },
        { text: " on this photo, with Ben's code in place of Ann's.", bold: false },
      ],
    ],
    ["move without a name", { fix: "move", from: null, to: "Ben" }, null, null],
    [
      "in another album",
      { fix: "delete", why: { wrong: "in-another-album", album: "1A", belongsIn: "2B" } },
      "Now belongs in 2B, uploaded to 1A.",
      again,
    ],
    [
      "in another album, one unknown",
      { fix: "delete", why: { wrong: "in-another-album", album: null, belongsIn: "2B" } },
      null,
      again,
    ],
    [
      "under somebody else",
      { fix: "delete", why: { wrong: "filed-under-somebody-else", filed: ["Ann"], wanted: ["Ben", "Cy"] } },
      "Now Ben and Cy's, filed under Ann.",
      again,
    ],
    [
      "under somebody else, wanted by nobody",
      { fix: "delete", why: { wrong: "filed-under-somebody-else", filed: ["Ann"], wanted: [] } },
      "Now nobody's, filed under Ann.",
      again,
    ],
    [
      "under somebody else, filed under nobody",
      { fix: "delete", why: { wrong: "filed-under-somebody-else", filed: [], wanted: ["Ben"] } },
      null,
      again,
    ],
    [
      "no longer delivered, a group photo",
      { fix: "delete", why: { wrong: "no-longer-delivered", filed: null, group: true } },
      "Now not matched, uploaded as a group photo.",
      [{ text: `Delete it in ${P}.`, bold: false }],
    ],
    [
      "no longer delivered",
      { fix: "delete", why: { wrong: "no-longer-delivered", filed: ["Ann"], group: false } },
      "Now nobody's, filed under Ann.",
      [{ text: `Delete it in ${P}.`, bold: false }],
    ],
    [
      "kind changed, wanted",
      { fix: "delete", why: { wrong: "kind-changed", filed: ["Ann"], wanted: ["Ben"] } },
      "Now Ben's, uploaded as a group photo.",
      again,
    ],
    [
      "kind changed, nobody filed",
      { fix: "delete", why: { wrong: "kind-changed", filed: [], wanted: [] } },
      "Now a group photo, filed under nobody.",
      again,
    ],
    [
      "kind changed, filed",
      { fix: "delete", why: { wrong: "kind-changed", filed: ["Ann"], wanted: [] } },
      "Now a group photo, filed under Ann.",
      again,
    ],
    [
      "kind changed, filed unknown",
      { fix: "delete", why: { wrong: "kind-changed", filed: null, wanted: [] } },
      null,
      again,
    ],
    [
      "maybe a duplicate",
      { fix: "maybe-duplicate" },
      "May be a second copy of this photo.",
      [{ text: `Check it in ${P} and delete it if so.`, bold: false }],
    ],
  ];
  it.each(table)("%s", (_, f, why, how) => {
    expect(fixWords(f, P, items, "en-US")).toEqual({ why, how });
  });

  it("gives no how naming a menu item before the names are read", () => {
    expect(fixWords({ fix: "move", from: "Ann", to: "Ben" }, P, null)).toEqual({
      why: "Now Ben's, filed under Ann.",
      how: null,
    });
  });

  it("has a case for every fix and wrong the back end answers", () => {
    const kinds = wordsOf<wire.FixKindShown["fix"]>({
      move: true,
      "replace-code": true,
      delete: true,
      "maybe-duplicate": true,
    });
    const wrongs = wordsOf<wire.WrongShown["wrong"]>({
      "filed-under-somebody-else": true,
      "in-another-album": true,
      "no-longer-delivered": true,
      "kind-changed": true,
    });
    for (const k of kinds)
      expect(
        table.some(([, f]) => f.fix === k),
        `no case for ${k}`,
      ).toBe(true);
    for (const w of wrongs)
      expect(
        table.some(([, f]) => f.fix === "delete" && f.why.wrong === w),
        `no case for ${w}`,
      ).toBe(true);
  });

  it("tags a group photo unless the deletion already says so", () => {
    expect(fixTaggedGroup(fix({ fix: "move", from: "A", to: "B" }, true))).toBe(true);
    expect(fixTaggedGroup(fix({ fix: "move", from: "A", to: "B" }, false))).toBe(false);
    expect(
      fixTaggedGroup(fix({ fix: "delete", why: { wrong: "in-another-album", album: "a", belongsIn: "b" } }, true)),
    ).toBe(true);
    expect(fixTaggedGroup(fix({ fix: "delete", why: { wrong: "kind-changed", filed: [], wanted: [] } }, true))).toBe(
      false,
    );
    expect(
      fixTaggedGroup(fix({ fix: "delete", why: { wrong: "no-longer-delivered", filed: [], group: true } }, true)),
    ).toBe(false);
  });

  it("tallies what is left", () => {
    expect([fixTallyWords(3, 3), fixTallyWords(1, 1), fixTallyWords(2, 5)]).toEqual([
      "3 photos",
      "1 photo",
      "2 of 5 left",
    ]);
  });

  it("says a fault for every refused mark", () => {
    wordsOf<wire.MarkedOutcome>({ marked: true, "not-a-photo": true, "no-login": true, "not-kept": true });
    expect(markFault({ outcome: "marked" }, false)).toBeNull();
    expect(markFault({ outcome: "no-login" }, false)).toEqual({
      text: "Uploads are paused until you sign in.",
      fault: true,
    });
    expect(markFault({ outcome: "not-kept" }, true)?.text).toMatch(/^Zev could not save that, so nothing changed\./);
    expect(markFault({ outcome: "not-a-photo" }, false)?.text).toMatch(/^Zev could not mark that photo fixed\./);
    expect(markFault({ outcome: "not-a-photo" }, true)?.text).toMatch(/^Zev could not mark those photos fixed\./);
  });
});

describe("the control's spoken label", () => {
  const row = (name: string, standing: Standing): UploadRow => ({
    job: name.length,
    name,
    listed: true,
    press: 1,
    standing,
    stopping: false,
    cleared: false,
  });
  const board = (rows: UploadRow[], o: Partial<Board> = {}): Board => ({
    rows,
    shape: "idle",
    queue: { state: "idle" },
    elsewhere: null,
    ...o,
  });
  it.each([
    ["nothing left to do", board([row("Oak", ended())]), "Uploads, done"],
    [
      "uploading with a failure, a stopped job and fixes elsewhere",
      board([
        row("Oak", uploading({ finished: 19, photos: 20, failed: [left("refused")] })),
        row("Elm", stopped({ remedy: "try-later" })),
        row("Ash", ended({ toFix: [fix({ fix: "maybe-duplicate" })], notUploaded: [left("refused")] })),
        row("Fir", discarded),
      ]),
      `Uploads, Oak, 95 percent, 1 photo did not upload, Elm stopped, 1 photo to fix in ${P}, 3 photos did not upload`,
    ],
    [
      "queue stopped, login refused",
      board([row("Oak", waiting)], { shape: "stopped", queue: { state: "stopped", stop: { stop: "login-refused" } } }),
      `Uploads, stopped, ${P} would not accept this login`,
    ],
    [
      "queue stopped, unreachable",
      board([row("Oak", waiting)], { shape: "stopped", queue: { state: "stopped", stop: { stop: "unreachable" } } }),
      `Uploads, stopped, Zev could not reach ${P}`,
    ],
    [
      "paused for another login",
      board([], { shape: "paused", elsewhere: { login: null, waiting: true } }),
      "Uploads, paused until another login signs in",
    ],
    [
      "paused",
      board([row("Oak", waiting)], { shape: "paused", queue: { state: "paused", pause: { pause: "renewing" } } }),
      "Uploads, paused",
    ],
    ["waiting", board([row("Oak", waiting)]), "Uploads, Oak, waiting"],
  ])("%s", (_, b, label) => {
    expect(uploadsControlLabel(b, P)).toBe(label);
  });
});

describe("what is said when an upload ends", () => {
  it.each([
    [
      "fixes",
      ended({ toFix: [fix({ fix: "maybe-duplicate" }), fix({ fix: "maybe-duplicate" })] }),
      { text: `Oak. Uploaded. 2 photos to fix in ${P}.`, fault: false },
    ],
    [
      "photos left",
      ended({ unconfirmed: [left("not-filed")] }),
      { text: `Oak. 1 photo did not upload to ${P}.`, fault: true },
    ],
    ["clean", ended(), { text: `Oak. Uploaded and filed in ${P}.`, fault: false }],
    [
      "stopped",
      stopped({ remedy: "contact-support" }),
      { text: "Oak. Uploading stopped. Diagnostics has the info to send to the support team.", fault: true },
    ],
    [
      "discarded: only the first dot becomes a comma",
      discarded,
      { text: "Oak, Stopped, 4 of 10 photos uploaded", fault: false },
    ],
    ["interrupted", interrupted, { text: "Oak, Stopped, 7 photos uploaded", fault: false }],
    ["still waiting", waiting, null],
    ["unreadable", { standing: "unreadable" } as Standing, null],
  ])("%s", (_, standing, said) => {
    expect(endedWords("Oak", standing, P, NOW)).toEqual(said);
  });
  it("turns only the first dot of a status into a comma", () => {
    const status = uploadRowLines(ended({ atMs: NOW }), null, P, NOW).status;
    expect(status.split(" · ").length).toBe(3);
  });
});

describe("a running upload's status", () => {
  it.each([
    ["more than a day left", uploading({ rate: 100 }), "5 of 20 photos · hit some cobwebs on the interweb"],
    ["an unsteady rate", uploading({ steadiness: "unsteady" }), "5 of 20 photos · hit some cobwebs on the interweb"],
    ["67 minutes read as an hour", uploading({ rate: 10_000 }), "5 of 20 photos · about 1 hour left"],
  ])("%s", (_, u, words) => expect(runningStatusWords(u)).toBe(words));
});
