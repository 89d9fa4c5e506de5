/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  agoAgainst,
  downloadIsClean,
  downloadStepWords,
  finishedWords,
  finishHint,
  finishQuestion,
  holdingWords,
  journalWords,
  mailboxNotOpenedWords,
  namedDownloadWords,
  noLongerMatchingWords,
  notAskedWords,
  pullReportWords,
  reopenedWords,
  rosterRefusalWords,
  sameOffer,
  switcherCountWords,
  switcherUnreadWords,
  downloadWords,
  type Downloaded,
  type Journals,
} from "./words";
import { finishAnswer, uploadLeftActs, uploadLeftQuestion, uploadLeftWords } from "../words";
import { wordsOf } from "../testing/cases";
import type * as wire from "../ipc/bindings";

const D = "computer";
const P = "GotPhoto";

describe("every wire word has its sentence", () => {
  // Each table is keyed by the generated enumeration, so it has a sentence
  // for every word the back end writes and for no other.
  const tables: [string, Record<string, (d: string, p: string) => { text: string; fault: boolean }>][] = [
    ["download refusals", rosterRefusalWords],
    ["pull refusals", pullReportWords],
    ["mailbox not opened", mailboxNotOpenedWords],
    ["not asked", notAskedWords],
  ];
  it.each(tables)("%s", (_name, table) => {
    for (const w of Object.keys(table)) expect(table[w](D, P).text).not.toMatch(/undefined|\$\{/);
  });
  it("download steps", () => {
    for (const s of wordsOf<wire.DownloadStage>({ subjects: true, codes: true, journals: true }))
      expect(downloadStepWords(s)).toMatch(/…$/);
  });
});

describe("download refusals", () => {
  it.each([
    ["could-not-reach", "Zev could not reach GotPhoto just now, so this job's names were not downloaded.", true],
    [
      "would-not-accept-the-login",
      "GotPhoto would not accept this login, so this job's names were not downloaded. Sign out and in again under Account.",
      true,
    ],
    [
      "nothing-here-mends-it",
      "GotPhoto answered this computer in a way Zev cannot use, so this job's names were not downloaded. Diagnostics has the info to send to the support team.",
      true,
    ],
    ["nobody-on-the-job", "Nobody is on this job yet. Add them in GotPhoto and download again.", false],
    ["already-downloading", "This computer is already downloading another job's names. Try again.", false],
    [
      "could-not-be-kept",
      "This computer could not keep this job's names, so none of them were downloaded. Diagnostics has the info to send to the support team.",
      true,
    ],
    [
      "could-not-put-the-job-back",
      "This computer could not put this job back on the list, so nothing was downloaded. Try again.",
      true,
    ],
  ] as const)("%s", (word, text, fault) => {
    expect(downloadWords({ outcome: "refused", detail: word }, D, P)).toEqual({ text, fault });
  });
});

const kept = (journals: wire.Journals, codes = true, noLongerMatching = 0): Downloaded => ({
  outcome: "kept",
  detail: { journals, codes, noLongerMatching, subjects: 3 },
});
// A mailbox read that brought nothing, refused as `refusal` says.
const read = (refusal: wire.PullRefusal | null = null): wire.Journals => ({
  outcome: "read",
  detail: {
    peers: 0,
    appended: 0,
    frozen: 0,
    rows: 0,
    resumeWasWhole: true,
    endedAtThePageCeiling: false,
    stranded: [],
    refusal,
  },
});
const readClean = read();
const BASE = "This job's names are on this computer.";

describe("camera logs", () => {
  it.each([
    ["worth-asking-again", "The camera logs have not all arrived yet. Try again in a moment.", false],
    ["refused-outright", "The camera logs were refused. Diagnostics has the info to send to the support team.", true],
    [
      "the-app-must-be-updated",
      "This version of Zev is no longer accepted, so the camera logs stopped arriving. Update Zev.",
      true,
    ],
    [
      "could-not-be-stored",
      "This computer could not store everything it fetched, so some of the camera logs are missing. Try again.",
      true,
    ],
  ] as const)("read with %s", (refusal, text, fault) => {
    expect(journalWords(read(refusal), D)).toEqual({ text, fault });
    expect(downloadWords(kept(read(refusal)), D, P)).toEqual({ text: `${BASE} ${text}`, fault });
  });
  it.each([
    ["already-being-read", "This job's camera logs are already being fetched.", false],
    [
      "could-not-be-read",
      "This computer could not read what it had already stored for this job, so the camera logs were not fetched. Diagnostics has the info to send to the support team.",
      true,
    ],
    [
      "could-not-be-stored",
      "This computer could not store what it fetched, so the camera logs were not fetched. Diagnostics has the info to send to the support team.",
      true,
    ],
  ] as const)("not opened: %s", (word, text, fault) => {
    expect(journalWords({ outcome: "not-opened", detail: word }, D)).toEqual({ text, fault });
  });
  it.each([
    [
      "the-roster-would-not-open",
      "This computer could not read the job back, so the camera logs were not fetched. Diagnostics has the info to send to the support team.",
      true,
    ],
    [
      "the-roster-is-no-longer-there",
      "The job left the list while it was downloading, so the camera logs were not fetched.",
      false,
    ],
    [
      "the-roster-could-not-be-trusted",
      "What this computer had stored for this job could not be trusted, so the camera logs were not fetched. Download the job again.",
      true,
    ],
    [
      "the-roster-names-no-studio",
      "The camera logs were not fetched, because this login reaches more than one studio. Sign in with a login that reaches one.",
      false,
    ],
    [
      "the-key-could-not-be-read",
      "This computer could not read what it signs with, so the camera logs were not fetched. Diagnostics has the info to send to the support team.",
      true,
    ],
    [
      "this-machine-has-no-key",
      "This computer has nothing to sign with yet, so the camera logs were not fetched.",
      false,
    ],
  ] as const)("not asked: %s", (word, text, fault) => {
    expect(journalWords({ outcome: "not-asked", detail: word }, D)).toEqual({ text, fault });
  });
  it("read-then-stopped words the stopped record by its own outcome", () => {
    const j: Journals = {
      outcome: "read-then-stopped",
      detail: { stopped: { outcome: "not-opened", detail: "already-being-read" } },
    };
    expect(journalWords(j, D)).toEqual({ text: "This job's camera logs are already being fetched.", fault: false });
  });
});

describe("a kept download", () => {
  it("alone is clean and says only the base sentence", () => {
    expect(downloadWords(kept(readClean), D, P)).toEqual({ text: BASE, fault: false });
    expect(downloadIsClean(kept(readClean), D)).toBe(true);
  });
  it("orders logs, codes, no-longer-matching; only the logs decide the mark", () => {
    const d = kept(read("worth-asking-again"), false, 0);
    expect(downloadWords(d, D, P)).toEqual({
      text:
        "This job's names are on this computer. The camera logs have not all arrived yet. Try again in a moment. " +
        "Its access codes could not be fetched; they will be asked for again when its photos are written.",
      fault: false,
    });
    expect(downloadIsClean(d, D)).toBe(false);
    expect(downloadWords(kept(readClean, true, 2), D, P)?.text).toBe(
      `${BASE} 2 photos' access codes no longer match a name on this job.`,
    );
    expect(downloadIsClean(kept(readClean, true, 1), D)).toBe(false);
    expect(noLongerMatchingWords(1)).toBe("1 photo's access code no longer matches a name on this job.");
  });
  it("somebody else's now says nothing and is not clean", () => {
    expect(downloadWords({ outcome: "somebody-elses-now" }, D, P)).toBeNull();
    expect(downloadIsClean({ outcome: "somebody-elses-now" }, D)).toBe(false);
  });
  it("named: the job's name leads unless empty", () => {
    const s = { text: BASE, fault: false };
    expect(namedDownloadWords("Oak School", s)).toEqual({ text: `Oak School. ${BASE}`, fault: false });
    expect(namedDownloadWords("", s)).toBe(s);
  });
  it.each([
    ["subjects", "Downloading…"],
    ["codes", "Downloading…"],
    ["journals", "Fetching camera logs…"],
  ] as const)("step %s", (step, text) => expect(downloadStepWords(step)).toBe(text));
});

describe("holding lines", () => {
  const now = Date.UTC(2026, 11, 17, 12);
  const ago = agoAgainst(now);
  const h = (state: string, more: object = {}) =>
    ({ state, pulledAtMs: null, closedAtMs: null, closedBy: null, ...more }) as Parameters<typeof holdingWords>[0];
  it.each([
    [h("absent"), false, null],
    [h("closed-and-empty"), false, null],
    [h("held"), false, "On this computer"],
    [h("held", { pulledAtMs: now - 30_000 }), false, "On this computer · pulled just now"],
    [h("held-and-closed", { closedBy: "done" }), false, "Names still on this computer"],
    [
      h("held-and-closed", { closedBy: "done", closedAtMs: now - 2 * 3_600_000 }),
      false,
      "Finished 2 hours ago · names still on this computer",
    ],
    [
      h("held-and-closed", { closedBy: "remove-from-device", closedAtMs: now }),
      false,
      "Waiting to be discarded · names still on this computer",
    ],
    [h("unknown"), true, null],
    [h("unknown"), false, "This computer could not read its names just now"],
  ])("%o unread=%s", (holding, unread, text) => {
    expect(holdingWords(holding, D, unread, ago)).toBe(text);
  });
  it("covers every standing the back end writes", () => {
    for (const s of wordsOf<wire.Standing>({
      unknown: true,
      absent: true,
      held: true,
      "held-and-closed": true,
      "closed-and-empty": true,
    }))
      expect(() => holdingWords(h(s), D, false, ago)).not.toThrow();
  });
});

describe("finishing", () => {
  it("question, hint and answer by control", () => {
    expect(finishQuestion("done", D)).toBe("Finished with this job?");
    expect(finishQuestion("remove-from-device", D)).toBe("Discard this job from this computer?");
    expect(finishAnswer("done")).toBe("Done");
    expect(finishAnswer("remove-from-device")).toBe("Discard");
    expect(finishHint(D, false)).toBe("Its names come off this computer. What you did here stays on this computer.");
    expect(finishHint(D, true)).toBe(
      "Its names come off this computer. Taps pulled to this computer go with them. What you did here stays on this computer.",
    );
  });
  it.each([
    ["removed", "done", "Finished. Its names are off this computer.", false],
    ["removed", "remove-from-device", "Discarded. Its names are off this computer.", false],
    [
      "subjects-stay-for-now",
      "done",
      "Finished. Its names stay on this computer until the taps you made have uploaded.",
      false,
    ],
    ["stale", "done", "That job is unchanged. Try again.", true],
    ["could-not-end-it", "done", "That job is unchanged. Try again.", true],
    ["ended-but-holding", "done", "Some of its names are still on this computer. Zev will try again.", true],
    ["a-download-is-running", "done", "This computer is downloading a job. It will take one at a time.", false],
    [
      "a-scan-is-running",
      "done",
      "This computer is scanning photos. Pause or cancel the scan before finishing a job.",
      false,
    ],
    ["an-upload-is-in-progress", "done", "This job is still uploading. Try again once it is done.", false],
    [
      "the-upload-record-will-not-read",
      "done",
      "This job's upload record could not be read. Diagnostics has the info to send to the support team.",
      true,
    ],
  ] as const)("%s (%s)", (outcome, control, text, fault) => {
    expect(finishedWords({ outcome } as wire.Finished, control, D)).toEqual({ text, fault });
  });
  it("the upload left work says nothing: the question is asked instead", () => {
    expect(finishedWords({ outcome: "the-upload-left-work", detail: { toFix: 1, failed: 0 } }, "done", D)).toBeNull();
  });
  it.each([
    [
      { toFix: 1, failed: 0 },
      { door: "finish", control: "done" },
      "1 photo still needs fixing in GotPhoto. After this, Zev stops showing you which one.",
    ],
    [
      { toFix: 2, failed: 1 },
      { door: "change-folder" },
      "2 photos still need fixing in GotPhoto and 1 did not upload. After this, Zev cannot show you which ones.",
    ],
    [
      { toFix: 0, failed: 3 },
      { door: "cancel-scan" },
      "3 photos did not upload. After this, Zev cannot show you which ones.",
    ],
  ] as const)("upload left %o at %o", (left, door, text) => {
    expect(uploadLeftWords(left, P, door)).toBe(text);
  });
  it("upload-left question and acts by door", () => {
    expect(uploadLeftQuestion({ door: "finish", control: "done" })).toBe("Stop showing the photos to fix?");
    expect(uploadLeftQuestion({ door: "cancel-scan" })).toBe("Lose the list of photos to fix?");
    expect(uploadLeftActs({ door: "finish", control: "remove-from-device" })).toEqual({
      answer: "Discard",
      cancel: "Cancel",
    });
    expect(uploadLeftActs({ door: "change-folder" })).toEqual({ answer: "Change Folder", cancel: "Cancel" });
    expect(uploadLeftActs({ door: "cancel-scan" })).toEqual({ answer: "Cancel Scan", cancel: "Keep Scanning" });
  });
});

describe("reopening and the switcher", () => {
  it.each([
    ["put-back", "The job is back on the list as one you can shoot again.", false],
    ["could-not", "This computer could not put that job back.", true],
  ] as const)("%s", (word, text, fault) => expect(reopenedWords(word, D)).toEqual({ text, fault }));
  it("switcher counts and unread", () => {
    expect(switcherCountWords(0)).toBe("No job matches what you typed.");
    expect(switcherCountWords(1)).toBe("1 job");
    expect(switcherCountWords(1234, "en-US")).toBe("1,234 jobs");
    expect(switcherUnreadWords(D)).toEqual({
      text: "This computer could not read which jobs it holds just now, so none of them can be opened from here.",
      fault: false,
    });
  });
});

describe("a menu's act matches a row's offer", () => {
  it.each([
    [{ act: "download" }, { act: "download" }, true],
    [{ act: "finish", control: "remove-from-device" }, { act: "finish", control: "remove-from-device" }, true],
    [{ act: "finish", control: "done" }, { act: "finish", control: "remove-from-device" }, false],
    [{ act: "download" }, { act: "finish", control: "done" }, false],
    [{ act: "reopen" }, { act: "download" }, false],
  ] as const)("%j and %j", (a, b, same) => {
    expect(sameOffer(a, b)).toBe(same);
    expect(sameOffer(b, a)).toBe(same);
  });
});
