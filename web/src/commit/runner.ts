// The commit runner the main window owns and hands to the job page: it reads
// each job's commit plan (only the latest read of a job is kept), runs one
// write or reset at a time with its progress, and keeps the outcome's
// sentence for the page to draw. Beside it, the small decisions the finish
// bar draws from: whether the plan read is current, whether writing is
// possible and why not, the write-codes menu rows and the message line.
//
// Everything the runner keeps belongs to one scope (the signed-in login):
// a new scope forgets it all, and replies of the old scope are dropped.

import { useEffect, useMemo, useSyncExternalStore } from "react";
import { commitJob, commitPlan, restoreJob } from "../ipc/bindings";
import { Channel } from "../ipc/shell";
import { deviceShortForm, phoneWords } from "../calibration/words";
import { waitsForName, type PhotoSheet } from "../job/view";
import { lastPathPart, type Said } from "../words";
import { uploadAgainLabel } from "../uploadsheet/words";
import {
  commitCallFailedWords,
  commitOutcomeWords,
  commitStepWords,
  namedOutcome,
  restoreOutcomeWords,
  writeDimmedWords,
  type Act,
  type CommitOutcome,
  type CommitRefusal,
  type CommitSaid,
  type CommitStep,
  type DeviceNaming,
  type Records,
  type RestoreOutcome,
  type WaitingCounts,
} from "./words";
import type * as wire from "../ipc/bindings";

// ---- the plan ----

export type Readiness = wire.CommitReadinessDto;
export type PlanReading = wire.CommitPlanReading;
export type PlanReply = wire.CommitReading;
export type PlanAnswer = { committed: number; reading: { ok: Readiness } | { error: CommitRefusal } };

export function answerOf(reply: PlanReply): PlanAnswer {
  return {
    committed: reply.committed,
    reading: reply.reading.status === "read" ? { ok: reply.reading.detail } : { error: reply.reading.detail },
  };
}

export type Asked = "adopted" | "failed" | "superseded";
export type Freshness = "checking" | "failed" | "current";

// Whether the plan read fits the photo sheet drawn now.
export function planFreshness(
  asked: { sheet: unknown; came: "adopted" | "failed" } | null,
  sheet: unknown,
  checking: boolean,
): Freshness {
  if (checking || sheet === null || asked === null || asked.sheet !== sheet) return "checking";
  return asked.came === "failed" ? "failed" : "current";
}

// No blockers, no raws, and something to write or to take back.
export function canWrite(plan: Readiness): boolean {
  return plan.blockers.length === 0 && plan.notJpeg.length === 0 && (plan.codeFrames > 0 || plan.toReset > 0);
}

// Photos over the code limit are the only content.
export function onlyOverLimit(plan: Readiness): boolean {
  return plan.blockers.length === 0 && plan.overCodeLimit !== null && plan.codeFrames === 0 && plan.toReset === 0;
}

// ---- the menu ----

export type MenuAct = "stop" | "again" | "write" | "reset";
export type WriteRow = { act: MenuAct; title: string; enabled: boolean; reason?: string };

export const writeMenuLabels = Object.freeze({
  stopUploading: "Stop Uploading",
  writeCodes: "Write Codes into Photos…",
  resetPhotos: "Reset Photos…",
  uploadAgain: uploadAgainLabel,
});

export function writeMenuRows(o: {
  canWrite: boolean;
  canReset: boolean;
  uploading: boolean;
  dimmed?: string | null;
  stopping: boolean;
  again: boolean;
}): WriteRow[] {
  const l = writeMenuLabels;
  if (o.uploading)
    return [
      { act: "stop", title: l.stopUploading, enabled: !o.stopping },
      { act: "write", title: l.writeCodes, enabled: false },
      { act: "reset", title: l.resetPhotos, enabled: false },
    ];
  const write: WriteRow = { act: "write", title: l.writeCodes, enabled: o.canWrite };
  if (!o.again && !o.canWrite && o.dimmed) write.reason = o.dimmed;
  const rows: WriteRow[] = [write, { act: "reset", title: l.resetPhotos, enabled: o.canReset }];
  return o.again ? [{ act: "again", title: l.uploadAgain, enabled: true }, ...rows] : rows;
}

// The band of the scan as far as writing cares.
export type BandKind = "no-folder" | "bound" | "paused" | "scanning" | "rest";

// Why writing is dimmed, first match; none when nothing stands in the way.
export function whyDimmed(o: {
  otherAct: Act | null;
  band: BandKind;
  answer: PlanAnswer | null;
  device: string;
  provider: string;
}): string | null {
  const { device, provider } = o;
  if (o.otherAct !== null) return writeDimmedWords({ why: "another-job", act: o.otherAct }, device, provider);
  const refused = (refusal: "no-folder" | "not-scanned" | "a-scan-is-running") =>
    writeDimmedWords({ why: "refused", refusal: { refusal } }, device, provider);
  if (o.band === "no-folder") return refused("no-folder");
  if (o.band === "bound" || o.band === "paused") return refused("not-scanned");
  if (o.band === "scanning") return refused("a-scan-is-running");
  if (o.answer === null) return null;
  if ("error" in o.answer.reading)
    return writeDimmedWords({ why: "refused", refusal: o.answer.reading.error }, device, provider);
  if (o.answer.reading.ok.notJpeg.length > 0) return writeDimmedWords({ why: "not-jpeg" }, device, provider);
  return null;
}

// ---- names for photos and phones ----

// Each device that took a pass is named by its phone's owner as first seen;
// two devices of the same words get the end of their identifiers.
export function phoneLabels(sheet: PhotoSheet | null): DeviceNaming {
  const first = new Map<string, string>();
  for (const day of sheet?.calibration.days ?? [])
    for (const pass of day.passes) if (!first.has(pass.device)) first.set(pass.device, phoneWords(pass.phone));
  const uses = new Map<string, number>();
  for (const label of first.values()) uses.set(label, (uses.get(label) ?? 0) + 1);
  const labels = new Map<string, string>();
  for (const [device, label] of first)
    labels.set(device, (uses.get(label) ?? 0) > 1 ? `${label} ${deviceShortForm(device)}` : label);
  return (device) => labels.get(device) ?? phoneWords(null);
}

// What the sheet's photos wait for.
export function waitingCounts(sheet: PhotoSheet | null): WaitingCounts {
  const counts = { forName: 0, forClock: 0, forLog: 0, grouped: 0 };
  for (const p of sheet?.photos.photos ?? []) {
    if (p.status === "calibration-frame" || p.calibration != null) continue;
    if (waitsForName(p)) counts.forName++;
    if (p.group !== null && (p.group.reading === "resolved" || p.group.reading === "not-read")) counts.grouped++;
    if (p.status === "uncalibrated") counts.forClock++;
    if (p.status === "awaiting-phone-log") counts.forLog++;
  }
  return counts;
}

// ---- the runner ----

export type Running = { job: number; act: Act; step: CommitStep };
export type LastSaid = { job: number; folder: string; said: CommitSaid };
export type CommitArgs = {
  name: string;
  folder: string;
  provider: string;
  devices: DeviceNaming;
  waiting: WaitingCounts;
  // A local instant in the page's clock.
  time: (ms: number) => string;
};

export type CommitCalls = {
  plan: (job: number) => Promise<PlanReply>;
  commit: (job: number, progress: (step: CommitStep) => void) => Promise<CommitOutcome>;
  restore: (job: number, progress: (step: CommitStep) => void) => Promise<RestoreOutcome>;
};

export type RunnerState = {
  running: Running | null;
  answered: ReadonlyMap<number, PlanAnswer>;
  last: LastSaid | null;
};

export class CommitRunner {
  #calls: CommitCalls;
  #speak: (said: Said) => void;
  #device: string | null = null;
  #scope: string | null = null;
  #scopes = 0;
  #reads = new Map<number, number>();
  #state: RunnerState = { running: null, answered: new Map(), last: null };
  #listeners = new Set<() => void>();

  constructor(calls: CommitCalls, speak: (said: Said) => void) {
    this.#calls = calls;
    this.#speak = speak;
  }

  get state(): RunnerState {
    return this.#state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  #set(next: Partial<RunnerState>) {
    this.#state = { ...this.#state, ...next };
    for (const l of this.#listeners) l();
  }

  setDevice(device: string | null) {
    this.#device = device;
  }

  // A new scope forgets the answers, the sentence and the running mark.
  setScope(scope: string | null) {
    if (scope === this.#scope) return;
    this.#scope = scope;
    this.#scopes++;
    this.#reads.clear();
    this.#set({ running: null, answered: new Map(), last: null });
  }

  async ask(job: number): Promise<Asked> {
    const scope = this.#scopes;
    const number = (this.#reads.get(job) ?? 0) + 1;
    this.#reads.set(job, number);
    const stale = () => scope !== this.#scopes || this.#reads.get(job) !== number;
    try {
      const reply = await this.#calls.plan(job);
      if (stale()) return "superseded";
      const answered = new Map(this.#state.answered);
      answered.set(job, answerOf(reply));
      this.#set({ answered });
      return "adopted";
    } catch {
      return stale() ? "superseded" : "failed";
    }
  }

  commit(job: number, args: CommitArgs): Promise<void> {
    return this.#run(job, "commit", args);
  }

  restore(job: number, args: CommitArgs): Promise<void> {
    return this.#run(job, "restore", args);
  }

  dismiss() {
    this.#set({ last: null });
  }

  async #run(job: number, act: Act, args: CommitArgs): Promise<void> {
    const device = this.#device;
    if (device === null || this.#state.running !== null) return;
    const scope = this.#scopes;
    const mine = () => scope === this.#scopes && this.#state.running?.job === job && this.#state.running.act === act;
    this.#set({ running: { job, act, step: { step: "preparing" } } });
    const progress = (step: CommitStep) => {
      if (mine()) this.#set({ running: { job, act, step } });
    };
    const naming = (frame: string) => lastPathPart(frame);
    let records: Records;
    try {
      if (act === "commit") {
        const outcome = await this.#calls.commit(job, progress);
        records = commitOutcomeWords(outcome, {
          device,
          provider: args.provider,
          naming,
          devices: args.devices,
          time: args.time,
          waiting: args.waiting,
        });
      } else {
        records = restoreOutcomeWords(await this.#calls.restore(job, progress), device, args.provider, naming);
      }
    } catch {
      const failed = commitCallFailedWords(act, device);
      records = { spoken: failed, drawn: failed };
    }
    if (scope !== this.#scopes) return;
    const named = namedOutcome(args.name, records);
    this.#speak({ text: named.spoken.text, fault: named.spoken.fault });
    this.#set({ last: { job, folder: args.folder, said: named.drawn } });
    await this.ask(job);
    if (scope === this.#scopes) this.#set({ running: null });
  }
}

// The page's message about `job`'s commit: the running step (not
// dismissable), else the last sentence about this job and folder.
export function commitMessage(
  state: RunnerState,
  job: number,
  folder: string,
): { said: CommitSaid; dismissable: boolean } | null {
  const r = state.running;
  if (r !== null && r.job === job)
    return { said: { text: commitStepWords(r.step), fault: false, details: [], rescan: false }, dismissable: false };
  if (state.last !== null && state.last.job === job && state.last.folder === folder)
    return { said: state.last.said, dismissable: true };
  return null;
}

// The calls over the command table, the progress over a channel.
export const commandCalls: CommitCalls = {
  plan: (job) => commitPlan(job),
  commit: (job, progress) => commitJob(job, new Channel<CommitStep>(progress)),
  restore: (job, progress) => restoreJob(job, new Channel<CommitStep>(progress)),
};

export function useCommitRunner(
  device: string | null,
  scope: string | null,
  speak: (said: Said) => void,
): CommitRunner {
  const runner = useMemo(() => new CommitRunner(commandCalls, speak), [speak]);
  runner.setDevice(device);
  useEffect(() => runner.setScope(scope), [runner, scope]);
  useSyncExternalStore(runner.subscribe, () => runner.state);
  return runner;
}
