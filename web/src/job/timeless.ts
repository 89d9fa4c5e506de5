// Photos without a capture time: the scan could not match them. The job page
// says so until the person hides the notice; what was hidden is kept as a
// fingerprint of the two lists, so a changed list shows the notice again.

import { filesWords, lastPathPart, type Said } from "../words";
import type * as wire from "../ipc/bindings";

export type UnreadableEntry = Pick<wire.UnreadableDto, "id" | "why">;

// The photos with no time (no EXIF, or no original time in it) and the
// photos whose time cannot be read, each sorted.
export function timelessLists(unreadable: readonly UnreadableEntry[]): { missing: string[]; unreadable: string[] } {
  const missing: string[] = [];
  const stamps: string[] = [];
  for (const u of unreadable) {
    if (u.why.why === "no-exif" || u.why.why === "no-date-time-original") missing.push(u.id);
    else if (u.why.why === "undecodable-stamp") stamps.push(u.id);
  }
  const order = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  return { missing: missing.sort(order), unreadable: stamps.sort(order) };
}

// The 53-bit cyrb53 hash of a text's UTF-16 code units (seed 0).
export function cyrb53(text: string): number {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

// The lists' fingerprint: the missing ids, an empty line, the unreadable
// ids, joined by line feeds, hashed and written in base 36.
export function timelessFingerprint(lists: { missing: readonly string[]; unreadable: readonly string[] }): string {
  return cyrb53([...lists.missing, "", ...lists.unreadable].join("\n")).toString(36);
}

export const timelessKey = (job: number) => `zev.timeless-hidden.${job}`;
export const timelessLabels = Object.freeze({ hide: "Hide" });

export function noCaptureTimeWords(names: readonly string[]): string {
  const list = filesWords(names);
  return names.length === 1
    ? `${list} has no capture time, so it cannot be matched. Export it again with its metadata to include it.`
    : `${list} have no capture time, so they cannot be matched. Export them again with their metadata to include them.`;
}

export function unreadableCaptureTimeWords(names: readonly string[]): string {
  const list = filesWords(names);
  return names.length === 1
    ? `${list} carries a capture time Zev cannot read, so it cannot be matched.`
    : `${list} carry capture times Zev cannot read, so they cannot be matched.`;
}

// The notice's sentence, or null when both lists are empty.
export function timelessWords(lists: { missing: readonly string[]; unreadable: readonly string[] }): Said | null {
  const parts: string[] = [];
  if (lists.missing.length > 0) parts.push(noCaptureTimeWords(lists.missing.map((id) => lastPathPart(id))));
  if (lists.unreadable.length > 0)
    parts.push(unreadableCaptureTimeWords(lists.unreadable.map((id) => lastPathPart(id))));
  return parts.length > 0 ? { text: parts.join(" "), fault: false } : null;
}

// The stored fingerprint; a storage that cannot be read holds none.
export function storedTimeless(job: number, storage: Pick<Storage, "getItem"> | null): string | null {
  try {
    return storage?.getItem(timelessKey(job)) ?? null;
  } catch {
    return null;
  }
}

// Keeps the fingerprint; a storage that refuses is ignored.
export function storeTimeless(job: number, fingerprint: string, storage: Pick<Storage, "setItem"> | null): void {
  try {
    storage?.setItem(timelessKey(job), fingerprint);
  } catch {
    // Not kept: the notice shows again next time.
  }
}

// Whether the notice shows: some photo has no readable time and the lists
// are not the ones last hidden.
export function timelessShows(
  lists: { missing: readonly string[]; unreadable: readonly string[] },
  hidden: string | null,
): boolean {
  return (lists.missing.length > 0 || lists.unreadable.length > 0) && timelessFingerprint(lists) !== hidden;
}
