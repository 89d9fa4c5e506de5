/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  agreementWords,
  allCalibratedWords,
  bodyReadWords,
  cannotMatchWords,
  namedNotReadWords,
  needLookWords,
  passesWords,
  passNoteWords,
  waitingOnClockWords,
  waitingOnLogWords,
  cameraRunsWords,
  chosenOutcomes,
  contradictedWords,
  designatedOutcomes,
  designatedWords,
  dismissedOutcomes,
  dismissedWords,
  foundReadingWords,
  inputRefusals,
  inputRefusalWords,
  lookedAtWords,
  phoneChoices,
  readByEyeOutcomes,
  readByEyeWords,
  setOutcomes,
  setPhotosWords,
  triedOutcomes,
  triedWords,
  wouldMoveWords,
  type ChosenPhotoDto,
  type InputRefusalWord,
} from "./words";
import { wordsOf } from "../testing/cases";
import { ref } from "./fixture";
import type * as wire from "../ipc/bindings";

const D = "computer";
const NB = "\u00a0";

describe("the wire words", () => {
  it("has a sentence for every word the back end writes", () => {
    const same = (page: readonly string[], back: string[]) => expect([...page].sort()).toEqual([...back].sort());
    same(
      inputRefusals,
      wordsOf<wire.InputRefusalWord>({
        "no-login": true,
        "no-folder": true,
        "no-such-photo": true,
        "could-not-be-read": true,
        "could-not-be-kept": true,
        "a-scan-is-running": true,
        "zone-unknown": true,
        "not-a-time": true,
        "not-a-phone-on-this-job": true,
      }),
    );
    same(triedOutcomes, wordsOf<wire.Tried["outcome"]>({ decoded: true, "still-undecoded": true, refused: true }));
    same(readByEyeOutcomes, wordsOf<wire.ReadByEye["outcome"]>({ kept: true, refused: true }));
    same(designatedOutcomes, wordsOf<wire.Designated["outcome"]>({ kept: true, refused: true }));
    same(
      dismissedOutcomes,
      wordsOf<wire.ScreenDismissed["outcome"]>({ kept: true, "holds-nothing": true, refused: true }),
    );
    same(
      chosenOutcomes,
      wordsOf<wire.ChosenPhoto["outcome"]>({ decoded: true, designated: true, excluded: true, refused: true }),
    );
    same(setOutcomes, wordsOf<wire.SetCalibrationPhotos["outcome"]>({ set: true, refused: true }));
  });

  it.each(inputRefusals.map((r) => [r]))("the refusal %s is a fault sentence of its own", (refusal) => {
    const said = inputRefusalWords({ refusal: refusal as InputRefusalWord, why: "disk full" }, D);
    expect(said.fault).toBe(true);
    expect(said.text).toMatch(/^[A-Z].*\.$/);
    const others = inputRefusals
      .filter((r) => r !== refusal)
      .map((r) => inputRefusalWords({ refusal: r, why: "disk full" }, D).text);
    expect(others).not.toContain(said.text);
  });

  it("words what could not be kept with the back end's reason", () => {
    expect(inputRefusalWords({ refusal: "could-not-be-kept", why: "disk full" }, D).text).toBe(
      "This computer could not keep that: disk full. The Diagnostics window has the detail.",
    );
  });
});

describe("a camera's offset", () => {
  it.each([
    [-1549, `Camera 1.5${NB}s fast`, `every photo from this camera on this day would be moved 1.5${NB}s earlier.`],
    [49, "Camera's clock agrees with the screen", "nothing from this camera on this day would be moved."],
    [-49, "Camera's clock agrees with the screen", "nothing from this camera on this day would be moved."],
    [50, `Camera 0.1${NB}s slow`, `every photo from this camera on this day would be moved 0.1${NB}s later.`],
    [
      75_000,
      `Camera 1${NB}min 15${NB}s slow`,
      `every photo from this camera on this day would be moved 1${NB}min 15${NB}s later.`,
    ],
  ])("%d ms", (offset, runs, consequence) => {
    expect(cameraRunsWords(offset)).toBe(runs);
    expect(wouldMoveWords(offset)).toEqual({ runs, consequence });
  });

  it("draws a found reading with its basis", () => {
    const photo = ref("a", "2026-05-04T09:00:00Z");
    expect(
      foundReadingWords({ photos: [photo], offsetMs: -1549, windowMs: 1000, typed: true, secondUndecoded: photo }),
    ).toEqual({
      signed: `\u22121.5${NB}s`,
      runs: `Camera 1.5${NB}s fast`,
      basis: `1 photo · within 1${NB}s · a second photo did not read · typed by eye`,
    });
    expect(
      foundReadingWords({ photos: [photo, photo], offsetMs: 0, windowMs: 400, typed: false, secondUndecoded: null })
        .basis,
    ).toBe(`2 photos agree within 0.4${NB}s`);
    expect(agreementWords(0, 1000)).toBe(`1 photo · within 1${NB}s`);
  });

  it("counts in the singular for one and the plural otherwise", () => {
    expect(lookedAtWords(0, "9:00", "9:10")).toBe("This camera took no photos between 9:00 and 9:10.");
    expect(lookedAtWords(1, "9:00", "9:10")).toBe(
      "Looked at the one photo this camera took between 9:00 and 9:10. It shows no code.",
    );
    expect(lookedAtWords(3, "9:00", "9:10")).toBe(
      "Looked at the 3 photos this camera took between 9:00 and 9:10. None shows a code.",
    );
    expect(contradictedWords(2).basis).toContain("cannot both be right");
    expect(contradictedWords(3).basis).toBe(
      "3 photos of the screen were read, and their readings cannot all be right. Choose the one to trust.",
    );
  });
});

describe("counts in the panel's sentences", () => {
  it.each([
    [passesWords(1, 1), "1 pass on 1 day"],
    [passesWords(2, 3), "2 passes on 3 days"],
    [allCalibratedWords(1, 2), "1 camera on 2 days, all calibrated"],
    [allCalibratedWords(2, 1), "2 cameras on 1 day, all calibrated"],
    [needLookWords(1), "1 reading needs a look"],
    [needLookWords(0), "0 readings need a look"],
    [passNoteWords(1), "Calibration pass · 1 camera"],
    [bodyReadWords(2), "2 photos read"],
    [
      namedNotReadWords(1),
      "1 photo of the screen is named and none could be read. Read the time off the screen, or choose different photos.",
    ],
    [
      namedNotReadWords(2),
      "2 photos of the screen are named and none could be read. Read the time off the screen, or choose different photos.",
    ],
    [
      cannotMatchWords(1),
      "1 photo from this camera cannot be matched until it is. If the screen was photographed without a pass being marked, pick that photo.",
    ],
    [waitingOnClockWords(1, "EOS R5"), "1 photo from the EOS R5 is not matched until its clock is calibrated."],
    [waitingOnClockWords(3, "EOS R5"), "3 photos from the EOS R5 are not matched until its clock is calibrated."],
    [waitingOnLogWords(1, "Z6"), "1 photo from the Z6 waits for the log of a phone it photographed."],
    [waitingOnLogWords(2, "Z6"), "2 photos from the Z6 wait for the log of a phone it photographed."],
  ])("%s", (said, text) => {
    expect(said).toBe(text);
  });
});

describe("the commands' sentences", () => {
  const refused = { outcome: "refused" as const, detail: { refusal: "zone-unknown" as const } };
  const zone = "That phone's time zone is not known, so a typed time cannot be placed on its clock.";
  it.each([
    [
      "tried, decoded",
      triedWords({ outcome: "decoded", detail: { offsetMs: 2000, epochMs: 0, session: "s" } }, "S1.JPG", D),
      `S1.JPG read: camera 2${NB}s slow.`,
      false,
    ],
    [
      "tried, decoded on a foreign phone",
      triedWords({ outcome: "decoded", detail: { offsetMs: null, epochMs: 0, session: "s" } }, "S1.JPG", D),
      "S1.JPG read: a screen of a phone whose log has not arrived.",
      false,
    ],
    [
      "tried, still undecoded",
      triedWords({ outcome: "still-undecoded" }, "S1.JPG", D),
      "S1.JPG would not read; type the time off the screen.",
      false,
    ],
    ["tried, refused", triedWords(refused, "S1.JPG", D), zone, true],
    [
      "read by eye, kept",
      readByEyeWords({ outcome: "kept", detail: { offsetMs: 10 } }, "S1.JPG", D),
      "S1.JPG kept: camera's clock agrees with the screen.",
      false,
    ],
    ["read by eye, refused", readByEyeWords(refused, "S1.JPG", D), zone, true],
    [
      "designated, kept",
      designatedWords({ outcome: "kept" }, "S1.JPG", D),
      "S1.JPG kept as a photo of the screen.",
      false,
    ],
    ["designated, refused", designatedWords(refused, "S1.JPG", D), zone, true],
    [
      "dismissed, kept",
      dismissedWords({ outcome: "kept" }, D),
      "Screen dismissed. The photos it held back are filed by their access codes.",
      false,
    ],
    [
      "dismissed, holds nothing",
      dismissedWords({ outcome: "holds-nothing" }, D),
      "That screen holds back no photos now, so nothing changed.",
      false,
    ],
    ["dismissed, refused", dismissedWords(refused, D), zone, true],
  ])("%s", (_, said, text, isFault) => {
    expect(said).toEqual({ text, fault: isFault });
  });

  const name = (id: string) => id.split("/").pop() ?? id;
  const o = (photo: string, outcome: ChosenPhotoDto["outcome"]): ChosenPhotoDto => ({ photo, outcome });
  const decoded = { outcome: "decoded" as const, detail: { epochMs: 0, session: "s" } };
  it.each([
    [
      "four read",
      [o("a/1.JPG", decoded), o("a/2.JPG", decoded), o("a/3.JPG", decoded), o("a/4.JPG", decoded)],
      "4 photos read.",
      false,
    ],
    [
      "read, kept and set aside",
      [
        o("a/1.JPG", decoded),
        o("a/2.JPG", { outcome: "designated" }),
        o("a/3.JPG", { outcome: "designated" }),
        o("a/9.JPG", { outcome: "excluded" }),
      ],
      "1.JPG read, 2.JPG and 3.JPG kept as photos of the screen, 9.JPG set aside.",
      false,
    ],
    ["one kept", [o("2.JPG", { outcome: "designated" })], "2.JPG kept as a photo of the screen.", false],
    ["nothing", [], "Nothing changed.", false],
    [
      "one read, one refused",
      [o("1.JPG", decoded), o("2.JPG", { outcome: "refused", detail: { refusal: "no-such-photo" } })],
      "1.JPG read. That photo is not in the folder any more.",
      true,
    ],
    [
      "only refused: the first refusal alone",
      [
        o("1.JPG", { outcome: "refused", detail: { refusal: "could-not-be-read" } }),
        o("2.JPG", { outcome: "refused", detail: { refusal: "no-such-photo" } }),
      ],
      "That photo could not be read.",
      true,
    ],
  ])("set photos: %s", (_, outcomes, text, isFault) => {
    expect(setPhotosWords({ outcome: "set", detail: { outcomes } } as wire.SetCalibrationPhotos, name, D)).toEqual({
      text,
      fault: isFault,
    });
  });

  it("words a refused set as its refusal", () => {
    expect(setPhotosWords({ outcome: "refused", detail: { refusal: "no-login" } }, name, D)).toEqual({
      text: "Nobody is signed in.",
      fault: true,
    });
  });
});

describe("the phone choices", () => {
  it("labels each device once, in first-seen order, and sets same-named phones apart", () => {
    expect(
      phoneChoices([
        { device: "dev-aaaaaa111111", phone: "Sam" },
        { device: "dev-bbbbbb222222", phone: null },
        { device: "dev-aaaaaa111111", phone: "Sam" },
        { device: "dev-cccccc333333", phone: "Sam" },
        { device: "dev-dddddd444444", phone: "Kim" },
      ]),
    ).toEqual([
      { device: "dev-aaaaaa111111", label: "Sam's phone (\u2026111111)" },
      { device: "dev-bbbbbb222222", label: "A phone not named in this job (\u2026222222)" },
      { device: "dev-cccccc333333", label: "Sam's phone (\u2026333333)" },
      { device: "dev-dddddd444444", label: "Kim's phone" },
    ]);
  });
});
