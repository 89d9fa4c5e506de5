// What holds a job back from being written or uploaded, worded for the
// screens: a commit blocker (an unbound walk-up, a photo with too many names,
// a phone's log that cannot be trusted) and the names without exactly one
// access code. The verb says which act is held back.

import { peopleWords } from "../words";

export type Verb = "written" | "uploaded";

type EventRef = { device?: string; seq?: number };
export type Finding = {
  finding: string;
  device?: string;
  target?: EventRef;
  provisional?: EventRef;
  binder?: string;
};
export type CommitBlocker =
  | { blocker: "unbound-walk-up"; device: string; seq?: number }
  | { blocker: "over-subject-ceiling"; frame: string; named: number; ceiling: number }
  | { blocker: "integrity"; finding: Finding };

// How the caller names a phone (by its device id) and a photo (by its path).
export type Naming = { device: (id: string) => string; photo: (frame: string) => string };

const UNTRUSTED: Record<string, { from: (f: Finding) => string | undefined; reason: string }> = {
  "seq-gap": { from: (f) => f.device, reason: "some of its taps have not arrived yet" },
  "truncated-session": { from: (f) => f.device, reason: "some of its taps have not arrived yet" },
  "dangling-supersession": { from: (f) => f.device, reason: "some of its taps have not arrived yet" },
  "missing-session-end": { from: (f) => f.device, reason: "its recording was never stopped" },
  "events-after-session-end": { from: (f) => f.device, reason: "it kept going after its recording stopped" },
  "repeated-session-end": { from: (f) => f.device, reason: "it disagrees with itself" },
  "inconsistent-session-end": { from: (f) => f.device, reason: "it disagrees with itself" },
  "contested-seq": { from: (f) => f.device, reason: "it disagrees with itself" },
  "misdirected-supersession": { from: (f) => f.device, reason: "it disagrees with itself" },
  "supersession-across-actors": { from: (f) => f.device, reason: "it disagrees with itself" },
  "branched-supersession": { from: (f) => f.target?.device, reason: "it disagrees with itself" },
  "contested-binding": { from: (f) => f.provisional?.device, reason: "it disagrees with itself" },
  "foreign-binding": { from: (f) => f.binder, reason: "it disagrees with itself" },
};

export const integrityFindings: readonly string[] = Object.keys(UNTRUSTED);

export function commitBlockerWords(blocker: CommitBlocker, naming: Naming, provider: string, verb: Verb): string {
  switch (blocker.blocker) {
    case "unbound-walk-up":
      return `A walk-up created on ${naming.device(blocker.device)} is not in ${provider}'s records yet, so nothing can be ${verb} until they are.`;
    case "over-subject-ceiling":
      return `${naming.photo(blocker.frame)} has ${blocker.named} names. Zev uploads a photo with up to ${blocker.ceiling} names, so nothing can be uploaded.`;
    case "integrity": {
      const known = UNTRUSTED[blocker.finding.finding];
      const device = naming.device(known?.from(blocker.finding) ?? blocker.finding.device ?? "");
      const reason = known?.reason ?? "it disagrees with itself";
      const said = `The log from ${device} cannot be trusted here: ${reason}.`;
      if (blocker.finding.finding !== "missing-session-end") return said;
      return `${said} On ${device}, open the job, start recording again, then tap Done with this job.`;
    }
  }
}

export function withoutACodeWords(without: readonly string[], several: readonly string[], provider: string, verb: Verb): string {
  if (without.length > 0 && several.length > 0)
    return `${provider} holds no access code for ${peopleWords(without)}, and more than one for ${peopleWords(several)}, so this job cannot be ${verb}.`;
  if (several.length > 0) return `${provider} holds more than one access code for ${peopleWords(several)}, so this job cannot be ${verb}.`;
  return `${provider} holds no access code for ${peopleWords(without)}, so this job cannot be ${verb}.`;
}

export type WaitingCounts = { forName: number; forClock: number; forLog: number; grouped: number };

// The photos still waiting, as the questions before a write or an upload say it.
export function waitingQuestionWords(counts: WaitingCounts): string {
  const out: string[] = [];
  if (counts.forName > 0)
    out.push(
      counts.forName === 1
        ? "1 photo is not matched. It will wait until you give it a name or group."
        : `${counts.forName} photos are not matched. They will wait until you give them a name or group.`,
    );
  const subject = (n: number) => (out.length > 0 ? `${n} more` : n === 1 ? "1 photo" : `${n} photos`);
  if (counts.forClock > 0)
    out.push(`${subject(counts.forClock)} ${counts.forClock === 1 ? "waits" : "wait"} for a camera's clock to be calibrated.`);
  if (counts.forLog > 0) out.push(`${subject(counts.forLog)} ${counts.forLog === 1 ? "waits" : "wait"} for a phone's log.`);
  return out.join(" ");
}
