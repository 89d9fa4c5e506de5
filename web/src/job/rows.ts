// Which names a job's page shows and in what order, and the tile size's
// steps.

import type { Flag, SubjectRow } from "./view";
import { subjectsLabels } from "./words";

export type CompletionFilter = "everyone" | "done" | "not-done";
export type AbsenceFilter = "everyone" | "present" | "absent";
export type Filters = { completion: CompletionFilter; absence: AbsenceFilter; marks: readonly Flag[] };

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

// The filters apply as far as the data allows: the completion filter once
// the camera logs are read; the absence filter then too, or when it asks for
// the absent and flags are known; the marks once flags are known. Rows are
// ordered by rank where both have differing ranks, then by sort key, then
// by key.
export function shownRows(
  rows: readonly SubjectRow[],
  f: Filters,
  journalsRead: boolean,
  flagsKnown: boolean,
): SubjectRow[] {
  const completion = journalsRead ? f.completion : "everyone";
  const absence = journalsRead || (f.absence === "absent" && flagsKnown) ? f.absence : "everyone";
  const marks = flagsKnown ? f.marks : [];
  const passes = (r: SubjectRow) =>
    (completion === "everyone" || (completion === "done") === r.taps > 0) &&
    (absence === "everyone" || (absence === "absent") === r.flags.includes("absent")) &&
    (marks.length === 0 || marks.some((m) => r.flags.includes(m)));
  return rows.filter(passes).sort(compareRows);
}

// The names the inspector and the photo operations write for each row key: a
// name two rows share carries its row's detail (its group), so two of
// "Ben Conti" can be told apart.
export function namesTold(rows: readonly Pick<SubjectRow, "key" | "name" | "detail">[]): Map<string, string> {
  const byKey = new Map<string, Pick<SubjectRow, "name" | "detail">>();
  for (const r of rows) byKey.set(r.key, r);
  const keysOf = new Map<string, number>();
  for (const r of byKey.values()) keysOf.set(r.name, (keysOf.get(r.name) ?? 0) + 1);
  const out = new Map<string, string>();
  for (const [key, r] of byKey)
    out.set(key, (keysOf.get(r.name) ?? 0) > 1 && r.detail ? `${r.name} (${r.detail})` : r.name);
  return out;
}

export function compareRows(a: SubjectRow, b: SubjectRow): number {
  if (typeof a.rank === "number" && typeof b.rank === "number" && a.rank !== b.rank) return a.rank - b.rank;
  return collator.compare(a.sortKey, b.sortKey) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);
}

// The sentence of the nothing block, by the first that applies.
export function nothingWords(query: string, f: Filters): string {
  if (query) return subjectsLabels.nobodyHere;
  if (f.marks.length > 0) return subjectsLabels.nothingFlagged;
  if (f.completion === "done") return subjectsLabels.nobodyDone;
  if (f.completion === "not-done") return subjectsLabels.everybodyDone;
  if (f.absence === "absent") return subjectsLabels.nobodyAbsent;
  if (f.absence === "present") return subjectsLabels.everybodyAbsent;
  return subjectsLabels.nobodyHere;
}

export function clampTileSize(size: number): number {
  if (!Number.isFinite(size)) return 100;
  return Math.min(300, Math.max(100, Math.round(size)));
}

// One zoom step: the next multiple of 25 above or below, held to 100..300.
export function zoomStep(size: number, larger: boolean): number {
  const next = larger ? Math.floor(size / 25) * 25 + 25 : Math.ceil(size / 25) * 25 - 25;
  return clampTileSize(next);
}

// Whether an element takes text: editable content, a text area, a select,
// or an input other than a button, checkbox, radio, range or submit.
export type TextTaker = Pick<Element, "tagName" | "getAttribute"> & { isContentEditable?: boolean };
export function takesText(el: TextTaker | null): boolean {
  if (!el) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") return true;
  if (tag !== "input") return false;
  const type = (el.getAttribute("type") ?? "text").toLowerCase();
  return !["button", "checkbox", "radio", "range", "submit"].includes(type);
}
