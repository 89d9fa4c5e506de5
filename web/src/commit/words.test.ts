/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  commitBlockerWords,
  commitCallFailedWords,
  commitOutcomeWords,
  commitQuestionWords,
  commitRefusalWords,
  commitStepWords,
  frameRefusalWords,
  heldOutOutcomeWords,
  namedOutcome,
  overCodeLimitWords,
  resetQuestionWords,
  restoreOutcomeWords,
  waitingOutcomeWords,
  waitingQuestionWords,
  withoutACodeWords,
  writeDimmedWords,
  type CommitBlocker,
  type CommitOutcome,
  type CommitRefusal,
  type FrameRefusal,
  type FrameWhy,
  type Finding,
  type OutcomeContext,
  type OverCodeLimit,
} from "./words";
import { wordsOf } from "../testing/cases";
import type * as wire from "../ipc/bindings";

const D = "computer";
const P = "GotPhoto";

// Every word the back end writes, as the generated types give them.
const refusalWords = wordsOf<wire.CommitRefusal["refusal"]>({
  "no-login": true,
  "no-folder": true,
  "not-scanned": true,
  "a-scan-is-running": true,
  "no-names-for-this-job": true,
  "no-key": true,
  "nothing-recorded": true,
  "codes-not-read": true,
  "could-not-be-read": true,
  "not-calibrated": true,
  "no-codes": true,
  "nothing-to-write-into": true,
  "without-a-code": true,
  "not-jpeg": true,
});
const frameWhys = wordsOf<wire.FrameWhyDto>({
  "changed-since": true,
  "no-way-back": true,
  "not-writable": true,
  "carries-another-code": true,
  "not-checked": true,
  gone: true,
  "could-not-be-written": true,
});
const blockerWords = wordsOf<wire.CommitBlockerDto["blocker"]>({
  "unbound-walk-up": true,
  "over-subject-ceiling": true,
  integrity: true,
});
const findingWords = wordsOf<wire.FindingDto["finding"]>({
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
});
const stepWords = wordsOf<wire.CommitStep["step"]>({ preparing: true, written: true, "put-back": true });

function refusal(word: string): CommitRefusal {
  switch (word) {
    case "codes-not-read":
      return { refusal: word, codes: { unresolved: 0, notRead: 2, stale: 1, unreadable: 0 } };
    case "not-calibrated":
      return { refusal: word, body: "1234" };
    case "without-a-code":
      return { refusal: word, without: ["Ann Lee"], several: [] };
    case "not-jpeg":
      return { refusal: word, frames: ["/pics/a.CR3"] };
    default:
      return { refusal: word } as CommitRefusal;
  }
}

// A plan that writes nothing, for the outcomes that carry one.
const nothingToWrite: wire.CommitReadinessDto = {
  frames: 0,
  deliveries: 0,
  subjects: 0,
  codeFrames: 0,
  overCodeLimit: null,
  adjudicated: 0,
  devices: 0,
  blockers: [],
  notJpeg: [],
  informational: 0,
  committed: 0,
  toWrite: 0,
  toReset: 0,
  codes: { unresolved: 0, notRead: 0, stale: 0, unreadable: 0 },
};

const finding = (word: string): Finding => {
  switch (word) {
    case "branched-supersession":
      return { finding: word, target: { device: "dev-b", seq: 4 }, superseders: [] };
    case "contested-binding":
      return { finding: word, provisional: { device: "dev-b", seq: 4 }, subjects: [] };
    case "foreign-binding":
      return { finding: word, binder: "dev-b", provisional: { device: "dev-b", seq: 4 } };
    default:
      return { finding: word, device: "dev-b" } as Finding;
  }
};

const devices = (d: string) => (d === "dev-b" ? "Ben's phone" : "a phone");
const naming = (f: string) => f.slice(f.lastIndexOf("/") + 1);
const none = { forName: 0, forClock: 0, forLog: 0, grouped: 0 };
const context: OutcomeContext = {
  device: D,
  provider: P,
  naming,
  devices,
  time: () => "10:04:00 on 3 Dec 2026",
  waiting: none,
};

describe("every wire word has its sentence", () => {
  it.each(refusalWords)("refusal %s", (word) => {
    const said = commitRefusalWords(refusal(word), D, P, naming);
    const dimmed = writeDimmedWords({ why: "refused", refusal: refusal(word) }, D, P);
    for (const text of [said, dimmed]) {
      expect(typeof text === "string" && text.length > 0).toBe(true);
      expect(text).not.toMatch(/undefined|\{|\}/);
    }
    expect(dimmed).not.toMatch(/\.$/);
  });

  it.each(frameWhys)("photo refused as %s", (why) => {
    const line = frameRefusalWords({ frame: "/pics/IMG_7.JPG", why: { why: why as FrameWhy } }, D, naming);
    expect(line).toContain("IMG_7.JPG");
    expect(line).not.toContain("/pics");
  });

  it.each(findingWords)("integrity finding %s names its phone", (word) => {
    const said = commitBlockerWords({ blocker: "integrity", finding: finding(word) }, devices, naming, P, "uploaded");
    expect(said).toMatch(/^The log from Ben's phone cannot be trusted here: [a-z ]+\./);
  });

  it.each(blockerWords)("blocker %s", (word) => {
    const blocker = (
      word === "integrity"
        ? { blocker: word, finding: finding("seq-gap") }
        : word === "unbound-walk-up"
          ? { blocker: word, device: "dev-b" }
          : { blocker: word, frame: "/pics/IMG_2.JPG", named: 14, ceiling: 12 }
    ) as CommitBlocker;
    expect(commitBlockerWords(blocker, devices, naming, P, "written")).not.toMatch(/undefined|\{/);
  });

  it.each(stepWords)("step %s", (word) => {
    const step = (word === "preparing" ? { step: word } : { step: word, detail: { done: 3, of: 9 } }) as Parameters<
      typeof commitStepWords
    >[0];
    expect(commitStepWords(step)).toBe(
      { preparing: "Preparing…", written: "Writing 3 of 9…", "put-back": "Resetting 3 of 9…" }[word],
    );
  });
});

describe("refusals and dimmed reasons", () => {
  it.each([
    [refusal("no-folder"), "None yet", "Choose this job's photo folder first"],
    [
      refusal("no-key"),
      "This computer could not reach the key its names are kept under. The Diagnostics window has the detail.",
      "This computer could not reach the key for the names",
    ],
    [
      { refusal: "codes-not-read", codes: { unresolved: 1, notRead: 0, stale: 0 } },
      "This job's access codes are not on this computer yet. Download the job again while connected.",
      "Download this job again while connected",
    ],
    [
      refusal("codes-not-read"),
      "3 photos' access codes are not read yet. Scan the photos again to read them.",
      "Scan this job's photos again first",
    ],
    [
      refusal("not-calibrated"),
      "Camera 1234 is calibrated against two phones, so this job cannot be matched",
      "Camera 1234 is calibrated against two phones",
    ],
    [
      refusal("not-jpeg"),
      "a.CR3 is not a JPEG, so a code cannot be written into it",
      "Only JPEG photos can carry codes",
    ],
    [
      refusal("nothing-to-write-into"),
      "GotPhoto reads nothing off a photo, so there is nothing to write into them.",
      "GotPhoto reads nothing off a photo",
    ],
  ] as [CommitRefusal, string, string][])("%j", (r, said, dimmed) => {
    expect(commitRefusalWords(r, D, P, naming)).toBe(said);
    expect(writeDimmedWords({ why: "refused", refusal: r }, D, P)).toBe(dimmed);
  });

  it("words another job's act and raws", () => {
    expect(writeDimmedWords({ why: "another-job", act: "commit" }, D, P)).toBe(
      "Another job's photos are being written",
    );
    expect(writeDimmedWords({ why: "another-job", act: "restore" }, D, P)).toBe("Another job's photos are being reset");
    expect(writeDimmedWords({ why: "not-jpeg" }, D, P)).toBe("Only JPEG photos can carry codes");
  });

  it.each([
    [
      ["Ann"],
      ["Ben", "Cleo"],
      "GotPhoto holds no access code for Ann, and more than one for Ben and Cleo, so this job cannot be written.",
    ],
    [["Ann"], [], "GotPhoto holds no access code for Ann, so this job cannot be written."],
    [[], ["Ben"], "GotPhoto holds more than one access code for Ben, so this job cannot be written."],
  ])("without a code %j %j", (without, several, text) => {
    expect(withoutACodeWords(without, several, P, "written")).toBe(text);
  });

  it("an integrity blocker for a missing session end names the phone twice", () => {
    expect(
      commitBlockerWords(
        { blocker: "integrity", finding: finding("missing-session-end") },
        devices,
        naming,
        P,
        "uploaded",
      ),
    ).toBe(
      "The log from Ben's phone cannot be trusted here: its recording was never stopped. On Ben's phone, open the job, start recording again, then tap Done with this job.",
    );
  });
});

const refused = (frame: string, why: FrameWhy): FrameRefusal => ({ frame, why: { why } });

describe("the outcome of a write", () => {
  type Written = Extract<CommitOutcome, { outcome: "written" }>;
  const written = (detail: Partial<Written["detail"]>): Written => ({
    outcome: "written",
    detail: { written: 0, putBack: 0, refused: [], codesAsOfMs: null, overCodeLimit: null, ...detail },
  });

  it("nothing written is a notice", () => {
    const { spoken, drawn } = commitOutcomeWords(written({}), context);
    expect(drawn).toEqual({ text: "Nothing was written.", fault: false, details: [], rescan: false });
    expect(spoken.text).toBe("Nothing was written.");
  });

  it("refused photos make a fault with details and a rescan offer", () => {
    const { spoken, drawn } = commitOutcomeWords(
      written({ written: 12, refused: [refused("/p/a.JPG", "changed-since"), refused("/p/b.JPG", "gone")] }),
      context,
    );
    expect(drawn.text).toBe(
      "12 photos now carry their access codes. 2 could not be written. Some photos were likely modified outside Zev. Rescan before trying again.",
    );
    expect(drawn.fault).toBe(true);
    expect(drawn.details).toEqual(["a.JPG was likely modified outside Zev", "b.JPG is not where it was"]);
    expect(drawn.rescan).toBe(true);
    expect(spoken).toMatchObject({ details: [], rescan: false, fault: true });
  });

  it("puts the sentences in order, and the waiting ones only in the spoken record", () => {
    const record: OverCodeLimit = {
      limit: 10,
      photos: [{ frame: "/p/g.JPG", named: 12 }],
      uploadCovers: true,
      earlier: 1,
    };
    const { spoken, drawn } = commitOutcomeWords(
      written({ written: 1, putBack: 2, codesAsOfMs: 5, overCodeLimit: record }),
      { ...context, waiting: { forName: 1, forClock: 0, forLog: 2, grouped: 0 } },
    );
    const text =
      "1 photo now carries its access code. 2 were reset because they are no longer assigned. " +
      "1 photo has more than 10 names, so no access codes were written into it. The access codes written into it earlier were removed. " +
      "The access codes are the ones fetched at 10:04:00 on 3 Dec 2026, because GotPhoto could not be reached.";
    expect(drawn.text).toBe(text);
    expect(spoken.text).toBe(`${text} 1 photo is waiting for a name. 2 more wait for a phone's log.`);
  });

  it("a refusal gets one full stop, and a rescan only when a scan reads the codes", () => {
    expect(commitOutcomeWords({ outcome: "refused", detail: refusal("no-folder") }, context).drawn).toEqual({
      text: "Nothing was written. None yet.",
      fault: true,
      details: [],
      rescan: false,
    });
    expect(
      commitOutcomeWords({ outcome: "refused", detail: refusal("nothing-to-write-into") }, context).drawn.text,
    ).toBe("Nothing was written. GotPhoto reads nothing off a photo, so there is nothing to write into them.");
    expect(commitOutcomeWords({ outcome: "refused", detail: refusal("codes-not-read") }, context).drawn.rescan).toBe(
      true,
    );
    const unresolved: CommitRefusal = {
      refusal: "codes-not-read",
      codes: { unresolved: 1, notRead: 2, stale: 0, unreadable: 0 },
    };
    expect(commitOutcomeWords({ outcome: "refused", detail: unresolved }, context).drawn.rescan).toBe(false);
  });

  it("blocked joins each blocker", () => {
    const { drawn, spoken } = commitOutcomeWords(
      {
        outcome: "blocked",
        detail: { ...nothingToWrite, blockers: [{ blocker: "unbound-walk-up", device: "dev-b", seq: 3 }] },
      },
      context,
    );
    expect(drawn.text).toBe(
      "Nothing was written. A walk-up created on Ben's phone is not in GotPhoto's records yet, so nothing can be written until they are.",
    );
    expect(drawn.fault && spoken.fault).toBe(true);
  });

  it("names the job in the spoken record only", () => {
    const named = namedOutcome("Oak Primary", commitOutcomeWords(written({ written: 2 }), context));
    expect(named.spoken.text).toBe("Oak Primary. 2 photos now carry their access codes.");
    expect(named.drawn.text).toBe("2 photos now carry their access codes.");
    expect(commitCallFailedWords("restore", D).text).toBe(
      "This computer could not finish resetting the photos. The Diagnostics window has the detail.",
    );
  });
});

describe("the outcome of a reset", () => {
  it.each([
    [{ restored: 0, refused: [] }, "Nothing was reset.", false],
    [{ restored: 1, refused: [] }, "Reset 1 photo.", false],
    [
      { restored: 4, refused: [refused("/p/a.JPG", "changed-since")] },
      "Reset 4 photos. 1 could not be reset. Some photos were likely modified outside Zev. Rescan to accept their current state.",
      true,
    ],
  ])("%j", (detail, text, fault) => {
    const { drawn } = restoreOutcomeWords({ outcome: "restored", detail }, D, P, naming);
    expect(drawn.text).toBe(text);
    expect(drawn.fault).toBe(fault);
    expect(drawn.rescan).toBe(fault);
  });

  it("a refusal reads Nothing was reset", () => {
    expect(restoreOutcomeWords({ outcome: "refused", detail: refusal("no-login") }, D, P, naming).drawn.text).toBe(
      "Nothing was reset. Nobody is signed in.",
    );
  });
});

describe("questions, waiting and the code limit", () => {
  it.each([
    [1, "", 0, true, "Write access codes into 1 physical file across the attached folders?"],
    [5, "", 2, true, "Write access codes into 5 physical files across the attached folders?"],
    [0, "", 3, true, "Remove access codes from 3 physical files across the attached folders?"],
    [0, "Export", 1, false, "Remove the access codes from 1 photo in Export?"],
    [4, "Export", 1, false, "Write access codes into 4 photos in Export?"],
  ])("%i to write in %s, %i to reset", (toWrite, folder, toReset, byFiles, text) => {
    expect(commitQuestionWords(toWrite, folder, toReset, byFiles)).toBe(text);
  });

  it("asks to reset by count", () => {
    expect(resetQuestionWords(1)).toBe("Reset 1 photo to their previous state?");
    expect(resetQuestionWords(7)).toBe("Reset 7 photos to their previous state?");
  });

  it.each([
    [
      { forName: 0, forClock: 2, forLog: 1 },
      "2 photos wait for a camera's clock to be calibrated. 1 more waits for a phone's log.",
      "2 photos wait for a camera's clock to be calibrated. 1 more waits for a phone's log.",
    ],
    [
      { forName: 1, forClock: 1, forLog: 0 },
      "1 photo is not matched. It will wait until you give it a name or group. 1 more waits for a camera's clock to be calibrated.",
      "1 photo is waiting for a name. 1 more waits for a camera's clock to be calibrated.",
    ],
    [{ forName: 0, forClock: 0, forLog: 0 }, "", ""],
  ])("%j", (counts, question, outcome) => {
    expect(waitingQuestionWords({ ...counts, grouped: 0 })).toBe(question);
    expect(waitingOutcomeWords({ ...counts, grouped: 0 })).toBe(outcome);
  });

  it.each([
    [1, 0, false, ["This photo has more than 10 names, the limit for writing access codes. Its names are kept."]],
    [
      3,
      3,
      true,
      [
        "These photos have more than 10 names, the limit for writing access codes. Their names are kept.",
        "Upload these photos directly to include everyone.",
        "The access codes written into them earlier will be removed.",
      ],
    ],
    [
      3,
      2,
      false,
      [
        "These photos have more than 10 names, the limit for writing access codes. Their names are kept.",
        "The access codes written into 2 of them earlier will be removed.",
      ],
    ],
  ])("%i photos over the limit, %i written earlier", (count, earlier, uploadCovers, says) => {
    const record: OverCodeLimit = {
      limit: 10,
      photos: Array.from({ length: count }, (_, i) => ({ frame: `/p/${i}.JPG`, named: 11 })),
      uploadCovers,
      earlier,
    };
    expect(overCodeLimitWords(record)).toEqual(says);
  });

  it("held out photos", () => {
    const record: OverCodeLimit = {
      limit: 10,
      photos: [
        { frame: "a", named: 11 },
        { frame: "b", named: 12 },
      ],
      uploadCovers: false,
      earlier: 1,
    };
    expect(heldOutOutcomeWords(record)).toBe(
      "2 photos have more than 10 names, so no access codes were written into them. The access codes written into 1 of them earlier were removed.",
    );
  });
});
