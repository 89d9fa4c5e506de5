// The scan runner the main window owns and hands to the job page: the one
// scan this page runs, fed by its progress channel; the band state that says
// where a job's scan stands, from the running scan or the photo sheet; and
// the acts that choose, drop, pause, cancel and resume, each turning its
// reply into the job's last sentence.

import { useCallback, useRef, useState } from "react";
import { bindFolder, cancelScan, chooseFolder, pauseScan, scan } from "../ipc/bindings";
import { Channel } from "../ipc/shell";
import { leftReaders, warnedRetry } from "../elements/sheets";
import type { LeftDoor, Said, UploadLeft } from "../words";
import {
  bindWords,
  cancelWords,
  chosenWords,
  pauseWords,
  scanOutcomeWords,
  type Bound,
  type Canceling,
  type Chosen,
} from "./words";
import type * as wire from "../ipc/bindings";

export type ScanBody = wire.BodyCountDto;
export type RecentPhoto = Pick<wire.PhotoRefDto, "id" | "tile" | "body">;
export type RunStep = wire.ScanStep["step"];

// The scan state as the photo sheet and the bind replies carry it.
export type ScanPhase = wire.ScanPhaseDto;
export type ScanState = wire.ScanStateDto;

export type RunningScan = {
  job: number;
  step: RunStep;
  of: number | null;
  done: number;
  bodies: ScanBody[];
  recent: RecentPhoto[];
  standing: ScanState | null;
};

// A step as the back end sends it over the channel.
export type ScanStepMessage = wire.ScanStep;

export type Band =
  | { kind: "no-folder" }
  | { kind: "bound"; folder: string | null }
  | {
      kind: "scanning";
      step: RunStep;
      done: number;
      of: number | null;
      bodies: ScanBody[];
      recent: RecentPhoto[];
      kept: boolean;
      cancelable: boolean;
      cancelTakesOff: number;
    }
  | {
      kind: "paused";
      done: number;
      of: number | null;
      bodies: ScanBody[];
      interrupted: boolean;
      kept: boolean;
      cancelable: boolean;
      cancelTakesOff: number;
    }
  | { kind: "rest"; photos: number; bodies: ScanBody[]; finishedAtMs: number };

// The running scan of a fresh run.
export function startedScan(job: number, standing: ScanState | null): RunningScan {
  return { job, step: "counting", of: null, done: 0, bodies: [], recent: [], standing };
}

// One step folded into the running scan.
export function foldStep(running: RunningScan, message: ScanStepMessage): RunningScan {
  switch (message.step) {
    case "counting":
    case "pausing":
    case "canceling":
      return { ...running, step: message.step };
    case "found":
      return { ...running, step: "found", of: message.detail.photos };
    case "read":
      return {
        ...running,
        step: "read",
        of: message.detail.of,
        done: message.detail.done,
        bodies: message.detail.bodies,
      };
    case "thumbnailed":
      return {
        ...running,
        step: "thumbnailed",
        of: message.detail.of,
        done: message.detail.done,
        recent: message.detail.recent,
      };
  }
}

// Where `job`'s scan stands: this page's running scan of it first, else the
// photo sheet's scan state.
export function bandOf(job: number, running: RunningScan | null, sheet: ScanState | null): Band {
  if (running && running.job === job) {
    const from = running.standing ?? sheet;
    return {
      kind: "scanning",
      step: running.step,
      done: running.done,
      of: running.of,
      bodies: running.bodies,
      recent: running.recent,
      kept: from?.kept ?? false,
      cancelable: from?.cancelable ?? true,
      cancelTakesOff: from?.cancelTakesOff ?? 0,
    };
  }
  if (sheet === null) return { kind: "no-folder" };
  const s = sheet.state;
  const standing = { kept: sheet.kept, cancelable: sheet.cancelable, cancelTakesOff: sheet.cancelTakesOff };
  switch (s.phase) {
    case "no-folder":
      return { kind: "no-folder" };
    case "bound":
      return { kind: "bound", folder: sheet.folder };
    case "scanning":
    case "interrupted":
    case "paused":
      // A scan recorded as running that this page does not run was cut
      // short (a quit): drawn paused, and continued from there.
      return {
        kind: "paused",
        done: s.detail.done,
        of: s.detail.of,
        bodies: sheet.bodies,
        interrupted: s.phase !== "paused",
        ...standing,
      };
    case "scanned":
      return { kind: "rest", photos: s.detail.photos, bodies: sheet.bodies, finishedAtMs: s.detail.finishedAtMs };
  }
}

export type LastScanSaid = { job: number; said: Said };

export type ScanRunner = {
  running: RunningScan | null;
  last: LastScanSaid | null;
  dismiss: () => void;
  choose: (job: number) => void;
  change: (job: number) => void;
  bind: (job: number, paths: string[]) => void;
  pause: (job: number) => void;
  cancel: (job: number) => Promise<Canceling | null>;
  resume: (job: number) => void;
  rescan: (job: number) => void;
};

export type AskUploadLeft = (left: UploadLeft, door: LeftDoor) => Promise<boolean>;

// One scan at a time from this page; nothing runs while the device noun is
// unknown (null).
export function useScanRunner(
  device: string | null,
  speak: (said: Said) => void,
  askUploadLeft: AskUploadLeft,
): ScanRunner {
  const [running, setRunning] = useState<RunningScan | null>(null);
  const [last, setLast] = useState<LastScanSaid | null>(null);
  const owner = useRef<number | null>(null);
  const runs = useRef(0);
  const pausing = useRef(false);
  // The last run a cancel took back to its job's standing before it: a reply
  // of that run or an earlier one (a Continue the cancel overtook, refused
  // for the folder the cancel just removed) leaves the cancel's sentence.
  const canceledUpTo = useRef<{ job: number; run: number } | null>(null);
  // A cancel on its way, with the words of a run it may take back that
  // answered first (a Continue refused while the cancel held the slot):
  // they are said only if the cancel does not take the job back.
  const canceling = useRef<{ job: number; run: number; held: Said | null } | null>(null);

  const tell = useCallback(
    (job: number, said: Said | null) => {
      if (!said) return;
      setLast({ job, said });
      speak(said);
    },
    [speak],
  );

  const run = useCallback(
    (job: number, standing: ScanState | null) => {
      if (device === null) return;
      const mine = owner.current === null;
      const number = ++runs.current;
      if (mine) {
        owner.current = number;
        pausing.current = false;
        setRunning(startedScan(job, standing));
        setLast(null);
      }
      const channel = new Channel<ScanStepMessage>((message) => {
        if (owner.current !== number) return;
        setRunning((r) => (r && r.job === job ? foldStep(r, message) : r));
      });
      const ended = () => {
        if (owner.current === number) {
          owner.current = null;
          setRunning(null);
        }
      };
      scan(job, channel).then(
        (reply) => {
          const scanned = reply;
          const said = scanOutcomeWords(scanned, device);
          // A finished scan is spoken and leaves no line on the page.
          if (scanned.outcome === "finished") {
            if (said) speak(said);
          } else {
            const fate = replyFate(job, number, canceledUpTo.current, canceling.current);
            if (fate === "tell") tell(job, said);
            else if (fate === "hold" && canceling.current) canceling.current.held = said;
          }
          ended();
        },
        () => ended(),
      );
    },
    [device, speak, tell],
  );

  const afterBind = useCallback(
    (job: number, reply: Bound | Chosen | null) => {
      if (reply === null || device === null) return;
      if (reply.outcome === "refused") tell(job, bindWords(reply.detail, device));
      else tell(job, chosenWords(reply, device));
      if (reply.outcome === "bound") run(job, reply.detail);
    },
    [device, run, tell],
  );

  const bind = useCallback(
    (job: number, paths: string[]) => {
      if (device === null) return;
      warnedRetry(
        (warned) => bindFolder(job, paths, warned),
        leftReaders.bindFolder,
        (left) => askUploadLeft(left, { door: "change-folder" }),
      ).then(
        (reply) => afterBind(job, reply),
        () => {},
      );
    },
    [device, askUploadLeft, afterBind],
  );

  const choose = useCallback(
    (job: number) => {
      if (device === null) return;
      chooseFolder(job, null).then(
        (chosen) => {
          const left = leftReaders.bindFolder(chosen);
          if (!left) {
            afterBind(job, chosen);
            return;
          }
          // The chosen folder is bound again once the work left is accepted.
          const paths = chosenPaths(chosen);
          askUploadLeft(left, { door: "change-folder" }).then((yes) => {
            if (!yes) return;
            warnedRetry(
              (warned) => bindFolder(job, paths, warned ?? left),
              leftReaders.bindFolder,
              (next) => askUploadLeft(next, { door: "change-folder" }),
            ).then(
              (reply) => afterBind(job, reply),
              () => {},
            );
          });
        },
        () => {},
      );
    },
    [device, askUploadLeft, afterBind],
  );

  const pause = useCallback(
    (job: number) => {
      // A second press while the first is on its way sends nothing.
      if (pausing.current) return;
      pausing.current = true;
      pauseScan(job).then(
        (paused) => tell(job, pauseWords(paused)),
        () => {
          pausing.current = false;
        },
      );
    },
    [tell],
  );

  const cancel = useCallback(
    async (job: number): Promise<Canceling | null> => {
      if (device === null) return null;
      const upTo = { job, run: runs.current };
      const flight = { ...upTo, held: null as Said | null };
      canceling.current = flight;
      let reply: Canceling | null = null;
      try {
        reply = await warnedRetry(
          (warned) => cancelScan(job, warned),
          leftReaders.cancelScan,
          (left) => askUploadLeft(left, { door: "cancel-scan" }),
        );
      } finally {
        if (canceling.current === flight) canceling.current = null;
      }
      const tookBack = reply !== null && (reply.outcome === "canceled" || reply.outcome === "canceled-and-kept");
      if (tookBack) canceledUpTo.current = upTo;
      else if (flight.held) tell(job, flight.held);
      if (reply === null) return null;
      tell(job, cancelWords(reply, device));
      return reply;
    },
    [device, askUploadLeft, tell],
  );

  const resume = useCallback((job: number) => run(job, null), [run]);
  const dismiss = useCallback(() => setLast(null), []);
  return { running, last, dismiss, choose, change: choose, bind, pause, cancel, resume, rescan: resume };
}

// Whether run `run` of `job` was begun before a cancel that has since taken
// the job back: its reply then comes after the cancel's and says nothing new.
// What becomes of the words of run `run`'s reply: dropped where a cancel
// has since taken the job back, held while a cancel that may still do so is
// on its way, told otherwise.
export function replyFate(
  job: number,
  run: number,
  canceledUpTo: { job: number; run: number } | null,
  canceling: { job: number; run: number } | null,
): "drop" | "hold" | "tell" {
  if (overtakenByCancel(job, run, canceledUpTo)) return "drop";
  if (overtakenByCancel(job, run, canceling)) return "hold";
  return "tell";
}

export function overtakenByCancel(
  job: number,
  run: number,
  canceledUpTo: { job: number; run: number } | null,
): boolean {
  return canceledUpTo !== null && canceledUpTo.job === job && run <= canceledUpTo.run;
}

// The folder a chooser's refused reply was about, where it names one.
export function chosenPaths(chosen: Chosen): string[] {
  if (chosen.outcome !== "refused") return [];
  const refusal = chosen.detail;
  return refusal.refusal === "the-upload-left-work" ? [refusal.detail.folder] : [];
}
