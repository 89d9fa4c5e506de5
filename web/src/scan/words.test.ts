/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  bindRefusals,
  bindWords,
  boundWords,
  cancelOutcomes,
  cancelScanWords,
  cancelWords,
  chosenWords,
  dropWords,
  folderWords,
  pauseOutcomes,
  pausedCountWords,
  pauseWords,
  scanBandWords,
  scanDetailWords,
  scanOutcomeWords,
  scanRefusals,
  scanRefusalWords,
  type BandState,
  type BindRefusalWord,
  type CancelOutcome,
  type ScanRefusalWord,
  type Scanned,
} from "./words";
import { wordsOf } from "../testing/cases";
import type * as wire from "../ipc/bindings";

const D = "computer";

describe("the wire words", () => {
  it("has a sentence row for every word the back end writes", () => {
    const same = (page: readonly string[], back: string[]) => expect([...page].sort()).toEqual([...back].sort());
    same(
      bindRefusals,
      wordsOf<wire.BindRefusal["refusal"]>({
        "no-login": true,
        "several-dropped": true,
        "not-a-folder": true,
        "could-not-be-read": true,
        "a-scan-is-running": true,
        "photos-still-carry-codes": true,
        "an-upload-is-in-progress": true,
        "the-upload-record-will-not-read": true,
        "the-upload-left-work": true,
        "bound-to-another-job": true,
        "no-names-for-this-job": true,
        "could-not-be-kept": true,
        "not-a-photo-folder": true,
      }),
    );
    same(
      scanRefusals,
      wordsOf<wire.ScanRefusal>({
        "no-login": true,
        "no-folder": true,
        "folder-not-there": true,
        "a-scan-is-running": true,
        "could-not-be-kept": true,
      }),
    );
    same(pauseOutcomes, wordsOf<wire.PausedOutcome>({ asked: true, "not-scanning": true, "another-jobs": true }));
    same(
      cancelOutcomes,
      wordsOf<wire.Canceling["outcome"]>({
        asked: true,
        canceled: true,
        "canceled-and-kept": true,
        "not-scanning": true,
        "another-jobs": true,
        "photos-still-carry-codes": true,
        "an-upload-is-in-progress": true,
        "the-upload-record-will-not-read": true,
        "the-upload-left-work": true,
        unchanged: true,
        "only-continues": true,
        "could-not-go-back": true,
        "could-not-be-removed": true,
      }),
    );
  });
});

describe("the scan band", () => {
  const band = (kind: BandState["kind"], done: number, of: number | null, bodies = 0): BandState => ({
    kind,
    done,
    of,
    bodies: Array.from({ length: bodies }, (_, i) => `body-${i}`),
  });
  it.each([
    [band("no-folder", 0, null), null, null],
    [band("rest", 4, 4, 2), null, null],
    [band("bound", 0, null), null, null],
    [band("scanning", 3, null), { lead: "Scanning photos…", count: null }, null],
    [band("scanning", 3, 10, 1), { lead: "Scanning photos…", count: "3 of 10" }, "1 camera"],
    [band("paused", 5, 1, 2), { lead: "Paused", count: "· 5 of 1 photo" }, "2 cameras · 0 still to scan"],
    [band("paused", 1, null, 1), { lead: "Paused", count: "· 1 photo read" }, "1 camera"],
    [band("paused", 7, null, 3), { lead: "Paused", count: "· 7 photos read" }, "3 cameras"],
    [band("paused", 2, 9, 3), { lead: "Paused", count: "· 2 of 9 photos" }, "3 cameras · 7 still to scan"],
  ])("%o", (state, words, detail) => {
    expect(scanBandWords(state)).toEqual(words);
    expect(scanDetailWords(state)).toEqual(detail);
  });
  it("counts a paused scan of one photo in the singular", () => {
    expect(pausedCountWords(0, 1)).toBe("· 0 of 1 photo");
  });
  it.each([
    [null, "The photos have not been read yet. Nothing is moved or copied."],
    ["/", "The photos have not been read yet. Nothing is moved or copied."],
    ["/media/card/Export", "The photos in \u201cExport\u201d have not been read yet. Nothing is moved or copied."],
    ["/media/card/Export/", "The photos in \u201cExport\u201d have not been read yet. Nothing is moved or copied."],
  ])("bound folder %s", (path, words) => {
    expect(boundWords(path, "/")).toBe(words);
  });
});

describe("what a scan came to", () => {
  it.each<[object, string | null, boolean]>([
    [
      { outcome: "finished", detail: { photos: 1, bodies: [{ body: "a", model: "M", photos: 1 }], unreadable: 0 } },
      "Scanned 1 photo from 1 camera.",
      false,
    ],
    [
      {
        outcome: "finished",
        detail: {
          photos: 240,
          bodies: [
            { body: "a", model: "M", photos: 1 },
            { body: "b", model: "M", photos: 1 },
          ],
          unreadable: 0,
        },
      },
      "Scanned 240 photos from 2 cameras.",
      false,
    ],
    [
      { outcome: "finished", detail: { photos: 0, bodies: [], unreadable: 0 } },
      "Scanned 0 photos from 0 cameras.",
      false,
    ],
    [{ outcome: "paused" }, null, false],
    [{ outcome: "canceled" }, "Scan canceled. This job has no folder now.", false],
    [{ outcome: "canceled-and-kept" }, "Scan canceled. This job keeps its photos.", false],
    [
      { outcome: "could-not-go-back" },
      "This computer could not return the job to its last finished scan, so it stays paused. The Diagnostics window has the detail.",
      true,
    ],
  ])("%o", (scanned, text, fault) => {
    const words = scanOutcomeWords(scanned as Scanned, D);
    expect(words?.text ?? null).toBe(text);
    if (words) expect(words.fault).toBe(fault);
  });

  const refusals: Record<ScanRefusalWord, string> = {
    "no-login": "Nobody is signed in.",
    "no-folder": "This job has no folder to scan yet.",
    "folder-not-there": "The folder is not where it was. What was scanned is kept; put the drive back and continue.",
    "a-scan-is-running": "Another job's photos are being scanned. One scan at a time on this computer.",
    "could-not-be-kept":
      "This computer could not keep what it read: the disk is full. The Diagnostics window has the detail.",
  };
  it.each(scanRefusals.map((word) => [word]))("refused %s", (word) => {
    const detail = { refusal: word, why: "the disk is full" };
    expect(scanRefusalWords(detail, D)).toEqual({ text: refusals[word], fault: true });
    expect(scanOutcomeWords({ outcome: "refused", detail }, D)).toEqual({ text: refusals[word], fault: true });
  });
});

describe("choosing or dropping a folder", () => {
  const refusals: Record<BindRefusalWord, string | null> = {
    "no-login": "Nobody is signed in.",
    "several-dropped": "Drop the folders the photos were exported to.",
    "not-a-folder": "That is not a folder. Drop the folder the photos were exported to.",
    "could-not-be-read": "That folder could not be read.",
    "a-scan-is-running": "This job's photos are being scanned. Pause or cancel the scan before changing its folder.",
    "photos-still-carry-codes":
      "The photos in this folder still carry access codes. Reset them before changing the folder.",
    "an-upload-is-in-progress": "This job is still uploading. Try again once it is done.",
    "the-upload-record-will-not-read":
      "This job's upload record could not be read. Diagnostics has the info to send to the support team.",
    "the-upload-left-work": null,
    "bound-to-another-job": "Another job already uses that folder or an overlapping folder.",
    "no-names-for-this-job":
      "This job's names are not on this computer yet, so there is nobody to match photos to. Download the job first.",
    "could-not-be-kept":
      "This computer could not keep the folder: the disk is full. The Diagnostics window has the detail.",
    "not-a-photo-folder": "That is the whole disk or a system folder. Drop the folder the photos were exported to.",
  };
  it.each(bindRefusals.map((word) => [word]))("refused %s", (word) => {
    const detail = { refusal: word, detail: { why: "the disk is full" } };
    const expected = refusals[word] === null ? null : { text: refusals[word], fault: true };
    expect(bindWords(detail as wire.BindRefusal, D)).toEqual(expected);
    expect(chosenWords({ outcome: "refused", detail } as wire.Chosen, D)).toEqual(expected);
  });
  it("says nothing when the folder was bound or the picker dismissed", () => {
    expect(chosenWords({ outcome: "bound" } as wire.Chosen, D)).toBeNull();
    expect(chosenWords({ outcome: "dismissed" }, D)).toBeNull();
  });
  it("names the dropped folder", () => {
    expect(dropWords.lead("Export")).toBe("Drop to use \u201cExport\u201d for this job");
  });
});

describe("pausing and cancelling", () => {
  it.each([
    ["asked", null],
    ["not-scanning", { text: "Nothing is being scanned.", fault: false }],
    ["another-jobs", { text: "The scan running is another job's.", fault: false }],
  ] as const)("pause %s", (outcome, words) => {
    expect(pauseWords({ outcome })).toEqual(words);
  });

  const cancels: Record<CancelOutcome, [string, boolean] | null> = {
    asked: null,
    canceled: ["Scan canceled. This job has no folder now.", false],
    "canceled-and-kept": ["Scan canceled. This job keeps its photos.", false],
    "not-scanning": ["Nothing is being scanned.", false],
    "another-jobs": ["The scan running is another job's.", false],
    "photos-still-carry-codes": [
      "The photos in this folder still carry access codes. Reset them before canceling.",
      true,
    ],
    "an-upload-is-in-progress": ["This job is still uploading. Try again once it is done.", true],
    "the-upload-record-will-not-read": [
      "This job's upload record could not be read. Diagnostics has the info to send to the support team.",
      true,
    ],
    "the-upload-left-work": null,
    unchanged: ["That job is unchanged. Try again.", true],
    "only-continues": ["This scan cannot be canceled. Continue it to finish.", true],
    "could-not-go-back": [
      "This computer could not return the job to its last finished scan, so it stays paused. The Diagnostics window has the detail.",
      true,
    ],
    "could-not-be-removed": [
      "This computer could not remove what the scan had read, so it stays paused. The Diagnostics window has the detail.",
      true,
    ],
  };
  it.each(cancelOutcomes.map((outcome) => [outcome]))("cancel %s", (outcome) => {
    const row = cancels[outcome];
    expect(cancelWords({ outcome } as wire.Canceling, D)).toEqual(
      row === null ? null : { text: row[0], fault: row[1] },
    );
  });

  it.each([
    [
      0,
      true,
      0,
      "The job goes back to its last finished scan, with its photos and work kept. The photos themselves are not touched.",
    ],
    [
      9,
      true,
      1,
      "The job goes back to its last finished scan, with its photos and work kept. The folder added since then comes off the job. The photos themselves are not touched.",
    ],
    [
      9,
      true,
      3,
      "The job goes back to its last finished scan, with its photos and work kept. The 3 folders added since then come off the job. The photos themselves are not touched.",
    ],
    [
      1,
      false,
      0,
      "The 1 photo scanned so far is thrown away and the job goes back to having no folder. The photos themselves are not touched.",
    ],
    [
      0,
      false,
      0,
      "The 0 photos scanned so far are thrown away and the job goes back to having no folder. The photos themselves are not touched.",
    ],
    [
      12,
      false,
      2,
      "The 12 photos scanned so far are thrown away and the job goes back to having no folder. The photos themselves are not touched.",
    ],
  ])("cancel question for %i photos, last finished %s, %i added", (scanned, last, added, words) => {
    expect(cancelScanWords(scanned, last, added)).toBe(words);
  });
});

describe("the Photo Folders sheet", () => {
  it.each([
    [0, 0, ""],
    [1, 0, "Zev stops writing codes to and uploading from its 1 file."],
    [0, 1, "Reset cannot reach the 1 file Zev wrote codes to here until you add the folder again."],
    [
      5,
      2,
      "Zev stops writing codes to and uploading from its 5 files. Reset cannot reach the 2 files Zev wrote codes to here until you add the folder again.",
    ],
  ])("removing a folder of %i files, %i written", (files, written, words) => {
    expect(folderWords.removeWork(files, written)).toBe(words);
  });
  it("names the file manager it opens the folder in", () => {
    expect(folderWords.open("Files")).toBe("Open in Files");
  });
});
