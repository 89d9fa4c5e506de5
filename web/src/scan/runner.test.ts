import { describe, expect, it } from "vitest";
import {
  bandOf,
  chosenPaths,
  foldStep,
  overtakenByCancel,
  replyFate,
  startedScan,
  type ScanPhase,
  type ScanState,
  type ScanStepMessage,
} from "./runner";

const sheet = (state: ScanPhase, more: Partial<ScanState> = {}): ScanState => ({
  state,
  bodies: [{ body: "b1", model: "EOS R5", photos: 3 }],
  folder: "/media/card/Export",
  kept: true,
  cancelable: false,
  cancelTakesOff: 2,
  unreadable: [],
  skippedBackups: 0,
  skippedOther: 0,
  unreadableDirs: 0,
  tilesFromFullDecode: 0,
  ...more,
});

describe("the running scan", () => {
  it("folds the steps in the order the run sends them", () => {
    const body = { body: "b1", model: "EOS R5", photos: 1 };
    const recent = [
      {
        id: "b1/IMG_1.JPG",
        tile: "zev-thumb://localhost/7/k.tile.jpg",
        thumbnail: "",
        body: "b1",
        model: "EOS R5",
        shotAtMs: 0,
      },
    ];
    const steps: [ScanStepMessage, Partial<ReturnType<typeof startedScan>>][] = [
      [{ step: "counting" }, { step: "counting", of: null, done: 0 }],
      [
        { step: "found", detail: { photos: 12, skippedBackups: 0, skippedOther: 0, unreadableDirs: 0 } },
        { step: "found", of: 12, done: 0 },
      ],
      [
        { step: "read", detail: { done: 1, of: 12, bodies: [body] } },
        { step: "read", done: 1, bodies: [body] },
      ],
      [
        { step: "thumbnailed", detail: { done: 2, of: 13, recent } },
        { step: "thumbnailed", done: 2, of: 13, recent },
      ],
      [{ step: "pausing" }, { step: "pausing", done: 2, of: 13, bodies: [body] }],
    ];
    let running = startedScan(7, null);
    for (const [message, expected] of steps) {
      running = foldStep(running, message);
      expect(running).toMatchObject(expected);
    }
    expect(running.job).toBe(7);
  });
});

describe("the band", () => {
  it.each([
    ["no sheet", null, { kind: "no-folder" }],
    ["no folder", sheet({ phase: "no-folder" }), { kind: "no-folder" }],
    ["bound", sheet({ phase: "bound" }), { kind: "bound", folder: "/media/card/Export" }],
    [
      "paused",
      sheet({ phase: "paused", detail: { done: 4, of: 9 } }),
      { kind: "paused", done: 4, of: 9, interrupted: false, kept: true, cancelable: false, cancelTakesOff: 2 },
    ],
    [
      "interrupted by a quit",
      sheet({ phase: "interrupted", detail: { done: 4, of: null } }),
      { kind: "paused", done: 4, of: null, interrupted: true },
    ],
    [
      "recorded as running, not by this page",
      sheet({ phase: "scanning", detail: { done: 1, of: 9 } }),
      { kind: "paused", done: 1, of: 9, interrupted: true },
    ],
    [
      "scanned",
      sheet({ phase: "scanned", detail: { photos: 3, bodies: 1, finishedAtMs: 77 } }),
      { kind: "rest", photos: 3, finishedAtMs: 77 },
    ],
  ] as const)("from the sheet: %s", (_name, state, band) => {
    expect(bandOf(7, null, state)).toMatchObject(band);
  });

  it("draws this page's running scan of the job over the sheet", () => {
    const running = foldStep(startedScan(7, null), {
      step: "found",
      detail: { photos: 5, skippedBackups: 0, skippedOther: 0, unreadableDirs: 0 },
    });
    const scanned = sheet({ phase: "scanned", detail: { photos: 3, bodies: 1, finishedAtMs: 77 } });
    expect(bandOf(7, running, scanned)).toMatchObject({
      kind: "scanning",
      step: "found",
      of: 5,
      done: 0,
      kept: true,
      cancelable: false,
      cancelTakesOff: 2,
    });
    // The standing the bind answered comes before the sheet's.
    const standing = sheet({ phase: "bound" }, { kept: false, cancelable: true, cancelTakesOff: 0 });
    expect(bandOf(7, { ...running, standing }, scanned)).toMatchObject({ kept: false, cancelable: true });
    // Without either: not kept, cancelable, nothing taken off.
    expect(bandOf(7, running, null)).toMatchObject({ kept: false, cancelable: true, cancelTakesOff: 0 });
    // Another job's page draws its own sheet.
    expect(bandOf(8, running, null)).toEqual({ kind: "no-folder" });
  });
});

describe("a chosen folder refused for the work left", () => {
  it("names the folder to bind once the question is answered", () => {
    const chosen = {
      outcome: "refused",
      detail: {
        refusal: "the-upload-left-work",
        detail: { left: { toFix: 1, failed: 0 }, folder: "/media/card/Export" },
      },
    } as const;
    expect(chosenPaths(chosen)).toEqual(["/media/card/Export"]);
    expect(chosenPaths({ outcome: "dismissed" })).toEqual([]);
  });
});

describe("a scan's reply after a cancel", () => {
  it.each([
    ["a run begun before the cancel", 7, 3, true],
    ["the run the cancel ended", 7, 4, true],
    ["a run begun after it", 7, 5, false],
    ["another job's run", 8, 3, false],
  ] as const)("%s", (_name, job, run, overtaken) => {
    expect(overtakenByCancel(job, run, { job: 7, run: 4 })).toBe(overtaken);
  });

  it("is its own when nothing was canceled", () => {
    expect(overtakenByCancel(7, 1, null)).toBe(false);
  });
});

describe("a run's reply beside a cancel", () => {
  it.each([
    ["a run the cancel took back", { job: 7, run: 4 }, null, "drop"],
    ["a run a cancel on its way may take back", null, { job: 7, run: 4 }, "hold"],
    ["a run begun after the cancel on its way", null, { job: 7, run: 3 }, "tell"],
    ["another job's cancel on its way", null, { job: 8, run: 9 }, "tell"],
    ["no cancel at all", null, null, "tell"],
  ] as const)("%s", (_name, canceledUpTo, canceling, fate) => {
    expect(replyFate(7, 4, canceledUpTo, canceling)).toBe(fate);
  });
});
