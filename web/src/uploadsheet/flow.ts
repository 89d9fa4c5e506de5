// The upload sheet's conversation with the back end: surveying (a newer
// survey supersedes an older one, a survey the back end stopped is asked
// again, a freed job slot asks again), pressing the upload once, the selling
// question, and closing once the board shows the upload.

import { Channel } from "../ipc/shell";
import type { Article, SurveyProgress } from "../ipc/bindings";
import type { Heard } from "../ipc/useEvents";
import {
  actLabel,
  leftSomething,
  schemeFor,
  type BoardRow,
  type Scheme,
  type Survey,
  type Surveying,
  type UploadPressed,
} from "./sheet";
import { clearedByFreedSlot, type NotReady } from "./words";

export type SheetCalls = {
  survey: (job: number, asked: boolean, fresh: boolean, progress: Channel<SurveyProgress>) => Promise<Surveying>;
  stop: (job: number) => Promise<unknown>;
  upload: (job: number, fields: string[], seen: string) => Promise<UploadPressed>;
  help: (article: Article) => Promise<unknown>;
  // Listens to a job slot being let go of.
  onSlotFreed: Heard["listen"];
};

export type Step = SurveyProgress;
export type Reading =
  | { kind: "checking"; progress: Step | null; held: Survey | null }
  | { kind: "not-ready"; why: NotReady; since: number }
  | { kind: "read"; survey: Survey };
export type Pressed = { press: number | null } | null;

export type SheetState = {
  reading: Reading;
  chosen: number;
  sellingQuestion: boolean;
  pressed: Pressed;
  refusal: NotReady | null;
  changed: boolean;
  slotFreed: number;
};

export const restingState: SheetState = {
  reading: { kind: "checking", progress: null, held: null },
  chosen: 0,
  sellingQuestion: false,
  pressed: null,
  refusal: null,
  changed: false,
  slotFreed: 0,
};

const SORRY: NotReady = { why: "fault" };

export function shownSurvey(state: SheetState): Survey | null {
  const r = state.reading;
  return r.kind === "read" ? r.survey : r.kind === "checking" ? r.held : null;
}

export function shownScheme(state: SheetState): Scheme | undefined {
  const survey = shownSurvey(state);
  if (!survey || survey.schemes.length === 0) return undefined;
  return survey.schemes[Math.min(state.chosen, survey.schemes.length - 1)];
}

export class UploadFlow {
  state: SheetState = restingState;
  private latest = 0;
  private inFlight = false;

  constructor(
    private readonly calls: SheetCalls,
    private readonly job: number,
    private readonly changedTo: (state: SheetState) => void,
  ) {}

  private set(patch: Partial<SheetState>) {
    this.state = { ...this.state, ...patch };
    this.changedTo(this.state);
  }

  open() {
    this.set({ sellingQuestion: false, pressed: null, refusal: null, changed: false, chosen: 0, slotFreed: 0 });
    this.survey(null, false, null);
  }

  survey(fields: readonly string[] | null, fresh: boolean, keep: Survey | null) {
    const n = ++this.latest;
    const since = this.state.slotFreed;
    this.inFlight = true;
    this.set({ refusal: null, reading: { kind: "checking", progress: null, held: keep } });
    const progress = new Channel<SurveyProgress>((step) => {
      const r = this.state.reading;
      if (this.latest !== n || r.kind !== "checking") return;
      if (r.progress && step.done < r.progress.done) return;
      this.set({ reading: { ...r, progress: { done: step.done, of: step.of } } });
    });
    this.calls.survey(this.job, true, fresh, progress).then(
      (reply) => {
        if (this.latest !== n) return;
        this.inFlight = false;
        if (reply.outcome === "stopped") this.survey(fields, fresh, keep);
        else if (reply.outcome !== "surveyed")
          this.set({ reading: { kind: "not-ready", why: reply.detail ?? SORRY, since } });
        else this.set({ chosen: schemeFor(reply.detail, fields), reading: { kind: "read", survey: reply.detail } });
      },
      () => {
        if (this.latest !== n) return;
        this.inFlight = false;
        this.set({ reading: { kind: "not-ready", why: SORRY, since } });
      },
    );
  }

  // Cancel or closing: a survey in flight is superseded and stopped.
  stop() {
    if (!this.inFlight) return;
    this.latest += 1;
    this.inFlight = false;
    this.calls.stop(this.job).catch(() => {});
  }

  // A "scan-slot-freed" event: a reason it clears is surveyed again.
  slotFreed() {
    this.set({ slotFreed: this.state.slotFreed + 1 });
    const r = this.state.reading;
    if (r.kind === "not-ready" && clearedByFreedSlot(r.why) && this.state.slotFreed > r.since)
      this.survey(shownScheme(this.state)?.fields ?? null, false, null);
  }

  choose(at: number) {
    this.set({ chosen: at });
  }

  // The act button (or Enter on it): nothing while checking, pressed or
  // without an act; a selling job asks first.
  act(board: BoardRow | null) {
    const survey = shownSurvey(this.state);
    const scheme = shownScheme(this.state);
    if (this.state.reading.kind === "checking" || this.state.pressed || !survey || !scheme) return;
    if (!actLabel(survey, scheme, leftSomething(board))) return;
    if (survey.selling) this.set({ sellingQuestion: true });
    else this.upload(scheme);
  }

  answerSelling(yes: boolean) {
    this.set({ sellingQuestion: false });
    const scheme = shownScheme(this.state);
    if (yes && scheme && !this.state.pressed) this.upload(scheme);
  }

  private upload(scheme: Scheme) {
    const n = this.latest;
    this.set({ pressed: { press: null }, refusal: null });
    const refused = (why: NotReady) => {
      this.set({ pressed: null });
      if (why.why === "changed") {
        this.set({ changed: true });
        this.survey(scheme.fields, false, shownSurvey(this.state));
      } else if (clearedByFreedSlot(why)) {
        this.set({ reading: { kind: "not-ready", why, since: this.state.slotFreed } });
      } else {
        this.set({ refusal: why });
      }
    };
    this.calls.upload(this.job, scheme.fields, scheme.print).then(
      (reply) => {
        if (this.latest !== n) return;
        if (reply.outcome === "queued") this.set({ pressed: { press: reply.detail.press } });
        else refused(reply.detail ?? SORRY);
      },
      () => {
        if (this.latest === n) refused(SORRY);
      },
    );
  }

  // True when the board shows this job's upload at or after the press: the
  // sheet is done and closes.
  boardSeen(row: BoardRow | null): boolean {
    const pressed = this.state.pressed;
    if (!pressed || pressed.press === null || !row || row.job !== this.job || row.press < pressed.press) return false;
    this.set({ pressed: null });
    return true;
  }
}
