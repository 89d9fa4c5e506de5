// What the jobs list draws from a jobs view and a holdings reading, without
// drawing it: the filters, the sections, whether the list is narrowed, its
// empty face and its sync line.

import { agoWords } from "../words";
import type { JobHolding, Standing } from "./words";
import type * as wire from "../ipc/bindings";

export type JobDay = wire.ShootDay;
export type JobRow = wire.JobRowDto;
export type JobsView = wire.JobsView;
export type Holdings = wire.Holdings;

export type FilterKey = "all" | "not-downloaded" | "on-this-device" | "finished";
export type Filter = {
  key: FilterKey;
  title: (device: string) => string;
  symbol: string;
  keeps: readonly Standing[] | null;
};

export const filters: readonly Filter[] = Object.freeze([
  { key: "all", title: () => "All", symbol: "tray.full", keeps: null },
  {
    key: "not-downloaded",
    title: () => "Not downloaded",
    symbol: "arrow.down.circle",
    keeps: ["absent", "closed-and-empty"],
  },
  {
    key: "on-this-device",
    title: (device: string) => `On this ${device}`,
    symbol: "arrow.down.circle.fill",
    keeps: ["held", "held-and-closed"],
  },
  {
    key: "finished",
    title: () => "Finished",
    symbol: "checkmark.circle.fill",
    keeps: ["held-and-closed", "closed-and-empty"],
  },
] as const satisfies readonly Filter[]);

export const filterOf = (key: FilterKey): Filter => filters.find((f) => f.key === key) ?? filters[0];

// The holding of each job by id.
export function holdingsById(holdings: Holdings | null): Map<number, JobHolding> {
  return new Map((holdings?.jobs ?? []).map((h) => [h.job, h]));
}

// The rows the filter keeps; a row with no holding counts as "unknown".
export function filtered(rows: readonly JobRow[], held: Map<number, JobHolding>, key: FilterKey): JobRow[] {
  const keeps = filterOf(key).keeps;
  if (keeps === null) return [...rows];
  return rows.filter((r) => keeps.includes(held.get(r.id)?.state ?? "unknown"));
}

export type SectionKey = "today" | "this-week" | "later" | "no-date" | "past";
export type Section = { key: SectionKey | null; title: string; rows: JobRow[] };

const sectionTitles: Record<SectionKey, string> = {
  today: "Today",
  "this-week": "This week",
  later: "Later",
  "no-date": "No date yet",
  past: "Past",
};
const sectionOrder: SectionKey[] = ["today", "this-week", "later", "no-date", "past"];

function sectionOf(row: JobRow): SectionKey {
  if (row.band === "past") return "past";
  if (row.day === null) return "no-date";
  const ago = row.day.daysAgo;
  // Where today is unknown, a dated job is listed with this week's.
  if (ago === null) return "this-week";
  if (ago === 0) return "today";
  if (ago >= -7) return "this-week";
  return "later";
}

// The sections in drawing order, empty ones left out. Where today could not
// be read (a day without `daysAgo`), one section without a heading.
export function sections(rows: readonly JobRow[]): Section[] {
  if (rows.length === 0) return [];
  if (rows.some((r) => r.day !== null && r.day.daysAgo === null)) return [{ key: null, title: "", rows: [...rows] }];
  const by = new Map<SectionKey, JobRow[]>();
  for (const r of rows) {
    const k = sectionOf(r);
    by.set(k, [...(by.get(k) ?? []), r]);
  }
  return sectionOrder.filter((k) => by.has(k)).map((k) => ({ key: k, title: sectionTitles[k], rows: by.get(k)! }));
}

// A filter other than "all" is on, or a query found fewer or more rows than
// the list holds.
export function narrowed(view: JobsView | null, query: string, filter: FilterKey): boolean {
  if (view === null) return false;
  return filter !== "all" || (query !== "" && view.rows.length !== view.held);
}

export type EmptyFace =
  | { kind: "filtered"; text: string; button: string }
  | { kind: "no-match"; text: string; button: string }
  | { kind: "syncing"; text: string }
  | { kind: "never-pulled"; text: string; more: string }
  | { kind: "none"; text: string; more: string };

export function emptyFace(view: JobsView, shown: number, syncing: boolean, platform: string): EmptyFace | null {
  if (shown > 0) return null;
  if (view.rows.length > 0) return { kind: "filtered", text: "No job of that kind here.", button: "Show all jobs" };
  if (view.held > 0) return { kind: "no-match", text: "No job matches what you typed.", button: "Clear the search" };
  if (syncing) return { kind: "syncing", text: "Syncing…" };
  if (view.pulledAtMs === null)
    return { kind: "never-pulled", text: "No jobs read yet.", more: `Refresh to fetch them from ${platform}.` };
  return {
    kind: "none",
    text: `No jobs on this ${platform} login.`,
    more: `One appears here once a job is set up in ${platform}.`,
  };
}

export function syncLine(view: JobsView | null, device: string, nowMs: number): string {
  if (view === null || view.pulledAtMs === null) return `Not synced on this ${device} yet`;
  return `Synced ${agoWords(view.pulledAtMs, nowMs)}`;
}

// The relative day of a shoot ("yesterday", "today", "tomorrow") for -1, 0
// and 1 days; nothing otherwise.
export function relativeDay(daysAgo: number | null, locales?: string | string[]): string | null {
  if (daysAgo === null || Math.abs(daysAgo) > 1) return null;
  return new Intl.RelativeTimeFormat(locales, { numeric: "auto" }).format(-daysAgo, "day");
}

export const dateNotSet = "Date not set";

// The meta line: the shoot day in full, or "Date not set", and "{n} expected".
export function metaLine(row: JobRow, locales?: string | string[]): string {
  const parts = [
    row.day === null
      ? dateNotSet
      : new Intl.DateTimeFormat(locales, { dateStyle: "full" }).format(
          new Date(row.day.year, row.day.month - 1, row.day.day),
        ),
  ];
  if (row.expected !== null && row.expected > 0)
    parts.push(`${new Intl.NumberFormat(locales, { useGrouping: true }).format(row.expected)} expected`);
  return parts.join(" · ");
}
