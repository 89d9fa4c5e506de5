// The words of the Diagnostics sheet: every reading of the report worded
// here, from counts, instants, versions and states.

import { agoWords, durationWords, keychainWords, platformWords, type Said } from "../words";
import type { Photos, QueueShown, Remedy, Reread, Started, UploadRow, UploadsShown } from "../jobs/uploads";
import type * as wire from "../ipc/bindings";

// A row of the sheet: a label, a value, an optional detail, and spoken forms
// where the drawn ones read badly aloud.
export type Reading = { label: string; value: string; detail?: string; saidLabel?: string; saidValue?: string };

type Locales = string | string[] | undefined;

// Counts other than 1 are grouped the locale's way.
export function grouped(count: number, locales?: Locales): string {
  return new Intl.NumberFormat(locales).format(count);
}

// "1 job" or "{count} jobs", the count grouped.
function counted(count: number, one: string, many: string, locales?: Locales): string {
  return count === 1 ? `1 ${one}` : `${grouped(count, locales)} ${many}`;
}

// Digits and characters separated, so a reader says them one by one.
export function spelled(text: string): string {
  return [...text].join(" ");
}

// The menu that holds the update command on this platform.
export function updateMenu(): string {
  return platformWords().platform === "mac" ? "Zev" : "Help";
}

export type UpdateChecking = wire.UpdateChecking;

export function updateCheckingWords(checking: UpdateChecking): { value: string; detail: string } {
  // Where the build never checks, its menu item is dimmed: this is the reason.
  const dimmed = (why: string) => ({ value: "not checked", detail: `${why}; Check for Updates… is dimmed` });
  switch (checking.state) {
    case "checks":
      return {
        value: checking.endpoint,
        detail: `checked at launch, and from Check for Updates… in the ${updateMenu()} menu`,
      };
    case "dev-pinned":
      return dimmed("this build points at development services, and an update would move it to the production ones");
    case "debug-build":
      return dimmed("this is a debug build, which is never one somebody was handed");
    case "no-key":
      return dimmed("this build carries no key to verify a download against, so it was not made by the release script");
  }
}

export type Pass = wire.RetentionPass;
export type PassStatus = wire.PassStatus;

// What the launch's tidy-up of finished jobs did, and whether that is fine.
export function retentionWords(
  pass: PassStatus | null,
  device: string,
  locales?: Locales,
): { text: string; fine: boolean } {
  if (pass === null) return { text: "Still running.", fine: true };
  if (pass.state === "no-key")
    return {
      text: `No. This ${device} could not read the key its names are kept under, so nothing was checked.`,
      fine: false,
    };
  const p = pass.detail;
  if (p.couldNotBeRead)
    return { text: `No. This ${device} could not read what it is keeping, so nothing was checked.`, fine: false };
  if (p.peersCouldNotBeRead || p.scansCouldNotBeRead)
    return {
      text: `No. This ${device} could not read everything it is keeping, so not all of it was checked.`,
      fine: false,
    };
  const parts = [p.erased === 1 ? "1 job's names deleted" : `${grouped(p.erased, locales)} jobs' names deleted`];
  const more: [number, string, string][] = [
    [p.held, "job still holding its own", "jobs still holding their own"],
    [p.peersRemoved, "job's camera logs deleted", "jobs' camera logs deleted"],
    [p.peersHeld, "job's camera logs still here", "jobs' camera logs still here"],
    [p.scansRemoved, "job's previews deleted", "jobs' previews deleted"],
    [p.scansHeld, "job's previews still here", "jobs' previews still here"],
  ];
  for (const [count, one, many] of more) if (count > 0) parts.push(counted(count, one, many, locales));
  return { text: `Yes · ${parts.join(" · ")}.`, fine: p.held === 0 && p.peersHeld === 0 && p.scansHeld === 0 };
}

export type DirectoryReading = wire.DirectoryReading;

export function colleaguesWords(reading: DirectoryReading | null, locales?: Locales): string {
  if (reading === null) return "None yet. Other people's taps show as someone else";
  const names = counted(reading.people, "name", "names", locales);
  return reading.former > 0 ? `${names}, ${grouped(reading.former, locales)} no longer here` : names;
}

export function colleaguesDetail(reading: DirectoryReading | null, nowMs: number, locales?: Locales): string {
  if (reading === null) return "asked for whenever this app is opened";
  const until = new Intl.DateTimeFormat(locales, { dateStyle: "short" }).format(new Date(reading.expiresAtMs));
  return `read ${agoWords(reading.issuedAtMs, nowMs, locales)}, good until ${until}`;
}

export function pendingUsageWords(count: number, locales?: Locales): string {
  return count === 0 ? "None" : grouped(count, locales);
}

export type ScanCounts = wire.ScanCountsDto;

// One count: 1 in the singular, 0 as "no", others grouped.
function countOrNo(count: number, one: string, many: string, locales?: Locales): string {
  if (count === 0) return `no ${many}`;
  return counted(count, one, many, locales);
}

export function scanCountsReading(scan: ScanCounts, locales?: Locales): Reading {
  const parts = [
    countOrNo(scan.photos, "photo", "photos", locales),
    scan.unreadable === 0 ? "none unreadable" : `${grouped(scan.unreadable, locales)} unreadable`,
    countOrNo(scan.skippedBackups, "_original backup skipped", "_original backups skipped", locales),
    countOrNo(scan.skippedOther, "other file skipped", "other files skipped", locales),
    countOrNo(scan.unreadableDirs, "folder that could not be listed", "folders that could not be listed", locales),
    countOrNo(scan.tilesFromFullDecode, "tile read from the whole file", "tiles read from the whole file", locales),
  ];
  if (scan.reviewMs !== null) parts.push(`looked over for ${durationWords(scan.reviewMs)} before the first commit`);
  return { label: `Job ${scan.job}`, value: parts.join(" · "), saidLabel: `Job ${spelled(String(scan.job))}` };
}

export type KeyStatus = wire.DeviceKeyStatus | wire.RosterKeyStatus;

export type Diagnostics = wire.Diagnostics;

// The closing reading: whether this machine can sign in and keep names.
export function keyStanding(report: Diagnostics, device: string): Said {
  const keychain = platformWords().keychain;
  if (report.deviceKey.state === "refused")
    return { text: `This ${device} cannot sign in. ${keychainWords(report.deviceKey.message, device)}`, fault: true };
  switch (report.rosterKey.state) {
    case "created":
      return { text: `Roster key: created this launch and filed in the ${keychain}.`, fault: false };
    case "refused":
      return {
        text: `Zev cannot store this job's names. ${keychainWords(report.rosterKey.message, device)}`,
        fault: true,
      };
    default:
      return { text: `Roster key: already in the ${keychain}, left untouched.`, fault: false };
  }
}

// "Signs as": the public key, not set up yet, or none with the refusal.
export function signsAsReading(key: KeyStatus, device: string): Reading {
  if (key.state === "filed") return { label: "Signs as", value: key.message };
  if (key.state === "refused") return { label: "Signs as", value: "none", detail: keychainWords(key.message, device) };
  return { label: "Signs as", value: "not set up yet" };
}

// ---- Other cameras ----

type Why = wire.WhyNotOpened;
export type PeersReadout = wire.PeersReadout;
export type PeersState = { state: "pending" } | { state: "refused" } | { state: "read"; readout: PeersReadout };

export const peersLabels = Object.freeze({
  heading: "Reading other cameras",
  refresh: "Refresh",
  refreshing: "Refreshing…",
  lastPass: "From the last download",
});

export function peersFootnote(device: string): string {
  return (
    `What this ${device} has pulled back from the other cameras on the same jobs. A stopped file is one this ${device} ` +
    "set aside because a batch did not fit what it already held; a waiting one is short a batch that has not been " +
    "handed over yet. Neither loses a record, and neither says anything on its own: a file that has stopped growing " +
    "looks exactly like a camera that has stopped shooting."
  );
}

export function peersHeldReadings(peers: PeersState, locales?: Locales): Reading[] {
  const files = "Files from other cameras";
  if (peers.state === "pending") return [{ label: files, value: "Still reading." }];
  if (peers.state === "refused") return [{ label: files, value: "Could not be asked for" }];
  const held = peers.readout.held;
  if (held.state === "could-not-be-read") return [{ label: files, value: "Could not be read" }];
  // With no device key this machine reads no other camera's files.
  if (held.state === "this-machine-has-no-key") return [{ label: files, value: "None yet" }];
  const d = held.detail;
  const or = (n: number, none: string) => (n === 0 ? none : grouped(n, locales));
  return [
    { label: "Jobs held", value: or(d.jobs, "None") },
    { label: files, value: or(d.peers, "None yet") },
    { label: "Files stopped", value: or(d.frozen, "None") },
    { label: "Saved progress", value: d.stateWasLost ? "Partly unreadable" : "Whole" },
  ];
}

const unopenedReasons: Record<string, (device: string) => string> = {
  "not-opened:already-being-read": () => "This job's files were already being fetched",
  "not-opened:could-not-be-read": (d) => `This ${d} could not read what it had already stored for this job`,
  "not-opened:could-not-be-stored": (d) => `This ${d} could not store what it fetched`,
  "not-asked:the-roster-would-not-open": () => "This job's names could not be read back",
  "not-asked:the-roster-is-no-longer-there": () => "The job left the list while it was downloading",
  "not-asked:the-roster-could-not-be-trusted": () => "What was stored for this job could not be trusted",
  "not-asked:the-roster-names-no-studio": () => "This job's names name no studio to address its mailbox with",
  "not-asked:the-key-could-not-be-read": (d) => `This ${d} could not read what it signs with`,
};

// The words of every reason a mailbox would not open, for the tables' tests.
export const unopenedWhys = Object.freeze(Object.keys(unopenedReasons));

export function unopenedReason(why: Why, device: string): string {
  const reason = unopenedReasons[`${why.outcome}:${why.detail}`];
  return reason ? reason(device) : `This job's mailbox would not open (${why.detail})`;
}

function unopenableReading(u: PeersReadout["unopenable"], nowMs: number, device: string, locales?: Locales): Reading {
  const label = "Mailbox that would not open";
  if (u.state === "would-not-open") {
    const reason = unopenedReason(u.detail.why, device);
    const ago = agoWords(u.detail.observedAtMs, nowMs, locales);
    return {
      label,
      value: `${reason} · job ${u.detail.job} · ${ago}`,
      saidValue: `${reason} · job ${spelled(String(u.detail.job))} · ${ago}`,
    };
  }
  return {
    label,
    value: u.state === "every-one-opened" ? "None since Zev started" : "No mailbox opened since Zev started",
  };
}

export function peersLastPassReadings(
  readout: PeersReadout,
  nowMs: number,
  device: string,
  locales?: Locales,
): Reading[] {
  const notSince = "No mailbox opened since Zev started";
  const unopenable = unopenableReading(readout.unopenable, nowMs, device, locales);
  const last = readout.lastPass;
  if (last === null)
    return [
      { label: "Waiting on a batch", value: "None" },
      unopenable,
      { label: "Resumed", value: notSince },
      { label: "Page ceiling", value: notSince },
      { label: "Oldest reading", value: "Not since Zev started" },
    ];
  const stranded: Reading[] =
    last.stranded.length === 0
      ? [{ label: "Waiting on a batch", value: "None" }]
      : last.stranded.map((s) => ({
          label: `Job ${s.job}, waiting for batch ${s.batchIndex}`,
          value: s.deviceId,
          saidLabel: `Job ${spelled(String(s.job))}, waiting for batch ${spelled(String(s.batchIndex))}`,
          saidValue: spelled(s.deviceId),
        }));
  return [
    ...stranded,
    unopenable,
    { label: "Resumed", value: last.resumedWhole ? "Where it left off" : "Started over, reading everything again" },
    {
      label: "Page ceiling",
      value: last.endedAtThePageCeiling ? "Reached, with a mailbox still answering" : "Not reached",
    },
    { label: "Oldest reading", value: agoWords(last.observedAtMs, nowMs, locales) },
  ];
}

export function peersRefreshedWords(peers: PeersState, device: string, locales?: Locales): Said {
  if (peers.state === "pending") return { text: "Reading.", fault: false };
  if (peers.state === "refused") return { text: `This ${device} could not be asked. Try again.`, fault: false };
  const held = peers.readout.held;
  if (held.state === "could-not-be-read")
    return { text: `Read again. What this ${device} holds could not be read.`, fault: false };
  if (held.state === "this-machine-has-no-key")
    return { text: "Read again. No files from other cameras, none stopped.", fault: false };
  const { peers: files, frozen } = held.detail;
  const many = files === 0 ? "No" : grouped(files, locales);
  const stopped = frozen === 0 ? "none" : grouped(frozen, locales);
  return { text: `Read again. ${many} files from other cameras, ${stopped} stopped.`, fault: false };
}

// ---------------------------------------------------------------- uploads

export const uploadsLabels = Object.freeze({
  heading: "Uploading",
  queue: "Queue",
  elsewhere: "Another login's queue",
  setAside: "Set Aside",
});

export function noUploadWords(device: string): string {
  return `No upload on this ${device} yet`;
}

export function uploadsQueueWords(queue: QueueShown): string {
  switch (queue.state) {
    case "idle":
      return "nothing uploading";
    case "running":
      return `uploading job ${queue.job}`;
    case "paused": {
      const pause = queue.pause;
      switch (pause.pause) {
        case "signed-out":
          return "paused, signed out";
        case "renewing":
          return "paused, renewing the login";
        case "installing":
          return "paused, installing an update";
        case "asked-to-wait":
          return `paused, asked to wait ${pause.seconds} s`;
        case "not-listed":
          return "paused, its jobs are not in the job list yet";
      }
      break;
    }
    case "stopped": {
      const stop = queue.stop;
      switch (stop.stop) {
        case "login-refused":
          return "stopped, the login was refused";
        case "unreachable":
          return "stopped, nothing answered";
        case "not-kept":
          return `stopped, the queue could not be kept: ${stop.why}`;
      }
    }
  }
  return "";
}

// Another login's queue, when any of its jobs waits.
export function uploadsElsewhereWords(elsewhere: UploadsShown["elsewhere"], locales?: Locales): string | null {
  if (elsewhere === null || elsewhere.jobs === 0) return null;
  const whose = elsewhere.login ?? "another login";
  return elsewhere.jobs === 1
    ? `1 job waiting for ${whose}`
    : `${grouped(elsewhere.jobs, locales)} jobs waiting for ${whose}`;
}

export function startedRows(started: Started | null): Reading[] {
  if (started === null) return [];
  const rows: Reading[] = [
    { label: "Last upload's start", value: `job ${started.job}, ${durationWords(started.totalMs)} to the first photo` },
  ];
  if (started.pressMs !== null) rows.push({ label: "Confirming the upload", value: durationWords(started.pressMs) });
  rows.push(
    { label: "Before starting", value: durationWords(started.beforeMs) },
    { label: "Making albums", value: durationWords(started.makingMs) },
    { label: "Listing albums", value: durationWords(started.listingMs) },
  );
  return rows;
}

export const rereadHows: Readonly<Record<wire.Rereading, string>> = Object.freeze({
  refreshed: "beside the uploads, nothing new",
  "ours-changed": "beside the uploads, a photo this upload sent had changed",
  "others-changed": "beside the uploads, another photo there had changed",
  disagreed: "beside the uploads, its two reads disagreed",
  faulted: "beside the uploads, a read did not answer",
  waited: "with its photos waiting, then they went on",
  unsettled: "with its photos waiting for the next round",
});

export function rereadRows(rereads: Reread[]): Reading[] {
  return rereads.map((r) => ({
    label: `Album ${r.album} read again`,
    value: `job ${r.job}, ${durationWords(r.atMs)} in, ${rereadHows[r.how] ?? r.how}`,
  }));
}

// The remedy's word as it is; free space with its byte counts as plain numbers.
function remedyWord(remedy: Remedy): string {
  return remedy.remedy === "free-space" ? `needs ${remedy.needed} bytes, ${remedy.free} free` : remedy.remedy;
}

export function uploadRowReading(row: UploadRow): Reading {
  const s = row.standing;
  const label = `Job ${row.job}`;
  const saidLabel = `Job ${spelled(String(row.job))}`;
  const uploaded = (p: Photos) =>
    p.confirmed === null ? `${p.uploaded} uploaded` : `${p.uploaded} of ${p.confirmed} uploaded`;
  let value: string;
  switch (s.standing) {
    case "waiting":
      value = s.place === 0 ? "waiting, next" : `waiting, ${s.place} ahead`;
      break;
    case "uploading":
      value = `uploading, ${s.finished} of ${s.photos} done, ${s.flying.length} going, ${s.failed.length} failed`;
      break;
    case "ended":
      value =
        `ended, ${uploaded(s.photos)} · ${s.toFix.length} to fix · ${s.notUploaded.length} not uploaded · ` +
        `${s.unconfirmed.length} unconfirmed`;
      break;
    case "stopped":
      value = `stopped, ${uploaded(s.photos)} · ${remedyWord(s.remedy)} · ${s.cause.cause}`;
      break;
    case "discarded":
      value = `stopped by the photographer, ${uploaded(s.photos)} · ${s.toFix.length} to fix · ${s.failed.length} not uploaded`;
      break;
    case "interrupted":
      value = `off the queue and not finished, ${uploaded(s.photos)}`;
      break;
    case "unreadable":
      value = "the upload record will not read";
      break;
  }
  return { label, value, saidLabel };
}

export type SetAsideOutcome = wire.SetAsideOutcome;
export type SetAside = wire.SetAside;

export function setAsideWords(reply: SetAside): Said {
  switch (reply.outcome) {
    case "set-aside":
      return { text: "The upload record was set aside, and the job can be finished.", fault: false };
    case "nothing-to-set-aside":
      return { text: "The upload record reads, so there was nothing to set aside.", fault: false };
    case "a-scan-is-running":
      return { text: "A scan is running for that job. Try again when it is done.", fault: true };
    case "no-login":
      return { text: "Nobody is signed in.", fault: true };
    case "could-not":
      return { text: `The upload record could not be set aside: ${reply.why ?? ""}`, fault: true };
  }
}
