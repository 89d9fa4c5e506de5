/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  albumForEveryoneWords,
  albumLineWords,
  albumStandingWords,
  aheadCrowdsWords,
  freeSpaceWords,
  groupNoteWords,
  notReadyTable,
  notReadyWords,
  photoTileStates,
  photoTileStateWords,
  rawsLeftOutWords,
  schemeWords,
  slotHeldTable,
  storageWords,
  uploadRefusalTable,
  uploadRefusalWords,
  uploadStorageWords,
  uploadSummaryWords,
  type Wording,
} from "./words";
import { waitingQuestionWords, type CommitBlocker } from "../commit/words";
import { wordsOf } from "../testing/cases";
import type * as wire from "../ipc/bindings";

const NB = "\u00a0";
const w: Wording = {
  device: "computer",
  provider: "GotPhoto",
  naming: { device: (id) => `phone ${id}`, photo: (frame) => frame.split("/").pop() ?? frame },
};

// The words the back end writes, as the generated types give them.
const backEnd = {
  notReady: wordsOf(notReadyTable),
  findings: wordsOf<wire.FindingDto["finding"]>({
    "seq-gap": true,
    "missing-session-end": true,
    "truncated-session": true,
    "events-after-session-end": true,
    "repeated-session-end": true,
    "inconsistent-session-end": true,
    "contested-seq": true,
    "dangling-supersession": true,
    "branched-supersession": true,
    "misdirected-supersession": true,
    "supersession-across-actors": true,
    "contested-binding": true,
    "foreign-binding": true,
  }),
};

describe("every wire word has its sentence", () => {
  it.each([
    ["not ready", notReadyTable],
    ["slot holders", slotHeldTable],
    ["commit refusals on the way to an upload", uploadRefusalTable],
    ["photo tile states", photoTileStates],
  ] as const)("%s", (_name, table) => {
    for (const word of wordsOf(table as Record<string, unknown>))
      expect((table as Record<string, unknown>)[word], `no sentence for "${word}"`).toBeTruthy();
  });

  it("every integrity finding names its phone and a reason", () => {
    // Each finding as the back end writes it, every one about phone dev-b.
    const at = { device: "dev-b", seq: 4 };
    const findings: { [F in wire.FindingDto["finding"]]: Extract<wire.FindingDto, { finding: F }> } = {
      "seq-gap": { finding: "seq-gap", device: "dev-b", missingFrom: 3, missingThrough: 5 },
      "missing-session-end": { finding: "missing-session-end", device: "dev-b" },
      "truncated-session": { finding: "truncated-session", device: "dev-b", missingFrom: 3, missingThrough: 5 },
      "events-after-session-end": { finding: "events-after-session-end", device: "dev-b", endSeq: 3, lastSeq: 5 },
      "repeated-session-end": { finding: "repeated-session-end", device: "dev-b", at: [3, 5] },
      "inconsistent-session-end": { finding: "inconsistent-session-end", device: "dev-b", endSeq: 3, lastSeq: 5 },
      "contested-seq": { finding: "contested-seq", device: "dev-b", seq: 4, variants: 2 },
      "dangling-supersession": { finding: "dangling-supersession", device: "dev-b", event: at, target: at },
      "branched-supersession": { finding: "branched-supersession", target: at, superseders: [at, at] },
      "misdirected-supersession": { finding: "misdirected-supersession", device: "dev-b", event: at, target: at },
      "supersession-across-actors": { finding: "supersession-across-actors", device: "dev-b", event: at, target: at },
      "contested-binding": { finding: "contested-binding", provisional: at, subjects: [1, 2] },
      "foreign-binding": { finding: "foreign-binding", binder: "dev-b", provisional: at },
    };
    for (const finding of backEnd.findings) {
      const blocker: CommitBlocker = { blocker: "integrity", finding: findings[finding] };
      const said = notReadyWords({ why: "blocked", blockers: [blocker] }, w);
      expect(said, finding).toMatch(/^The log from phone dev-b cannot be trusted here: [a-z].*\.$/);
    }
  });

  it("each not-ready reason gives a whole sentence", () => {
    for (const why of backEnd.notReady) {
      const said = notReadyWords(
        {
          why,
          refusal: { refusal: "no-folder" },
          by: "this-scan",
          blockers: [{ blocker: "over-subject-ceiling", frame: "/d/a.jpg", named: 9, ceiling: 8 }],
          names: ["Ana"],
          frames: ["a.jpg"],
          albums: ["All"],
          without: ["Ana"],
          several: [],
        },
        w,
      );
      expect(said, why).toMatch(/^\S.*[.]$/);
      expect(said, why).not.toMatch(/undefined|\$\{/);
    }
  });
});

describe("not-ready sentences", () => {
  it.each([
    [{ why: "slot-held", by: "this-codes" }, "Zev is writing codes into this job's photos. Upload once that is done."],
    [
      { why: "unread", refusal: { refusal: "no-names-for-this-job" } },
      "This job's names are not on this computer. Download the job again, then upload.",
    ],
    [
      { why: "unread", refusal: { refusal: "codes-not-read", codes: { unresolved: 0, notRead: 2, stale: 1 } } },
      "Zev has not read the access codes in 3 photos yet. Scan the photos again, then upload.",
    ],
    [
      { why: "unread", refusal: { refusal: "codes-not-read", codes: { unresolved: 4, notRead: 2, stale: 0 } } },
      "This job's access codes are not on this computer yet. Download the job again while connected, then upload.",
    ],
    [
      { why: "unscanned", frames: ["/day/a.jpg", "/day/b.jpg"] },
      "a.jpg and b.jpg were not scanned. Scan the folder again, then upload again.",
    ],
    [
      { why: "not-on-the-names", names: ["Ana Lee"] },
      "Ana Lee is not in this job's names on this computer yet. Update this job, then upload again.",
    ],
    [
      { why: "without-a-password", without: ["Ana"], several: ["Ben", "Cleo"] },
      "GotPhoto holds no access code for Ana, and more than one for Ben and Cleo, so this job cannot be uploaded.",
    ],
    [
      {
        why: "blocked",
        blockers: [
          { blocker: "unbound-walk-up", device: "p1" },
          { blocker: "integrity", finding: { finding: "missing-session-end", device: "p2" } },
        ],
      },
      "A walk-up created on phone p1 is not in GotPhoto's records yet, so nothing can be uploaded until they are. " +
        "The log from phone p2 cannot be trusted here: its recording was never stopped. On phone p2, open the job, start recording again, then tap Done with this job.",
    ],
    [
      {
        why: "blocked",
        blockers: [
          { blocker: "integrity", finding: { finding: "contested-binding", provisional: { device: "p3", seq: 4 } } },
        ],
      },
      "The log from phone p3 cannot be trusted here: it disagrees with itself.",
    ],
  ])("%j", (reason, said) => {
    expect(notReadyWords(reason as never, w)).toBe(said);
  });

  it("words a refusal the back end sent without its detail", () => {
    expect(uploadRefusalWords({ refusal: "not-calibrated" }, w)).toMatch(/^A camera was calibrated against two phones/);
    expect(uploadRefusalWords({ refusal: "not-calibrated", body: "X-T4" }, w)).toMatch(/^Camera X-T4 was calibrated/);
    expect(uploadRefusalWords({ refusal: "codes-not-read" }, w)).toMatch(
      /^This job's access codes are not on this computer yet/,
    );
  });

  it("names non-JPEG photos by their file names", () => {
    expect(uploadRefusalWords({ refusal: "not-jpeg", frames: ["/d/a.cr2"] }, w)).toBe(
      "a.cr2 is not a JPEG, so this job cannot be uploaded. Export the folder again as JPEGs, then upload.",
    );
  });

  it("lists albums for everyone the same whatever the locale", () => {
    expect(albumForEveryoneWords(["a", "b", "c"], "GotPhoto")).toMatch(/^a, b, and c are albums for everyone/);
    expect(albumForEveryoneWords(["a", "b"], "GotPhoto")).toMatch(/^a and b are albums/);
    expect(albumForEveryoneWords(["All"], "GotPhoto")).toMatch(
      /^All is an album for everyone in GotPhoto,.*Rename it in GotPhoto/,
    );
  });
});

describe("sheet words", () => {
  it.each([
    [0, 3, 0, "3 to update"],
    [1, 0, 0, "1 photo to upload"],
    [5, 2, 1_230_000_000, `5 photos to upload · 2 to update · 1.2${NB}GB`],
    // A small upload in megabytes, never "0 GB".
    [78, 0, 40_000_000, `78 photos to upload · 40${NB}MB`],
    [1, 0, 300_000, `1 photo to upload · 1${NB}MB`],
    [1, 0, 95_000_000, `1 photo to upload · 0.1${NB}GB`],
  ])("summary of %i, %i and %i bytes", (up, update, bytes, said) => {
    expect(uploadSummaryWords(up, update, bytes)).toBe(said);
  });

  it.each([
    [2, 5, 1, "2 of 5 photos already here · 1 in another album"],
    [1, 1, 0, "1 photo already here"],
    [4, 4, 0, "All 4 photos already here"],
    [0, 1, 0, "0 of 1 photo already here"],
  ])("album standing %i of %i, %i elsewhere", (here, photos, elsewhere, said) => {
    expect(albumStandingWords(here, photos, elsewhere)).toBe(said);
  });

  it("an album's line and a group's note", () => {
    expect(albumLineWords({ existing: true, photos: 3, here: 0, elsewhere: 3 })).toBe(
      "All 3 photos are in another album",
    );
    expect(albumLineWords({ existing: true, photos: 3, here: 1, elsewhere: 0 })).toBe("1 of 3 photos already here");
    expect(albumLineWords({ existing: false, photos: 3, here: 0, elsewhere: 0 })).toBe("New album");
    expect(groupNoteWords("1A", [{ state: "elsewhere" }])).toBe("In 1A");
    expect(groupNoteWords(null, [{ state: "here" }, { state: "here" }])).toBe("Already here");
    expect(groupNoteWords(null, [{ state: "here" }, { state: "new" }])).toBeNull();
  });

  it("schemes lower-case their fields", () => {
    expect(schemeWords([])).toBe("One album");
    expect(schemeWords(["Class", "Teacher"])).toBe("By class and teacher");
  });

  it("tile states and raw files", () => {
    expect(photoTileStateWords("a.jpg", "updated-elsewhere")).toBe("a.jpg, updated, in another album");
    expect(photoTileStateWords("a.jpg", "new")).toBe("a.jpg");
    expect(rawsLeftOutWords(["a.cr2"])).toBe("A raw photo is not uploaded: a.cr2. Export it as JPEG to include it.");
    expect(rawsLeftOutWords(["a.cr2", "b.nef"])).toBe(
      "Raw photos are not uploaded: a.cr2 and b.nef. Export them as JPEG to include them.",
    );
  });

  it.each([
    // 2 GB with 5 GB free and 4 GB ahead: the upload does not fit the 1 GB left.
    [
      2e9,
      4e9,
      true,
      { lead: `Uses 2${NB}GB of 5${NB}GB free`, free: `Free after 0${NB}GB`, ahead: `Ahead in the queue 4${NB}GB` },
    ],
    [1e9, 2e9, true, { lead: `Uses 1${NB}GB of 3${NB}GB free after the jobs ahead`, free: `Free after 2${NB}GB` }],
    [1e9, 0, true, { lead: `Uses 1${NB}GB of 5${NB}GB free`, ahead: null, used: `Used 3${NB}GB` }],
    [
      6e9,
      0,
      false,
      { lead: `Needs 6${NB}GB, 5${NB}GB free`, used: `Used 3${NB}GB of 8${NB}GB`, free: `Free 5${NB}GB` },
    ],
    [
      12e6,
      0,
      true,
      { lead: `Uses 12${NB}MB of 5${NB}GB free`, upload: `This upload 12${NB}MB`, free: `Free after 5${NB}GB` },
    ],
  ])("storage bar for %d bytes with %d ahead", (upload, ahead, fits, said) => {
    expect(
      uploadStorageWords({ used: 3e9, allowed: 8e9, free: 5e9, unlimited: false }, upload, ahead, fits),
    ).toMatchObject(said);
  });

  it("storage near its end and a fresh account in the same units", () => {
    const tight = { used: 7_960_000_000, allowed: 8e9, free: 40_000_000, unlimited: false };
    expect(uploadStorageWords(tight, 60_000_000, 0, false)).toMatchObject({
      lead: `Needs 60${NB}MB, 40${NB}MB free`,
      free: `Free 40${NB}MB`,
    });
    expect(freeSpaceWords(60_000_000, 40_000_000, "GotPhoto")).toMatch(
      new RegExp(`^Needs 60${NB}MB, and 40${NB}MB is free.`),
    );
    expect(aheadCrowdsWords(2_000_000)).toBe(
      `2${NB}MB is queued ahead of this job, so it may not fit when its turn comes.`,
    );
    expect(storageWords({ used: 0, allowed: 8e9 }, "GotPhoto")).toBe(`0${NB}GB of 8${NB}GB used on GotPhoto`);
  });

  it("waiting photos before an upload", () => {
    expect(waitingQuestionWords({ forName: 0, forClock: 2, forLog: 1, grouped: 0 })).toBe(
      "2 photos wait for a camera's clock to be calibrated. 1 more waits for a phone's log.",
    );
    expect(waitingQuestionWords({ forName: 0, forClock: 0, forLog: 0, grouped: 3 })).toBe("");
  });
});
