// The page's word module. The back end never sends a sentence: it answers
// values, counts and kebab-case words, and every sentence is made here from
// them. Three kinds of word come from the back end all the same because they
// differ by machine and build: the device noun, the provider name and the
// platform words. Every operation is a plain function of what it words;
// only the platform words are read from page-wide state.
//
// The operations are also gathered in `words`, one frozen object keyed by
// their names, so a module loaded on demand can take one by name.

import type * as wire from "./ipc/bindings";

export type Said = { text: string; fault: boolean };

export type Platform = "mac" | "windows" | "linux";

// The names of the operating system's own parts, as `platform_nouns` answers
// them. "linux" draws the Windows keys and chrome with Linux words.
// Its platform word is read as one of the three.
export type PlatformWords = Omit<wire.PlatformNouns, "platform"> & { platform: Platform };

export type HourCycle = wire.HourCycle;

// A locale argument: undefined is the user's own.
type Locales = string | string[] | undefined;

const NBSP = "\u00a0";
const MINUS = "\u2212";

export const wordsNotWhole = "the platform's words were not handed over whole";
export const wordsNotRead = "a sentence named the operating system before its words were read";

// ---------------------------------------------------------------- platform words

let stored: PlatformWords | undefined;

// The value as platform words, or the refusal thrown: every text and boolean
// must be there with its own type; extra keys are ignored.
export function checkedPlatformWords(value: unknown): PlatformWords {
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error(wordsNotWhole);
  // An object read from JSON: its keys are looked up one by one below.
  const v = value as Record<string, unknown>;
  if (v.platform !== "mac" && v.platform !== "windows" && v.platform !== "linux") throw new Error(wordsNotWhole);
  const text = (key: keyof PlatformWords) => {
    const x = v[key];
    if (typeof x !== "string") throw new Error(wordsNotWhole);
    return x;
  };
  const flag = (key: keyof PlatformWords) => {
    const x = v[key];
    if (typeof x !== "boolean") throw new Error(wordsNotWhole);
    return x;
  };
  return {
    platform: v.platform,
    fileManager: text("fileManager"),
    dock: text("dock"),
    keychain: text("keychain"),
    keychainCanBeUnlocked: flag("keychainCanBeUnlocked"),
    keychainMayAsk: flag("keychainMayAsk"),
    appDataFolder: text("appDataFolder"),
    pathSeparators: text("pathSeparators"),
    appIconCanChange: flag("appIconCanChange"),
  };
}

// Checks and stores the words page-wide and marks the document's platform.
export function storePlatformWords(value: unknown): PlatformWords {
  stored = checkedPlatformWords(value);
  if (typeof document !== "undefined") document.documentElement.dataset.platform = stored.platform;
  return stored;
}

// The practice window's words arrive as JSON text in its address.
export function storePlatformWordsFromText(text: string | null | undefined): PlatformWords {
  if (text === null || text === undefined) throw new Error(wordsNotWhole);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(wordsNotWhole);
  }
  return storePlatformWords(parsed);
}

export function platformWords(): PlatformWords {
  if (!stored) throw new Error(wordsNotRead);
  return stored;
}

// For tests: forget the stored words.
export function forgetPlatformWords(): void {
  stored = undefined;
}

// Loads a window's words: asks for both at once, stores the platform words
// and answers the device noun. Either call or the check failing rejects.
export async function loadWords(
  deviceNoun: () => Promise<string>,
  platformNouns: () => Promise<unknown>,
): Promise<string> {
  const [noun, nouns] = await Promise.all([deviceNoun(), platformNouns()]);
  if (typeof noun !== "string") throw new Error(wordsNotWhole);
  storePlatformWords(nouns);
  return noun;
}

// ---------------------------------------------------------------- counts and lists

// `count` with the singular form for exactly 1 and the plural otherwise.
export function countWords(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

// The locale's long conjunction list: Ana, Ben, and Cleo.
export function peopleWords(names: readonly string[], locales?: Locales): string {
  return new Intl.ListFormat(locales, { style: "long", type: "conjunction" }).format(names);
}

// Up to three as the locale list; more give the first two and "{n} more".
export function filesWords(names: readonly string[], locales?: Locales): string {
  if (names.length <= 3) return peopleWords(names, locales);
  return peopleWords([names[0], names[1], `${names.length - 2} more`], locales);
}

// Albums, whatever the locale: "a and b"; "a, b, and c".
export function albumListWords(names: readonly string[]): string {
  if (names.length <= 2) return names.join(" and ");
  return `${names.slice(0, -1).join(", ")}, and ${names[names.length - 1]}`;
}

// Photo names: four or more give the count and the plural noun; otherwise
// "a", "a and b", "a, b and c".
export function photoNamesWords(names: readonly string[], pluralNoun: string): string {
  if (names.length >= 4) return `${names.length} ${pluralNoun}`;
  if (names.length <= 2) return names.join(" and ");
  return `${names[0]}, ${names[1]} and ${names[2]}`;
}

// ---------------------------------------------------------------- times and days

const DAY_S = 86_400;
const HOUR_S = 3_600;
const MINUTE_S = 60;

// "just now" under a minute; otherwise whole days, hours or minutes ago.
export function agoWords(instantMs: number, nowMs: number, locales?: Locales): string {
  const s = Math.round((nowMs - instantMs) / 1000);
  if (s < MINUTE_S) return "just now";
  const format = new Intl.RelativeTimeFormat(locales, { numeric: "always" });
  if (s >= DAY_S) return format.format(-Math.floor(s / DAY_S), "day");
  if (s >= HOUR_S) return format.format(-Math.floor(s / HOUR_S), "hour");
  return format.format(-Math.floor(s / MINUTE_S), "minute");
}

function localMidnight(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// "today" (or later), "yesterday", or the short month and day.
export function finishedWhenWords(instantMs: number, nowMs: number, locales?: Locales): string {
  const day = localMidnight(instantMs);
  const today = localMidnight(nowMs);
  if (day >= today) return "today";
  const now = new Date(nowMs);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1).getTime();
  if (day >= yesterday) return "yesterday";
  return new Intl.DateTimeFormat(locales, { month: "short", day: "numeric" }).format(new Date(instantMs));
}

// How long ago for today's uploads; the day word for older ones.
export function uploadedWhenWords(instantMs: number, nowMs: number, locales?: Locales): string {
  const day = finishedWhenWords(instantMs, nowMs, locales);
  return day === "today" ? agoWords(instantMs, nowMs, locales) : day;
}

export type ClockFormats = {
  clock: Intl.DateTimeFormat;
  day: Intl.DateTimeFormat;
  scanClock: Intl.DateTimeFormat;
  scanDay: Intl.DateTimeFormat;
};

// The four formats of a screen that shows times. The hour cycle corrects
// only the hour; language and region stay the locale's. The scan formats
// show instants carried in the camera's wall time as UTC.
export function clockFormats(cycle: HourCycle, locales?: Locales): ClockFormats {
  const hour: Intl.DateTimeFormatOptions =
    cycle === "twenty-four-hour" ? { hourCycle: "h23" } : cycle === "twelve-hour" ? { hourCycle: "h12" } : {};
  return {
    clock: new Intl.DateTimeFormat(locales, { timeStyle: "medium", ...hour }),
    day: new Intl.DateTimeFormat(locales, { dateStyle: "medium" }),
    scanClock: new Intl.DateTimeFormat(locales, { timeStyle: "medium", timeZone: "UTC", ...hour }),
    scanDay: new Intl.DateTimeFormat(locales, { dateStyle: "medium", timeZone: "UTC" }),
  };
}

// ---------------------------------------------------------------- durations

// Whole tenths of a second, halves away from zero.
function tenths(ms: number): number {
  return Math.sign(ms) * Math.round(Math.abs(ms) / 100);
}

function tenthsText(t: number): string {
  return t % 10 === 0 ? String(t / 10) : (t / 10).toFixed(1);
}

// "0.0 s", "+1.5 s", "−0.3 s".
export function signedSecondsWords(ms: number): string {
  const t = tenths(ms);
  if (t === 0) return `0.0${NBSP}s`;
  return `${t < 0 ? MINUS : "+"}${(Math.abs(t) / 10).toFixed(1)}${NBSP}s`;
}

function split(ms: number): { minutes: number; restTenths: number } {
  const t = Math.abs(tenths(ms));
  return { minutes: Math.floor(t / 600), restTenths: t % 600 };
}

// "3 s", "15.4 s", "1 min 15.4 s", "2 min 0 s"; never signed.
export function durationWords(ms: number): string {
  const { minutes, restTenths } = split(ms);
  const rest = `${tenthsText(restTenths)}${NBSP}s`;
  return minutes > 0 ? `${minutes}${NBSP}min ${rest}` : rest;
}

// The same, in words for a screen reader: "1 minute 15.4 seconds".
export function durationSpoken(ms: number): string {
  const { minutes, restTenths } = split(ms);
  const rest = `${restTenths / 10} ${restTenths === 10 ? "second" : "seconds"}`;
  return minutes > 0 ? `${minutes} ${minutes === 1 ? "minute" : "minutes"} ${rest}` : rest;
}

// Less than 50 ms either way rounds to nothing.
export function isNoDuration(ms: number): boolean {
  return tenths(ms) === 0;
}

// Time spent reviewing: "40 s", "12 min", "1 h", "1 h 30 min".
export function reviewWords(ms: number): string {
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds}${NBSP}s`;
  const minutes = Math.round(ms / 60_000);
  if (minutes < 60) return `${minutes}${NBSP}min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours}${NBSP}h` : `${hours}${NBSP}h ${rest}${NBSP}min`;
}

// ---------------------------------------------------------------- sizes and shares

// Decimal gigabytes to a tenth: "2 GB", "1.2 GB", "0 GB".
export function gigabytesWords(bytes: number): string {
  return `${tenthsText(Math.round(bytes / 1e8))}${NBSP}GB`;
}

// A job's size: gigabytes from 95 MB on (which reads 0.1 GB), else whole
// megabytes, at least 1.
export function jobSizeWords(bytes: number): string {
  if (bytes >= 95_000_000) return gigabytesWords(bytes);
  return `${Math.max(1, Math.round(bytes / 1e6))}${NBSP}MB`;
}

// Decimal megabytes with one decimal: "12.3 MB".
export function megabytesWords(bytes: number): string {
  return `${(bytes / 1e6).toFixed(1)}${NBSP}MB`;
}

// Whole percent rounded half up, held at 99 until every photo is done.
export function uploadPercent(done: number, total: number): number {
  if (total === 0) return 0;
  const percent = Math.floor((done * 100 + Math.floor(total / 2)) / total);
  return done < total ? Math.min(percent, 99) : percent;
}

// A job number or device id as a screen reader should say it: "1 2 3 4".
export function spokenDigits(text: string | number): string {
  return Array.from(String(text)).join(" ");
}

// ---------------------------------------------------------------- paths

function separators(given?: string): string {
  return given ?? platformWords().pathSeparators;
}

// The text after the last separator, or the whole text.
export function lastPathPart(path: string, seps?: string): string {
  const s = separators(seps);
  for (let i = path.length - 1; i >= 0; i--) {
    if (s.includes(path[i])) return path.slice(i + 1);
  }
  return path;
}

// The last part once trailing separators are gone: "Card/Export/" is "Export".
export function folderName(path: string, seps?: string): string {
  const s = separators(seps);
  let end = path.length;
  while (end > 0 && s.includes(path[end - 1])) end--;
  return lastPathPart(path.slice(0, end), s);
}

// A path as shown: where the backslash separates, an extended-length
// prefix is taken off ("\\?\UNC\host\share" shows "\\host\share",
// "\\?\C:\x" shows "C:\x"); every other path is unchanged.
export function displayPath(path: string, seps?: string): string {
  if (!separators(seps).includes("\\")) return path;
  if (path.startsWith("\\\\?\\UNC\\")) return `\\\\${path.slice(8)}`;
  if (/^\\\\\?\\[A-Za-z]:/.test(path)) return path.slice(4);
  return path;
}

// The path cut after each separator, each segment keeping its separator.
export function pathSegments(path: string, seps?: string): string[] {
  const s = separators(seps);
  const out: string[] = [];
  let start = 0;
  for (let i = 0; i < path.length; i++) {
    if (s.includes(path[i])) {
      out.push(path.slice(start, i + 1));
      start = i + 1;
    }
  }
  if (start < path.length) out.push(path.slice(start));
  return out;
}

// Curved quotation marks around a folder's name.
export function quotedFolder(name: string): string {
  return `\u201c${name}\u201d`;
}

// ---------------------------------------------------------------- modifier keys

type Modifiers = { metaKey: boolean; ctrlKey: boolean; altKey: boolean };

// Whether this platform draws the Mac's keys; Windows and Linux draw Ctrl.
function drawsMacKeys(platform: Platform): boolean {
  return platform === "mac";
}

export function commandHeld(e: Modifiers, platform: Platform = platformWords().platform): boolean {
  return drawsMacKeys(platform) ? e.metaKey : e.ctrlKey;
}

// The command modifier alone: no Option/Alt, and not the other of Command and Control.
export function plainCommand(e: Modifiers, platform: Platform = platformWords().platform): boolean {
  if (!commandHeld(e, platform) || e.altKey) return false;
  return drawsMacKeys(platform) ? !e.ctrlKey : !e.metaKey;
}

// A secondary click made as a click with Control held: the Mac's alone.
export function secondaryClick(
  e: Modifiers & { button: number },
  platform: Platform = platformWords().platform,
): boolean {
  return drawsMacKeys(platform) && e.button === 0 && e.ctrlKey;
}

export function commandOrControl(e: Modifiers, platform: Platform = platformWords().platform): boolean {
  return drawsMacKeys(platform) ? e.metaKey || e.ctrlKey : e.ctrlKey;
}

// The name of the command modifier as a key cap: "⌘" or "Ctrl".
export function commandKeyName(platform: Platform = platformWords().platform): string {
  return drawsMacKeys(platform) ? "\u2318" : "Ctrl";
}

// ---------------------------------------------------------------- shared sentences

export const couldNotStartWords =
  "Zev could not start up properly. Quitting and opening it again is worth trying first.";

export const confirmLabels = Object.freeze({ cancel: "Cancel" });
export const messageLabels = Object.freeze({ dismiss: "Dismiss" });

export function practiceCouldNotOpenWords(device: string): string {
  return `Practice could not be opened on this ${device}. Your real jobs are not affected.`;
}

export const practiceCouldNotOpenLabels = Object.freeze({
  tryAgain: "Try Again",
  elsewhere: "Or close this window: your jobs are in the main window, as you left them.",
});

// ---- Sign-in, keychain and account ----

export type KeychainRefusal = wire.KeychainRefusal;
export type ProviderRefusal = wire.ProviderRefusal;
export type AccountsFault = wire.AccountsFault;
// The back end's faults, and two more the page words (an assistant's login,
// a request that could not be prepared) that it does not send yet.
export type SignInFault =
  | wire.SignInFault
  | { fault: "assistant" }
  | { fault: "could-not-prepare"; detail: KeychainRefusal };
export type SessionStanding = wire.SessionStanding;

// Where a copy of Zev can be installed again from.
export const downloadSite = "zev.app";

export function keychainWords(refusal: KeychainRefusal, device: string): string {
  const keychain = platformWords().keychain;
  switch (refusal.fault) {
    case "refused": {
      const unlock = platformWords().keychainCanBeUnlocked ? `, or unlocking its ${keychain},` : "";
      return `The ${keychain} would not answer (error ${refusal.detail.status}). Signing in to this ${device} again${unlock} is usually what clears it.`;
    }
    case "wrong-size":
      return `Something else has written over what Zev keeps here: ${refusal.detail.filed} bytes where ${refusal.detail.expected} were expected. Zev has left it alone, since replacing it would make everything already stored under it unreadable.`;
    case "unreadable":
      return `Something is stored here and Zev cannot read it back (error ${refusal.detail.status}).`;
    case "no-entropy":
      return `This ${device} would not supply the randomness a new key is made from.`;
    case "not-a-key":
      return `What is stored here is not a key this ${device} can sign with.`;
    case "did-not-finish":
      return `The ${keychain} did not answer, so whether that took effect is not known.`;
    case "unentitled":
      return `This copy of Zev cannot use the ${keychain}. Install Zev again from ${downloadSite}.`;
    case "not-moved": {
      const status = typeof refusal.detail.status === "number" ? ` (error ${refusal.detail.status})` : "";
      return `Zev could not finish moving what it keeps in the ${keychain}${status}. Nothing was lost. Quit Zev and open it again.`;
    }
    default:
      // On Linux the keys live in the desktop's Secret Service keyring: this
      // is what is said when none answers.
      if (platformWords().platform === "linux")
        return `No ${keychain} is running and unlocked on this ${device}, so Zev has nowhere to keep its keys. Sign in to your desktop with its keyring unlocked (GNOME Keyring or KWallet), then open Zev again.`;
      return "Zev stores its keys on macOS and Windows only in this version.";
  }
}

export function providerWords(refusal: Pick<ProviderRefusal, "code">, provider: string): string {
  switch (refusal.code) {
    case "credentials-refused":
      return "That username or password was not accepted.";
    case "client-refused":
    case "provider-unavailable":
    case "provider-untrusted":
      return `${provider} is not accepting sign-ins from Zev right now. Try again later.`;
    case "never-sent":
    case "no-reply":
      return `Could not reach ${provider}. Check the connection and try again.`;
    case "unreadable":
    case "unrecognized":
      return "This app is too old to connect. Update it and try again.";
    default:
      return `${provider} is having some issues. Try again later.`;
  }
}

export function accountsWords(fault: AccountsFault, device: string): string {
  if (fault.fault === "refused") {
    return `This ${device} could not read the logins it keeps. ${keychainWords(fault.detail, device)}`;
  }
  return `Something is stored where this ${device} keeps its logins and Zev cannot read it. Signing in would write over it, so nothing was changed.`;
}

export function signInWords(fault: SignInFault, device: string, provider: string): Said {
  const f = (text: string): Said => ({ text, fault: true });
  const keychain = (refusal: KeychainRefusal) => keychainWords(refusal, device);
  switch (fault.fault) {
    case "refused":
      return f(providerWords(fault.detail, provider));
    case "no-studio":
      return f("That login works, but it does not reach a studio yet. Ask whoever administers the account.");
    case "assistant":
      return f(
        `You are an Assistant in this studio, and Assistants use Zev on a phone or tablet. Ask the studio owner if you need to work on this ${device}.`,
      );
    case "could-not-prepare":
      return f(`This ${device} could not prepare the request, so nothing was sent. ${keychain(fault.detail)}`);
    case "accounts":
      return f(accountsWords(fault.detail, device));
    case "not-kept":
      return f(
        `That login was accepted and this ${device} could not store it, so it is not signed in. ${keychain(fault.detail)}`,
      );
    case "renewing-elsewhere":
      return {
        text: `Zev is open twice on this ${device}, and the other one is renewing this sign-in. Close one of them, then try again.`,
        fault: false,
      };
    case "not-released":
      return f(
        `This ${device} would not let go of that login, so it is still signed in here. ${keychain(fault.detail)}`,
      );
    default:
      return f(`Type the ${provider} login you use on the web.`);
  }
}

export function sessionStanding(standing: SessionStanding, device: string, provider: string): Said | null {
  if (standing.said === "ended")
    return { text: `Your ${provider} sign-in has run out. Sign in to keep working.`, fault: false };
  if (standing.said === "failed" && standing.detail) return signInWords(standing.detail, device, provider);
  return null;
}

export function jobsWords(refusal: string, device: string, provider: string): Said {
  switch (refusal) {
    case "could-not-reach":
      return { text: `Zev could not reach ${provider} just now, so this list may be out of date.`, fault: true };
    case "would-not-accept-the-login":
      return {
        text: `${provider} would not accept this login, so this list may be out of date. Sign out and in again under Account.`,
        fault: true,
      };
    default:
      return {
        text: `${provider} answered this ${device} in a way Zev cannot use, so this list may be out of date. Diagnostics has the info to send to the support team.`,
        fault: true,
      };
  }
}

export const uploadsPausedUntilSignIn = "Uploads are paused until you sign in.";

// The door of a build made without the platform's client pair.
export function signInUnbuiltWords(provider: string): string {
  return `This copy of Zev cannot sign in: it was built without the key ${provider} asks every app to sign in with. Install Zev from ${downloadSite}, or ask whoever built this copy.`;
}

// ---- The upload-left question ----

export type UploadLeft = wire.UploadLeftDto;
export type LeftDoor =
  | { door: "finish"; control: "done" | "remove-from-device" }
  | { door: "change-folder" }
  | { door: "cancel-scan" };

export function finishAnswer(control: "done" | "remove-from-device"): string {
  return control === "remove-from-device" ? "Discard" : "Done";
}

export function uploadLeftQuestion(door: LeftDoor): string {
  return door.door === "finish" ? "Stop showing the photos to fix?" : "Lose the list of photos to fix?";
}

export function uploadLeftActs(door: LeftDoor): { answer: string; cancel: string } {
  if (door.door === "finish") return { answer: finishAnswer(door.control), cancel: confirmLabels.cancel };
  if (door.door === "change-folder") return { answer: "Change Folder", cancel: confirmLabels.cancel };
  return { answer: "Cancel Scan", cancel: "Keep Scanning" };
}

export function uploadLeftWords(left: UploadLeft, provider: string, door: LeftDoor): string {
  const photos = (n: number) => countWords(n, "photo", "photos");
  const needs = left.toFix === 1 ? "needs" : "need";
  let first: string;
  if (left.failed === 0) first = `${photos(left.toFix)} still ${needs} fixing in ${provider}.`;
  else if (left.toFix === 0) first = `${photos(left.failed)} did not upload.`;
  else first = `${photos(left.toFix)} still ${needs} fixing in ${provider} and ${left.failed} did not upload.`;
  const after = door.door === "finish" ? " After this, Zev stops showing you" : " After this, Zev cannot show you";
  const which = left.toFix + left.failed === 1 ? " which one." : " which ones.";
  return first + after + which;
}

export const words = Object.freeze({
  checkedPlatformWords,
  storePlatformWords,
  storePlatformWordsFromText,
  platformWords,
  loadWords,
  countWords,
  peopleWords,
  filesWords,
  albumListWords,
  photoNamesWords,
  agoWords,
  finishedWhenWords,
  uploadedWhenWords,
  clockFormats,
  signedSecondsWords,
  durationWords,
  durationSpoken,
  isNoDuration,
  reviewWords,
  gigabytesWords,
  jobSizeWords,
  megabytesWords,
  uploadPercent,
  spokenDigits,
  lastPathPart,
  folderName,
  displayPath,
  pathSegments,
  quotedFolder,
  commandHeld,
  plainCommand,
  secondaryClick,
  commandOrControl,
  commandKeyName,
  couldNotStartWords,
  confirmLabels,
  messageLabels,
  practiceCouldNotOpenWords,
  practiceCouldNotOpenLabels,
  keychainWords,
  providerWords,
  accountsWords,
  signInWords,
  sessionStanding,
  jobsWords,
  uploadsPausedUntilSignIn,
  signInUnbuiltWords,
  finishAnswer,
  uploadLeftQuestion,
  uploadLeftActs,
  uploadLeftWords,
});
