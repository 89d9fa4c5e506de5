import { describe, expect, it } from "vitest";
import { practiceWords } from "../welcome/words";
import { ODD_PHOTO, ZARA } from "./day";
import {
  counter,
  inspectorOnReaching,
  lessonSentence,
  next,
  readProgress,
  resumable,
  type Lesson,
  type Seen,
  type Step,
} from "./lessons";

const KAI = "subject:108";
const moved = (to: string | null, photos = [ODD_PHOTO]): Seen => ({ seen: "moved", photos, to });
const undone: Seen = { seen: "undone", photos: [ODD_PHOTO] };
const at = (step: Step, wrong: string | null = null): Lesson => ({ step, wrong });

describe("lesson steps", () => {
  it.each<[string, Lesson, Seen, Lesson]>([
    ["intro continues to match", at("intro"), { seen: "continued" }, at("match")],
    ["keys continues to finish", at("keys"), { seen: "continued" }, at("finish")],
    ["match: Noah selected", at("match"), { seen: "selected", subject: "subject:104" }, at("attention")],
    ["match: someone else selected", at("match"), { seen: "selected", subject: "subject:105" }, at("match")],
    ["match: odd photo straight to Zara", at("match"), moved(ZARA), at("undo")],
    ["attention: odd photo elsewhere", at("attention"), moved(KAI), at("move", KAI)],
    ["attention: odd photo picked", at("attention"), { seen: "picked", photo: ODD_PHOTO }, at("move")],
    ["move: to Kai keeps the step, wrong", at("move"), moved(KAI), at("move", KAI)],
    ["move: then to Zara goes to undo", at("move", KAI), moved(ZARA), at("undo")],
    ["move: undone clears wrong", at("move", KAI), undone, at("move")],
    ["move: to nobody clears wrong", at("move", KAI), moved(null), at("move")],
    ["move: another photo moved is ignored", at("move"), moved(ZARA, ["IMG_2001.JPG"]), at("move")],
    ["undo: Remove Name goes to again", at("undo"), moved(null), at("again")],
    ["undo: undoing goes to again", at("undo"), undone, at("again")],
    ["undo: Zara again changes nothing", at("undo"), moved(ZARA), at("undo")],
    ["undo: elsewhere is wrong", at("undo"), moved(KAI), at("undo", KAI)],
    ["again: to Zara goes to keys", at("again"), moved(ZARA), at("keys")],
    ["again: elsewhere is wrong", at("again"), moved(KAI), at("again", KAI)],
    ["finish: uploaded is done", at("finish"), { seen: "uploaded" }, at("done")],
    ["done stays done", at("done"), { seen: "continued" }, at("done")],
  ])("%s", (_, from, seen, to) => {
    expect(next(from, seen)).toEqual(to);
  });

  it("counts eight steps and none when done, and words a wrong move by the name it went to", () => {
    expect(["intro", "finish", "done"].map((s) => counter(s as Step))).toEqual([1, 8, null]);
    const w = practiceWords("GotPhoto", "computer");
    expect(lessonSentence(at("move", KAI), w)).toBe(w.wrong("Kai Nakamura"));
    expect(lessonSentence(at("undo", KAI), w)).toBe(w.undoElsewhere("Kai Nakamura"));
    expect(lessonSentence(at("again"), w)).toBe(w.again);
  });
});

describe("the inspector as the lessons move", () => {
  it.each<[Step, Step, ReturnType<typeof inspectorOnReaching>]>([
    ["intro", "match", { showing: true, tab: "subject" }],
    ["keys", "finish", { showing: false, tab: null }],
    // Staying on a step (a wrong move) or reaching any other step leaves it.
    ["match", "match", null],
    ["finish", "finish", null],
    ["match", "attention", null],
    ["attention", "move", null],
    ["finish", "done", null],
  ])("%s to %s", (from, to, ask) => {
    expect(inspectorOnReaching(from, to)).toEqual(ask);
  });
});

describe("the stored progress", () => {
  const good = {
    startedAtMs: 5,
    lesson: { step: "keys", wrong: null },
    done: { pressed: 1, hidden: ["IMG_2001.JPG"] },
  };
  it.each([
    ["not JSON", "{", false],
    ["an unknown step", JSON.stringify({ ...good, lesson: { step: "later" } }), false],
    ["a start that is no number", JSON.stringify({ ...good, startedAtMs: "5" }), false],
    ["nothing stored", null, false],
  ])("%s is ignored", (_, text, counts) => {
    expect(readProgress(text as string | null) !== null).toBe(counts);
  });

  it("reads a good record with what was done, and offers to resume only between the ends", () => {
    const p = readProgress(JSON.stringify(good));
    expect(p?.lesson).toEqual({ step: "keys", wrong: null });
    expect(p?.done.pressed).toBe(1);
    expect(p?.done.hidden).toEqual(["IMG_2001.JPG"]);
    expect(p?.done.moves).toEqual({});
    expect(resumable(p)).toBe(true);
    expect(resumable(readProgress(JSON.stringify({ ...good, lesson: { step: "done", wrong: null } })))).toBe(false);
    expect(resumable(readProgress(JSON.stringify({ ...good, lesson: { step: "intro", wrong: null } })))).toBe(false);
  });
});
