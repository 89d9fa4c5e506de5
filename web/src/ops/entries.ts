// The photo sheet's fields the operations and the inspector read beyond the
// grid's, and the entries of the Move to sheet.

import type { GroupReading, Photo, SubjectRef, SubjectRow } from "../job/view";
import type * as wire from "../ipc/bindings";

export type TapNames = wire.TapNamesDto;
export type FallsEdge = wire.FallsEdgeDto;
export type Falls = wire.FallsDto;
export type NearbyTap = wire.NearbyTapDto;

// The sheet's photo row carries these fields itself.
export type PhotoFacts = Photo;
export const facts = (p: Photo): PhotoFacts => p;

export type GroupDestination = wire.GroupDestinationDto;

export type MoveEntry = { key: string; lead: string; meta: string };
export type MoveSection = { heading: string | null; entries: MoveEntry[] };
export type MoveEntries = { sections: MoveSection[]; cursor: number | null };

const keysOf = (refs: readonly SubjectRef[]) => refs.map((r) => r.key).filter((k): k is string => k !== null);
const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

// The list every photo agrees on, or none.
function agreed(photos: readonly PhotoFacts[], read: (p: PhotoFacts) => string[] | null): string[] {
  let first: string[] | null = null;
  for (const p of photos) {
    const keys = read(p);
    if (keys === null || keys.length === 0) return [];
    if (first === null) first = keys;
    else if (!sameList(first, keys)) return [];
  }
  return first ?? [];
}
const codeKeys = (p: PhotoFacts) => (p.tagged?.tagged === "subjects" ? keysOf(p.tagged.subjects) : null);

// The Names tab: the names the photos' codes agree on, then the names their
// taps agree on, then everyone else by how near their last tap is to the
// first photo's corrected time, the never-tapped before or after them.
export function nameEntries(
  destinations: readonly SubjectRow[],
  photos: readonly PhotoFacts[],
  find: string,
): MoveEntries {
  const needle = find.trim().toLowerCase();
  const shown = destinations.filter((d) => d.name.toLowerCase().includes(needle));
  const byKey = new Map(shown.map((d) => [d.key, d]));
  const entry = (d: SubjectRow): MoveEntry => ({ key: d.key, lead: d.name, meta: d.detail });
  const listed = new Set<string>();
  const take = (keys: readonly string[]) =>
    keys.flatMap((k) => {
      const d = byKey.get(k);
      if (!d || listed.has(k)) return [];
      listed.add(k);
      return [entry(d)];
    });
  const byCode = take(agreed(photos, codeKeys));
  const byTap = take(agreed(photos, (p) => keysOf(p.tapped)));
  const first = photos[0];
  const at = first?.correctedAtMs ?? null;
  const rest = shown.filter((d) => !listed.has(d.key));
  const tapped = rest.filter((d) => d.latestTapAtMs !== null);
  if (at !== null) tapped.sort((a, b) => Math.abs(a.latestTapAtMs! - at) - Math.abs(b.latestTapAtMs! - at));
  const never = rest.filter((d) => d.latestTapAtMs === null);
  const raw: MoveSection[] = [
    { heading: "Its access code", entries: byCode },
    { heading: "Its tap", entries: byTap },
  ];
  const tappedSection = { heading: null, entries: tapped.map(entry) };
  const neverSection = { heading: "Not tapped", entries: never.map(entry) };
  if (first && first.tapped.length === 0) raw.push(neverSection, tappedSection);
  else raw.push(tappedSection, neverSection);
  const sections = raw
    .filter((s) => s.entries.length > 0)
    .map((s, i) => (s.heading === null && i > 0 ? { ...s, heading: "Tapped" } : s));
  // No cursor where a photo's code disagrees with its tap.
  const disagrees = photos.some((p) => {
    const code = codeKeys(p);
    return code !== null && code.length > 0 && p.tapped.length > 0 && !sameList(code, keysOf(p.tapped));
  });
  const any = sections.some((s) => s.entries.length > 0);
  return { sections, cursor: any && !disagrees ? 0 : null };
}

const folded = (text: string) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

// The place of a field in the order in which the view's resolved groups
// name their fields; a field they do not name comes after them all. The
// grid's group cards and the Groups tab both list groups in this order.
export function groupFieldRank(groups: readonly { group: GroupReading }[]): (field: string) => number {
  const order: string[] = [];
  for (const { group } of groups)
    if (group.reading === "resolved" && !order.includes(group.field)) order.push(group.field);
  return (field) => (order.includes(field) ? order.indexOf(field) : order.length);
}

// The Groups tab: resolved groups whose label or scope holds the find text,
// ordered by the view's order of fields, then value, then scope.
export function groupEntries(groups: readonly GroupDestination[], find: string): MoveEntries {
  const needle = folded(find.trim());
  const rows: (MoveEntry & { field: string; value: string })[] = [];
  for (const g of groups) {
    const r = g.group;
    if (r.reading !== "resolved") continue;
    const lead = `${r.dimension}: ${r.value}`;
    const meta = r.scope.kind === "named" ? r.scope.value : "";
    if (!folded(lead).includes(needle) && !folded(meta).includes(needle)) continue;
    rows.push({ key: r.key, lead, meta, field: r.field, value: r.value });
  }
  const by = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  const rank = groupFieldRank(groups);
  rows.sort((a, b) => rank(a.field) - rank(b.field) || by(a.value, b.value) || by(a.meta, b.meta));
  const entries = rows.map(({ key, lead, meta }) => ({ key, lead, meta }));
  return { sections: entries.length ? [{ heading: null, entries }] : [], cursor: entries.length ? 0 : null };
}

// An option's element id: the key with every character outside A-Z, a-z,
// 0-9, "_" and "-" written as "_", its code point, "_".
export function optionId(key: string): string {
  let out = "move-to-";
  for (const ch of key) out += /[A-Za-z0-9_-]/.test(ch) ? ch : `_${ch.codePointAt(0)}_`;
  return out;
}

export const isGroupPhoto = (p: Photo) => p.group?.reading === "resolved" && p.subjects.length === 0;
export const hasNameOrGroup = (p: Photo) => p.subjects.length > 0 || p.group?.reading === "resolved";
