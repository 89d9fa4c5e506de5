// The page's word module. The back end never sends a sentence: it answers
// values, counts and kebab-case words, and every sentence is made here from
// them. Three kinds of word come from the back end all the same because they
// differ by machine and build: the device noun, the provider name and the
// platform words. Every operation is a plain function of what it words;
// only the platform words are read from page-wide state.
//
// The operations are also gathered in `words`, one frozen object keyed by
// their names, so a module loaded on demand can take one by name.

export type Said = { text: string; fault: boolean };

export type Platform = "mac" | "windows" | "linux";

// The names of the operating system's own parts, as `platform_nouns` answers
// them. "linux" draws the Windows keys and chrome with Linux words.
export type PlatformWords = {
  platform: Platform;
  fileManager: string;
  dock: string;
  keychain: string;
  keychainCanBeUnlocked: boolean;
  keychainMayAsk: boolean;
  appDataFolder: string;
  pathSeparators: string;
  appIconCanChange: boolean;
};

export type HourCycle = "by-region" | "twenty-four-hour" | "twelve-hour";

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
  const v = value as Record<string, unknown>;
  if (v.platform !== "mac" && v.platform !== "windows" && v.platform !== "linux") throw new Error(wordsNotWhole);
  for (const key of ["fileManager", "dock", "keychain", "appDataFolder", "pathSeparators"]) {
    if (typeof v[key] !== "string") throw new Error(wordsNotWhole);
  }
  for (const key of ["keychainCanBeUnlocked", "keychainMayAsk", "appIconCanChange"]) {
    if (typeof v[key] !== "boolean") throw new Error(wordsNotWhole);
  }
  return {
    platform: v.platform,
    fileManager: v.fileManager as string,
    dock: v.dock as string,
    keychain: v.keychain as string,
    keychainCanBeUnlocked: v.keychainCanBeUnlocked as boolean,
    keychainMayAsk: v.keychainMayAsk as boolean,
    appDataFolder: v.appDataFolder as string,
    pathSeparators: v.pathSeparators as string,
    appIconCanChange: v.appIconCanChange as boolean,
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
export function secondaryClick(e: Modifiers & { button: number }, platform: Platform = platformWords().platform): boolean {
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

export const couldNotStartWords = "Zev could not start up properly. Quitting and opening it again is worth trying first.";

export const confirmLabels = Object.freeze({ cancel: "Cancel" });
export const messageLabels = Object.freeze({ dismiss: "Dismiss" });

export function practiceCouldNotOpenWords(device: string): string {
  return `Practice could not be opened on this ${device}. Your real jobs are not affected.`;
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
});
