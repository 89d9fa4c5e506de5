// The words of writing access codes into a job's photos and resetting them:
// the question sheets, the dimmed reasons of the write and reset rows, the
// progress line and the outcomes with their refusals, blockers and per-photo
// refusals. An outcome comes as two records: the spoken one (announced, with
// the photos still waiting) and the drawn one (with per-photo details and a
// rescan offer).

import { codesNotHereWords, codesNotReadWords, noKeyWords } from "../grid/inspectorWords";
import { filesWords, peopleWords, type Said } from "../words";
import type * as wire from "../ipc/bindings";

// ---- records as the back end sends them ----

export type CodeReadiness = wire.CodeReadinessDto;

export type CommitRefusal = wire.CommitRefusal;

export type FrameWhy = wire.FrameWhyDto;
export type FrameRefusal = wire.FrameRefusalDto;

export type OverCodeLimit = wire.OverCodeLimitDto;

export type EventRef = wire.EventRefDto;
export type Finding = wire.FindingDto;

export type CommitBlocker = wire.CommitBlockerDto;

export type CommitStep = wire.CommitStep;

export type CommitOutcome = wire.CommitOutcome;

export type RestoreOutcome = wire.RestoreOutcome;

export type WaitingCounts = { forName: number; forClock: number; forLog: number; grouped: number };

export type Act = "commit" | "restore";
export type DimmedState =
  | { why: "another-job"; act: string }
  | { why: "not-jpeg" }
  | { why: "refused"; refusal: CommitRefusal };

// A record as the page shows it: the sentence, whether it is a fault, the
// per-photo detail lines and whether a rescan is offered.
export type CommitSaid = Said & { details: string[]; rescan: boolean };
export type Records = { spoken: CommitSaid; drawn: CommitSaid };

// How the caller names photos and phones.
export type PhotoNaming = (frame: string) => string;
export type DeviceNaming = (device: string) => string;

// ---- labels ----

export const commitLabels = Object.freeze({
  tryAgain: "Try Again",
  afterScan: "Checked once the photos are scanned",
  afterThisScan: "Checked once this scan finishes",
  writeCodes: "Write Access Codes",
  removeCodes: "Remove Access Codes",
  reset: "Reset",
  preparing: "Preparing…",
});

export const commitResultLabels = Object.freeze({ rescan: "Rescan", details: "Show Details" });

export const overCodeLimitTitle = "Too many names to write access codes";

function plural(count: number, one: string, many: string): string {
  return count === 1 ? one : many.replace("{count}", String(count));
}

export function commitStepWords(step: CommitStep): string {
  switch (step.step) {
    case "preparing":
      return commitLabels.preparing;
    case "written":
      return `Writing ${step.detail.done} of ${step.detail.of}…`;
    case "put-back":
      return `Resetting ${step.detail.done} of ${step.detail.of}…`;
  }
}

// ---- questions ----

export function commitQuestionWords(toWrite: number, folder: string, toReset: number, byFiles: boolean): string {
  if (byFiles) {
    const [lead, count] = toWrite > 0 ? ["Write access codes into", toWrite] : ["Remove access codes from", toReset];
    return `${lead} ${count} ${count === 1 ? "physical file" : "physical files"} across the attached folders?`;
  }
  if (toWrite === 0 && toReset > 0)
    return toReset === 1
      ? `Remove the access codes from 1 photo in ${folder}?`
      : `Remove the access codes from ${toReset} photos in ${folder}?`;
  return toWrite === 1
    ? `Write access codes into 1 photo in ${folder}?`
    : `Write access codes into ${toWrite} photos in ${folder}?`;
}

export function commitQuestionBody(device: string): string {
  return `Zev keeps a copy of each photo's metadata on this ${device}, so you can undo the changes.`;
}

export function resetQuestionWords(count: number): string {
  return plural(count, "Reset 1 photo to their previous state?", "Reset {count} photos to their previous state?");
}

export const resetQuestionBody =
  "This will restore the photos to their state before Zev last wrote access codes into them.";

// ---- refusals ----

export function withoutACodeWords(
  without: string[],
  several: string[],
  provider: string,
  verb: "written" | "uploaded",
): string {
  const a = peopleWords(without);
  const b = peopleWords(several);
  if (without.length > 0 && several.length > 0)
    return `${provider} holds no access code for ${a}, and more than one for ${b}, so this job cannot be ${verb}.`;
  if (without.length > 0) return `${provider} holds no access code for ${a}, so this job cannot be ${verb}.`;
  return `${provider} holds more than one access code for ${b}, so this job cannot be ${verb}.`;
}

export function notJpegWords(names: string[]): string {
  return names.length === 1
    ? `${filesWords(names)} is not a JPEG, so a code cannot be written into it`
    : `${filesWords(names)} are not JPEGs, so a code cannot be written into them`;
}

export function noCaptureTimeWords(names: string[]): string {
  return names.length === 1
    ? `${filesWords(names)} has no capture time, so it cannot be matched. Export it again with its metadata to include it.`
    : `${filesWords(names)} have no capture time, so they cannot be matched. Export them again with their metadata to include them.`;
}

export function unreadableCaptureTimeWords(names: string[]): string {
  return names.length === 1
    ? `${filesWords(names)} carries a capture time Zev cannot read, so it cannot be matched.`
    : `${filesWords(names)} carry capture times Zev cannot read, so they cannot be matched.`;
}

export function commitRefusalWords(
  refusal: CommitRefusal,
  device: string,
  provider: string,
  naming: PhotoNaming = (f) => f,
): string {
  switch (refusal.refusal) {
    case "no-login":
      return "Nobody is signed in";
    case "no-folder":
      return "None yet";
    case "not-scanned":
      return commitLabels.afterScan;
    case "a-scan-is-running":
      return commitLabels.afterThisScan;
    case "no-names-for-this-job":
      return `This job's names are not on this ${device}`;
    case "no-key":
      return noKeyWords(device);
    case "nothing-recorded":
      return `The cameras' logs for this job are not on this ${device} yet`;
    case "codes-not-read":
      return refusal.codes.unresolved > 0
        ? codesNotHereWords(device)
        : codesNotReadWords(refusal.codes.notRead + refusal.codes.stale);
    case "could-not-be-read":
      return `This ${device} could not read this job's photos or logs`;
    case "not-calibrated":
      return `Camera ${refusal.body} is calibrated against two phones, so this job cannot be matched`;
    case "no-codes":
      return codesNotHereWords(device);
    case "nothing-to-write-into":
      return `${provider} reads nothing off a photo, so there is nothing to write into them.`;
    case "without-a-code":
      return withoutACodeWords(refusal.without, refusal.several, provider, "written");
    case "not-jpeg":
      return notJpegWords(refusal.frames.map(naming));
  }
}

export function writeDimmedWords(state: DimmedState, device: string, provider: string): string {
  if (state.why === "another-job")
    return state.act === "commit" ? "Another job's photos are being written" : "Another job's photos are being reset";
  if (state.why === "not-jpeg") return "Only JPEG photos can carry codes";
  const refusal = state.refusal;
  switch (refusal.refusal) {
    case "no-login":
      return `Sign in to ${provider} first`;
    case "no-folder":
      return "Choose this job's photo folder first";
    case "not-scanned":
      return "Scan this job's photos first";
    case "a-scan-is-running":
      return "Waiting for the scan to finish";
    case "no-names-for-this-job":
      return "Download this job again first";
    case "no-key":
      return `This ${device} could not reach the key for the names`;
    case "nothing-recorded":
      return `The cameras' logs are not on this ${device} yet`;
    case "codes-not-read":
      return refusal.codes.unresolved > 0
        ? "Download this job again while connected"
        : "Scan this job's photos again first";
    case "could-not-be-read":
      return `This ${device} could not read the photos or logs`;
    case "not-calibrated":
      return `Camera ${refusal.body} is calibrated against two phones`;
    case "no-codes":
      return "Download this job again while connected";
    case "nothing-to-write-into":
      return `${provider} reads nothing off a photo`;
    case "without-a-code":
      return "Not everyone has exactly one access code";
    case "not-jpeg":
      return "Only JPEG photos can carry codes";
  }
}

// ---- blockers ----

function findingDevice(finding: Finding): string {
  switch (finding.finding) {
    case "branched-supersession":
      return finding.target.device;
    case "contested-binding":
      return finding.provisional.device;
    case "foreign-binding":
      return finding.binder;
    default:
      return finding.device;
  }
}

function findingReason(finding: Finding): string {
  switch (finding.finding) {
    case "seq-gap":
    case "truncated-session":
    case "dangling-supersession":
      return "some of its taps have not arrived yet";
    case "missing-session-end":
      return "its recording was never stopped";
    case "events-after-session-end":
      return "it kept going after its recording stopped";
    default:
      return "it disagrees with itself";
  }
}

export function commitBlockerWords(
  blocker: CommitBlocker,
  devices: DeviceNaming,
  naming: PhotoNaming,
  provider: string,
  verb: "written" | "uploaded",
): string {
  switch (blocker.blocker) {
    case "unbound-walk-up":
      return `A walk-up created on ${devices(blocker.device)} is not in ${provider}'s records yet, so nothing can be ${verb} until they are.`;
    case "over-subject-ceiling":
      return `${naming(blocker.frame)} has ${blocker.named} names. Zev uploads a photo with up to ${blocker.ceiling} names, so nothing can be uploaded.`;
    case "integrity": {
      const device = devices(findingDevice(blocker.finding));
      const said = `The log from ${device} cannot be trusted here: ${findingReason(blocker.finding)}.`;
      return blocker.finding.finding === "missing-session-end"
        ? `${said} On ${device}, open the job, start recording again, then tap Done with this job.`
        : said;
    }
  }
}

// ---- per-photo refusals ----

export function frameRefusalWords(refusal: FrameRefusal, device: string, naming: PhotoNaming): string {
  const frame = naming(refusal.frame);
  switch (refusal.why.why) {
    case "changed-since":
      return `${frame} was likely modified outside Zev`;
    case "no-way-back":
      return `the copy of ${frame}'s metadata is missing, so it was left as it is`;
    case "not-writable":
      return `${frame}'s header cannot accept an access code`;
    case "carries-another-code":
      return `${frame} carries an access code Zev cannot remove, so it was left alone`;
    case "not-checked":
      return `${frame}'s details could not be read to check for an access code, so it was left alone`;
    case "gone":
      return `${frame} is not where it was`;
    case "could-not-be-written":
      return `this ${device} could not write ${frame}`;
  }
}

// ---- over the code limit ----

function them(record: OverCodeLimit): string {
  if (record.photos.length === 1) return "it";
  return record.earlier >= record.photos.length ? "them" : `${record.earlier} of them`;
}

export function overCodeLimitWords(record: OverCodeLimit): string[] {
  const one = record.photos.length === 1;
  const out = [
    one
      ? `This photo has more than ${record.limit} names, the limit for writing access codes. Its names are kept.`
      : `These photos have more than ${record.limit} names, the limit for writing access codes. Their names are kept.`,
  ];
  if (record.uploadCovers)
    out.push(
      one ? "Upload this photo directly to include everyone." : "Upload these photos directly to include everyone.",
    );
  if (record.earlier > 0) out.push(`The access codes written into ${them(record)} earlier will be removed.`);
  return out;
}

export function overLimitPhotoWords(photo: string, named: number): string {
  return `${photo}, ${named} names`;
}

export function heldOutOutcomeWords(record: OverCodeLimit): string {
  const count = record.photos.length;
  const lead =
    count === 1
      ? `1 photo has more than ${record.limit} names, so no access codes were written into it.`
      : `${count} photos have more than ${record.limit} names, so no access codes were written into them.`;
  return record.earlier > 0 ? `${lead} The access codes written into ${them(record)} earlier were removed.` : lead;
}

// ---- waiting photos ----

function waitingSentences(counts: WaitingCounts, first: string | null): string {
  const out: string[] = [];
  if (first !== null) out.push(first);
  const subject = (count: number) => (out.length > 0 ? `${count} more` : count === 1 ? "1 photo" : `${count} photos`);
  if (counts.forClock > 0)
    out.push(
      `${subject(counts.forClock)} ${counts.forClock === 1 ? "waits" : "wait"} for a camera's clock to be calibrated.`,
    );
  if (counts.forLog > 0)
    out.push(`${subject(counts.forLog)} ${counts.forLog === 1 ? "waits" : "wait"} for a phone's log.`);
  return out.join(" ");
}

export function waitingQuestionWords(counts: WaitingCounts): string {
  const first =
    counts.forName === 0
      ? null
      : counts.forName === 1
        ? "1 photo is not matched. It will wait until you give it a name or group."
        : `${counts.forName} photos are not matched. They will wait until you give them a name or group.`;
  return waitingSentences(counts, first);
}

export function waitingOutcomeWords(counts: WaitingCounts): string {
  const first =
    counts.forName === 0
      ? null
      : plural(counts.forName, "1 photo is waiting for a name.", "{count} photos are waiting for a name.");
  return waitingSentences(counts, first);
}

// ---- other sentences ----

export function groupPhotosCommitWords(count: number, provider: string): string {
  if (count === 0) return "";
  return count === 1
    ? `1 group photo gets no access code. ${provider} does not have access codes for groups.`
    : `${count} group photos get no access codes. ${provider} does not have access codes for groups.`;
}

export function commitReadFailedWords(device: string): string {
  return `This ${device} could not check what a commit would write.`;
}

export function commitManualWords(tool: string): string {
  return `Once the codes are written into the photos, upload manually (e.g. through ${tool}).`;
}

export function commitCallFailedWords(act: Act, device: string): CommitSaid {
  const text =
    act === "commit"
      ? `This ${device} could not finish writing the photos. Check them before writing again; the Diagnostics window has the detail.`
      : `This ${device} could not finish resetting the photos. The Diagnostics window has the detail.`;
  return { text, fault: true, details: [], rescan: false };
}

// ---- outcomes ----

function withStop(text: string): string {
  return text.endsWith(".") ? text : `${text}.`;
}

function both(text: string, fault: boolean, details: string[] = [], rescan = false): Records {
  return { spoken: { text, fault, details: [], rescan: false }, drawn: { text, fault, details, rescan } };
}

// A refusal's rescan offer: codes to be read again that a scan would read.
function refusalAsksRescan(refusal: CommitRefusal): boolean {
  return (
    refusal.refusal === "codes-not-read" &&
    refusal.codes.unresolved === 0 &&
    refusal.codes.notRead + refusal.codes.stale > 0
  );
}

export type OutcomeContext = {
  device: string;
  provider: string;
  naming: PhotoNaming;
  devices: DeviceNaming;
  time: (ms: number) => string;
  waiting: WaitingCounts;
};

export function commitOutcomeWords(outcome: CommitOutcome, c: OutcomeContext): Records {
  switch (outcome.outcome) {
    case "blocked": {
      const says = outcome.detail.blockers.map((b) =>
        commitBlockerWords(b, c.devices, c.naming, c.provider, "written"),
      );
      return both(["Nothing was written.", ...says].join(" "), true);
    }
    case "refused":
      return both(
        `Nothing was written. ${withStop(commitRefusalWords(outcome.detail, c.device, c.provider, c.naming))}`,
        true,
        [],
        refusalAsksRescan(outcome.detail),
      );
    case "written": {
      const d = outcome.detail;
      const says: string[] = [];
      says.push(
        d.written === 0
          ? "Nothing was written."
          : d.written === 1
            ? "1 photo now carries its access code."
            : `${d.written} photos now carry their access codes.`,
      );
      if (d.putBack > 0)
        says.push(
          d.putBack === 1
            ? "1 was reset because it is no longer assigned."
            : `${d.putBack} were reset because they are no longer assigned.`,
        );
      if (d.overCodeLimit) says.push(heldOutOutcomeWords(d.overCodeLimit));
      const changed = d.refused.some((r) => r.why.why === "changed-since");
      if (d.refused.length > 0)
        says.push(
          `${d.refused.length} could not be written.` +
            (changed ? " Some photos were likely modified outside Zev. Rescan before trying again." : ""),
        );
      if (d.codesAsOfMs !== null)
        says.push(
          `The access codes are the ones fetched at ${c.time(d.codesAsOfMs)}, because ${c.provider} could not be reached.`,
        );
      const fault = d.refused.length > 0;
      const details = d.refused.map((r) => frameRefusalWords(r, c.device, c.naming));
      const drawn = says.join(" ");
      const waiting = waitingOutcomeWords(c.waiting);
      return {
        spoken: { text: waiting ? `${drawn} ${waiting}` : drawn, fault, details: [], rescan: false },
        drawn: { text: drawn, fault, details, rescan: changed },
      };
    }
  }
}

export function restoreOutcomeWords(
  outcome: RestoreOutcome,
  device: string,
  provider: string,
  naming: PhotoNaming,
): Records {
  if (outcome.outcome === "refused")
    return both(`Nothing was reset. ${withStop(commitRefusalWords(outcome.detail, device, provider, naming))}`, true);
  const d = outcome.detail;
  const says = [
    d.restored === 0 ? "Nothing was reset." : d.restored === 1 ? "Reset 1 photo." : `Reset ${d.restored} photos.`,
  ];
  const changed = d.refused.some((r) => r.why.why === "changed-since");
  if (d.refused.length > 0)
    says.push(
      `${d.refused.length} could not be reset.` +
        (changed ? " Some photos were likely modified outside Zev. Rescan to accept their current state." : ""),
    );
  return both(
    says.join(" "),
    d.refused.length > 0,
    d.refused.map((r) => frameRefusalWords(r, device, naming)),
    changed,
  );
}

// The job's name in front of the spoken record; the drawn one is unchanged.
export function namedOutcome(job: string, records: Records): Records {
  if (job === "") return records;
  return { spoken: { ...records.spoken, text: `${job}. ${records.spoken.text}` }, drawn: records.drawn };
}
