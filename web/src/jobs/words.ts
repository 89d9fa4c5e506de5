// The sentences of a job's names on this machine: what a roster download and
// its camera logs came to, its steps, the holding line of a row, and what
// finishing, reopening and the job switcher say. Each table is keyed by the
// back end's wire word; a word with no row is a fault of the page, caught by
// the tests.

import { agoWords, finishAnswer, type Said } from "../words";
import type * as wire from "../ipc/bindings";

export type Mark = "fault" | "notice";
type Table<W extends string> = Readonly<Record<W, (device: string, provider: string) => Said>>;

const said = (text: string, mark: Mark): Said => ({ text, fault: mark === "fault" });

// ---- The roster download ----

export const rosterRefusals = [
  "could-not-reach",
  "would-not-accept-the-login",
  "nothing-here-mends-it",
  "nobody-on-the-job",
  "already-downloading",
  "could-not-be-kept",
  "could-not-put-the-job-back",
] as const satisfies readonly wire.RosterRefusal[];
export type RosterRefusal = wire.RosterRefusal;

export const rosterRefusalWords: Table<RosterRefusal> = Object.freeze({
  "could-not-reach": (_d: string, p: string) =>
    said(`Zev could not reach ${p} just now, so this job's names were not downloaded.`, "fault"),
  "would-not-accept-the-login": (_d: string, p: string) =>
    said(
      `${p} would not accept this login, so this job's names were not downloaded. Sign out and in again under Account.`,
      "fault",
    ),
  "nothing-here-mends-it": (d: string, p: string) =>
    said(
      `${p} answered this ${d} in a way Zev cannot use, so this job's names were not downloaded. Diagnostics has the info to send to the support team.`,
      "fault",
    ),
  "nobody-on-the-job": (_d: string, p: string) =>
    said(`Nobody is on this job yet. Add them in ${p} and download again.`, "notice"),
  "already-downloading": (d: string) =>
    said(`This ${d} is already downloading another job's names. Try again.`, "notice"),
  "could-not-be-kept": (d: string) =>
    said(
      `This ${d} could not keep this job's names, so none of them were downloaded. Diagnostics has the info to send to the support team.`,
      "fault",
    ),
  "could-not-put-the-job-back": (d: string) =>
    said(`This ${d} could not put this job back on the list, so nothing was downloaded. Try again.`, "fault"),
});

export const pullRefusals = [
  "worth-asking-again",
  "refused-outright",
  "the-app-must-be-updated",
  "could-not-be-stored",
] as const satisfies readonly wire.PullRefusal[];
export type PullRefusal = wire.PullRefusal;

export const pullReportWords: Table<PullRefusal> = Object.freeze({
  "worth-asking-again": () => said("The camera logs have not all arrived yet. Try again in a moment.", "notice"),
  "refused-outright": () =>
    said("The camera logs were refused. Diagnostics has the info to send to the support team.", "fault"),
  "the-app-must-be-updated": () =>
    said("This version of Zev is no longer accepted, so the camera logs stopped arriving. Update Zev.", "fault"),
  "could-not-be-stored": (d: string) =>
    said(
      `This ${d} could not store everything it fetched, so some of the camera logs are missing. Try again.`,
      "fault",
    ),
});

export const mailboxNotOpenedReasons = [
  "already-being-read",
  "could-not-be-read",
  "could-not-be-stored",
] as const satisfies readonly wire.MailboxNotOpened[];
export type MailboxNotOpened = wire.MailboxNotOpened;

export const mailboxNotOpenedWords: Table<MailboxNotOpened> = Object.freeze({
  "already-being-read": () => said("This job's camera logs are already being fetched.", "notice"),
  "could-not-be-read": (d: string) =>
    said(
      `This ${d} could not read what it had already stored for this job, so the camera logs were not fetched. Diagnostics has the info to send to the support team.`,
      "fault",
    ),
  "could-not-be-stored": (d: string) =>
    said(
      `This ${d} could not store what it fetched, so the camera logs were not fetched. Diagnostics has the info to send to the support team.`,
      "fault",
    ),
});

export const notAskedReasons = [
  "the-roster-would-not-open",
  "the-roster-is-no-longer-there",
  "the-roster-could-not-be-trusted",
  "the-roster-names-no-studio",
  "this-machine-has-no-key",
  "the-key-could-not-be-read",
  "the-credentials-would-not-go-in-a-header",
  "the-app-is-too-old",
] as const satisfies readonly wire.NotAsked[];
export type NotAsked = wire.NotAsked;

export const notAskedWords: Table<NotAsked> = Object.freeze({
  "the-roster-would-not-open": (d: string) =>
    said(
      `This ${d} could not read the job back, so the camera logs were not fetched. Diagnostics has the info to send to the support team.`,
      "fault",
    ),
  "the-roster-is-no-longer-there": () =>
    said("The job left the list while it was downloading, so the camera logs were not fetched.", "notice"),
  "the-roster-could-not-be-trusted": (d: string) =>
    said(
      `What this ${d} had stored for this job could not be trusted, so the camera logs were not fetched. Download the job again.`,
      "fault",
    ),
  "the-roster-names-no-studio": () =>
    said(
      "The camera logs were not fetched, because this login reaches more than one studio. Sign in with a login that reaches one.",
      "notice",
    ),
  "this-machine-has-no-key": (d: string) =>
    said(`This ${d} has nothing to sign with yet, so the camera logs were not fetched.`, "notice"),
  "the-key-could-not-be-read": (d: string) =>
    said(
      `This ${d} could not read what it signs with, so the camera logs were not fetched. Diagnostics has the info to send to the support team.`,
      "fault",
    ),
  "the-credentials-would-not-go-in-a-header": (d: string) =>
    said(
      `This ${d} could not sign its request for the camera logs, so they were not fetched. Diagnostics has the info to send to the support team.`,
      "fault",
    ),
  "the-app-is-too-old": (d: string) =>
    said(
      `What this ${d} stored for this job was written by a newer Zev, so the camera logs were not fetched. Update Zev.`,
      "fault",
    ),
});

export type Stopped = Extract<wire.Journals, { outcome: "not-asked" | "not-opened" }>;
// The back end does not write "read-then-stopped" today; the page still
// words it should a read that stopped part way come back.
export type Journals = wire.Journals | { outcome: "read-then-stopped"; detail: { stopped: Stopped } };

export type Downloaded = wire.Downloaded;

function from<W extends string>(table: Table<W>, word: W, device: string, provider: string): Said {
  return table[word](device, provider);
}

function stoppedWords(stopped: Stopped, device: string): Said {
  return stopped.outcome === "not-asked"
    ? from(notAskedWords, stopped.detail, device, "")
    : from(mailboxNotOpenedWords, stopped.detail, device, "");
}

export function journalWords(journals: Journals, device: string): Said | null {
  switch (journals.outcome) {
    case "read":
      return journals.detail.refusal === null ? null : from(pullReportWords, journals.detail.refusal, device, "");
    case "not-asked":
    case "not-opened":
      return stoppedWords(journals, device);
    case "read-then-stopped":
      return stoppedWords(journals.detail.stopped, device);
  }
}

export const codesNotFetchedWords =
  "Its access codes could not be fetched; they will be asked for again when its photos are written.";

export function noLongerMatchingWords(count: number): string {
  return count === 1
    ? "1 photo's access code no longer matches a name on this job."
    : `${count} photos' access codes no longer match a name on this job.`;
}

export function downloadWords(downloaded: Downloaded, device: string, provider: string): Said | null {
  switch (downloaded.outcome) {
    case "kept": {
      const { journals, codes, noLongerMatching } = downloaded.detail;
      const base = `This job's names are on this ${device}.`;
      const logs = journalWords(journals, device);
      const more: string[] = [];
      if (logs) more.push(logs.text);
      if (!codes) more.push(codesNotFetchedWords);
      if (noLongerMatching > 0) more.push(noLongerMatchingWords(noLongerMatching));
      return { text: more.length === 0 ? base : `${base} ${more.join(" ")}`, fault: logs?.fault ?? false };
    }
    case "somebody-elses-now":
      return null;
    case "refused":
      return from(rosterRefusalWords, downloaded.detail, device, provider);
  }
}

export function namedDownloadWords(jobName: string, words: Said): Said {
  return jobName === "" ? words : { text: `${jobName}. ${words.text}`, fault: words.fault };
}

export function downloadIsClean(downloaded: Downloaded, device: string): boolean {
  if (downloaded.outcome !== "kept") return false;
  const d = downloaded.detail;
  return journalWords(d.journals, device) === null && d.codes && d.noLongerMatching === 0;
}

export const downloadSteps = ["subjects", "codes", "journals"] as const satisfies readonly wire.DownloadStage[];
export type DownloadStep = wire.DownloadStage;

export function downloadStepWords(step: DownloadStep): string {
  return step === "journals" ? "Fetching camera logs…" : "Downloading…";
}

// ---- A job's holding ----

export const standings = [
  "absent",
  "closed-and-empty",
  "held",
  "held-and-closed",
  "unknown",
] as const satisfies readonly wire.Standing[];
export type Standing = wire.Standing;
export type CloseControl = wire.CloseControlDto;
export type RowOffer = wire.RowOffer;

// Whether two offers name the same act (and, for finishing, the same control).
export function sameOffer(a: RowOffer, b: RowOffer): boolean {
  if (a.act !== b.act) return false;
  return a.act !== "finish" || (b.act === "finish" && a.control === b.control);
}

export type JobHolding = wire.JobHolding;

export function holdingWords(
  holding: Pick<JobHolding, "state" | "pulledAtMs" | "closedAtMs" | "closedBy">,
  device: string,
  holdingsUnread: boolean,
  ago: (instantMs: number) => string,
): string | null {
  switch (holding.state) {
    case "absent":
    case "closed-and-empty":
      return null;
    case "held":
      return holding.pulledAtMs === null
        ? `On this ${device}`
        : `On this ${device} · pulled ${ago(holding.pulledAtMs)}`;
    case "held-and-closed":
      if (holding.closedBy === null || holding.closedAtMs === null) return `Names still on this ${device}`;
      return holding.closedBy === "done"
        ? `Finished ${ago(holding.closedAtMs)} · names still on this ${device}`
        : `Waiting to be discarded · names still on this ${device}`;
    case "unknown":
      return holdingsUnread ? null : `This ${device} could not read its names just now`;
  }
}

// The time wording the callers pass: the age against `now`.
export const agoAgainst = (nowMs: number) => (instantMs: number) => agoWords(instantMs, nowMs);

// ---- Finishing and reopening ----

export function finishQuestion(control: CloseControl, device: string): string {
  return control === "remove-from-device" ? `Discard this job from this ${device}?` : "Finished with this job?";
}

export function finishHint(device: string, tapsPulled: boolean): string {
  const taps = tapsPulled ? ` Taps pulled to this ${device} go with them.` : "";
  return `Its names come off this ${device}.${taps} What you did here stays on this ${device}.`;
}

export { finishAnswer };

export const finishedOutcomes = [
  "removed",
  "subjects-stay-for-now",
  "stale",
  "could-not-end-it",
  "ended-but-holding",
  "a-download-is-running",
  "a-scan-is-running",
  "an-upload-is-in-progress",
  "the-upload-record-will-not-read",
  "the-upload-left-work",
] as const satisfies readonly wire.Finished["outcome"][];
export type FinishedOutcome = Finished["outcome"];
export type Finished = wire.Finished;

export const stillUploadingWords = "This job is still uploading. Try again once it is done.";
export const uploadRecordUnreadWords =
  "This job's upload record could not be read. Diagnostics has the info to send to the support team.";

// Each outcome's sentence with the lead word ("Finished." or "Discarded."),
// or null where nothing is said.
export const finishedTable: Readonly<Record<FinishedOutcome, ((lead: string, device: string) => Said) | null>> =
  Object.freeze({
    removed: (lead: string, d: string) => said(`${lead} Its names are off this ${d}.`, "notice"),
    "subjects-stay-for-now": (lead: string, d: string) =>
      said(`${lead} Its names stay on this ${d} until the taps you made have uploaded.`, "notice"),
    stale: () => said("That job is unchanged. Try again.", "fault"),
    "could-not-end-it": () => said("That job is unchanged. Try again.", "fault"),
    "ended-but-holding": (_l: string, d: string) =>
      said(`Some of its names are still on this ${d}. Zev will try again.`, "fault"),
    "a-download-is-running": (_l: string, d: string) =>
      said(`This ${d} is downloading a job. It will take one at a time.`, "notice"),
    "a-scan-is-running": (_l: string, d: string) =>
      said(`This ${d} is scanning photos. Pause or cancel the scan before finishing a job.`, "notice"),
    "an-upload-is-in-progress": () => said(stillUploadingWords, "notice"),
    "the-upload-record-will-not-read": () => said(uploadRecordUnreadWords, "fault"),
    "the-upload-left-work": null,
  });

export function finishedWords(finished: Finished, closedBy: CloseControl, device: string): Said | null {
  const lead = closedBy === "remove-from-device" ? "Discarded." : "Finished.";
  const row = finishedTable[finished.outcome];
  return row === null ? null : row(lead, device);
}

export const reopenedReplies = ["put-back", "could-not"] as const satisfies readonly wire.Reopened[];
export type Reopened = wire.Reopened;

export const reopenedTable: Table<Reopened> = Object.freeze({
  "put-back": () => said("The job is back on the list as one you can shoot again.", "notice"),
  "could-not": (d: string) => said(`This ${d} could not put that job back.`, "fault"),
});

export function reopenedWords(reopened: Reopened, device: string): Said {
  return from(reopenedTable, reopened, device, "");
}

// ---- The job switcher ----

export const switcherLabels = Object.freeze({
  title: "Open a job",
  jump: "Jump to a job",
  move: "move",
  enter: "open, or download first",
  nothing: "No job matches what you typed.",
  keys: "Up and Down arrows move through the list. Return opens the job, or downloads it first.",
});

export function switcherCountWords(count: number, locales?: string | string[]): string {
  if (count === 0) return switcherLabels.nothing;
  if (count === 1) return "1 job";
  return `${new Intl.NumberFormat(locales, { useGrouping: true }).format(count)} jobs`;
}

export function switcherUnreadWords(device: string): Said {
  return said(
    `This ${device} could not read which jobs it holds just now, so none of them can be opened from here.`,
    "notice",
  );
}

export const jobWords = Object.freeze({
  downloadWords,
  namedDownloadWords,
  downloadIsClean,
  journalWords,
  pullReportWords,
  mailboxNotOpenedWords,
  notAskedWords,
  rosterRefusalWords,
  codesNotFetchedWords,
  noLongerMatchingWords,
  downloadStepWords,
  holdingWords,
  finishQuestion,
  finishHint,
  finishAnswer,
  finishedWords,
  reopenedWords,
  switcherLabels,
  switcherCountWords,
  switcherUnreadWords,
});
