// The practice lessons: which step follows from what the person does, the
// step's sentence, and the record kept between openings of the window.

import { ODD_PHOTO, TWICE_TAPPED, ZARA, fullName, subjectByKey } from "./day";

export const steps = ["intro", "match", "attention", "move", "undo", "again", "keys", "finish", "done"] as const;
export type Step = (typeof steps)[number];
export type Lesson = { step: Step; wrong: string | null };
export const firstLesson: Lesson = Object.freeze({ step: "intro", wrong: null });

export type Seen =
  | { seen: "continued" }
  | { seen: "selected"; subject: string }
  | { seen: "picked"; photo: string }
  | { seen: "moved"; photos: string[]; to: string | null }
  | { seen: "undone"; photos: string[] }
  | { seen: "uploaded" };

// Where a move of the odd photo went: to Zara, to nobody, or elsewhere.
type OddMove = "zara" | "nobody" | "elsewhere";
function oddMove(s: Seen): OddMove | null {
  if (s.seen !== "moved" || !s.photos.includes(ODD_PHOTO)) return null;
  if (s.to === null) return "nobody";
  return s.to === ZARA ? "zara" : "elsewhere";
}

const oddUndone = (s: Seen) => s.seen === "undone" && s.photos.includes(ODD_PHOTO);

// Whether `s` moved the odd photo: on, off a name or back.
export const movesOdd = (s: Seen) => oddMove(s) !== null || oddUndone(s);

// The lesson after `s`; unchanged for anything the step does not wait for.
export function next(l: Lesson, s: Seen): Lesson {
  const odd = oddMove(s);
  const to = s.seen === "moved" ? s.to : null;
  switch (l.step) {
    case "intro":
      return s.seen === "continued" ? { step: "match", wrong: null } : l;
    case "keys":
      return s.seen === "continued" ? { step: "finish", wrong: null } : l;
    case "finish":
      return s.seen === "uploaded" ? { step: "done", wrong: null } : l;
    case "match":
    case "attention":
      if (odd === "zara") return { step: "undo", wrong: null };
      if (odd === "elsewhere") return { step: "move", wrong: to };
      if (l.step === "match" && s.seen === "selected" && s.subject === TWICE_TAPPED)
        return { step: "attention", wrong: null };
      if (l.step === "attention" && s.seen === "picked" && s.photo === ODD_PHOTO) return { step: "move", wrong: null };
      return l;
    case "move":
    case "again":
      if (oddUndone(s)) return { step: l.step, wrong: null };
      if (odd === "zara") return { step: l.step === "move" ? "undo" : "keys", wrong: null };
      if (odd === "elsewhere") return { step: l.step, wrong: to };
      if (odd === "nobody") return { step: l.step, wrong: null };
      return l;
    case "undo":
      if (oddUndone(s) || odd === "nobody") return { step: "again", wrong: null };
      if (odd === "elsewhere") return { step: "undo", wrong: to };
      return l;
    case "done":
      return l;
  }
}

// What reaching `to` from `from` does to the job page's inspector: the
// first name lesson shows it on its name tab, the upload puts it away.
export function inspectorOnReaching(from: Step, to: Step): { showing: boolean; tab: "subject" | null } | null {
  if (from === to) return null;
  if (to === "match") return { showing: true, tab: "subject" };
  if (to === "finish") return { showing: false, tab: null };
  return null;
}

// What taking the practice up again at `step` does to the inspector: shows
// it as the lessons before that step left it, so that a lesson resumed is
// done as its sentence says, not only by a key the lessons never name: on
// its name tab from the first name lesson until the upload, and on the
// lessons about the unplaced photo (Nearby taps, Remove Name) with that
// photo picked on the photo tab.
export function inspectorOnResuming(
  step: Step,
): { showing: boolean; tab: "subject" | "photo" | null; photo?: string } | null {
  if (step === "move" || step === "undo" || step === "again") return { showing: true, tab: "photo", photo: ODD_PHOTO };
  const at = steps.indexOf(step);
  return at >= steps.indexOf("match") && at < steps.indexOf("finish") ? { showing: true, tab: "subject" } : null;
}

// The step's place among the first eight, or none on "done".
export function counter(step: Step): number | null {
  const at = steps.indexOf(step);
  return step === "done" ? null : at + 1;
}

type Words = {
  wrong: (name: string) => string;
  undoElsewhere: (name: string) => string;
} & Record<Step, string>;

export function lessonSentence(l: Lesson, w: Words): string {
  if (l.wrong !== null) {
    const s = subjectByKey(l.wrong);
    const name = s ? fullName(s) : l.wrong;
    return l.step === "undo" ? w.undoElsewhere(name) : w.wrong(name);
  }
  return w[l.step];
}

// ---------------------------------------------------------------- progress

export const PROGRESS_KEY = "app.zev.practice";

export type Done = {
  moves: Record<string, string | null>;
  movedAt: Record<string, number>;
  confirmed: Record<string, boolean>;
  pressed: number;
  sent: Record<string, string>;
  written: boolean;
  hidden: string[];
};
export const emptyDone = (): Done => ({
  moves: {},
  movedAt: {},
  confirmed: {},
  pressed: 0,
  sent: {},
  written: false,
  hidden: [],
});

export type Progress = { startedAtMs: number; lesson: Lesson; done: Done };

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isStep = (v: unknown): v is Step => typeof v === "string" && (steps as readonly string[]).includes(v);

// The done record as stored, each field read on its own so that a damaged
// field reads as nothing done rather than as garbage.
function doneOf(v: unknown): Done {
  const d = emptyDone();
  if (!isRecord(v)) return d;
  if (isRecord(v.moves))
    for (const [k, to] of Object.entries(v.moves)) if (to === null || typeof to === "string") d.moves[k] = to;
  if (isRecord(v.movedAt))
    for (const [k, at] of Object.entries(v.movedAt)) if (typeof at === "number") d.movedAt[k] = at;
  if (isRecord(v.confirmed)) for (const [k, c] of Object.entries(v.confirmed)) if (c === true) d.confirmed[k] = true;
  if (typeof v.pressed === "number" && Number.isInteger(v.pressed) && v.pressed >= 0) d.pressed = v.pressed;
  if (isRecord(v.sent)) for (const [k, to] of Object.entries(v.sent)) if (typeof to === "string") d.sent[k] = to;
  d.written = v.written === true;
  if (Array.isArray(v.hidden)) d.hidden = v.hidden.filter((h): h is string => typeof h === "string");
  return d;
}

// The stored record, when it counts: JSON, a known step and a numeric start.
export function readProgress(text: string | null): Progress | null {
  if (text === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(v) || !isRecord(v.lesson)) return null;
  const step = v.lesson.step;
  if (!isStep(step)) return null;
  if (typeof v.startedAtMs !== "number" || !Number.isFinite(v.startedAtMs)) return null;
  const wrong = typeof v.lesson.wrong === "string" ? v.lesson.wrong : null;
  return { startedAtMs: v.startedAtMs, lesson: { step, wrong }, done: doneOf(v.done) };
}

// Whether opening the window offers to resume `p`.
export const resumable = (p: Progress | null): p is Progress =>
  p !== null && p.lesson.step !== "intro" && p.lesson.step !== "done";

export type Storage = { getItem(key: string): string | null; setItem(key: string, value: string): void };

export function loadProgress(storage: Storage | null): Progress | null {
  try {
    return readProgress(storage?.getItem(PROGRESS_KEY) ?? null);
  } catch {
    return null;
  }
}

export function saveProgress(storage: Storage | null, p: Progress): void {
  try {
    storage?.setItem(PROGRESS_KEY, JSON.stringify(p));
  } catch {
    // Storage that cannot be written leaves the practice to start afresh.
  }
}
