// What the job switcher draws from a jobs reply and the holdings, without
// drawing it: its groups, each row's dot, what choosing a row does, and the
// active row's moves.

import type { Holdings, JobRow, JobsView } from "../jobs/list";
import type { JobHolding } from "../jobs/words";

export type GroupKey = "on-this-device" | "not-downloaded" | "rest";
export type Group = { key: GroupKey; title: string | null; rows: JobRow[] };

export function holdingOf(holdings: Holdings | null, job: number): JobHolding | null {
  return holdings?.jobs.find((h) => h.job === job) ?? null;
}

function groupOf(holding: JobHolding | null): GroupKey {
  switch (holding?.state) {
    case "held":
    case "held-and-closed":
      return "on-this-device";
    case "absent":
    case "closed-and-empty":
      return "not-downloaded";
    default:
      return "rest";
  }
}

// The reply's rows in three groups, each keeping the reply's order; empty
// groups are left out.
export function groups(view: JobsView | null, holdings: Holdings | null, device: string): Group[] {
  const rows = view?.rows ?? [];
  const all: Group[] = [
    { key: "on-this-device", title: `On this ${device}`, rows: [] },
    { key: "not-downloaded", title: "Not downloaded", rows: [] },
    { key: "rest", title: null, rows: [] },
  ];
  for (const row of rows) all.find((g) => g.key === groupOf(holdingOf(holdings, row.id)))!.rows.push(row);
  return all.filter((g) => g.rows.length > 0);
}

// The rows in the order the arrow keys walk them.
export function listed(gs: readonly Group[]): JobRow[] {
  return gs.flatMap((g) => g.rows);
}

export function dotClass(holding: JobHolding | null, pulling: boolean): string {
  if (pulling) return "dot pulling";
  switch (holding?.state) {
    case "held":
      return "dot here";
    case "held-and-closed":
      return "dot due";
    case "absent":
    case "closed-and-empty":
      return "dot away";
    default:
      return "dot unknown";
  }
}

export type Choice = "close" | "nothing" | "open" | "download";

// What choosing a row does.
export function choiceOf(job: number, current: number, holding: JobHolding | null, downloading: number | null): Choice {
  if (job === current) return "close";
  if (downloading === job) return "nothing";
  if (holding?.openable) return "open";
  if (holding?.offer?.act === "download") return "download";
  return "nothing";
}

// Whether a row is drawn disabled: while it downloads, or when it can
// neither be opened nor downloaded.
export function rowDisabled(job: number, holding: JobHolding | null, downloading: number | null): boolean {
  if (downloading === job) return true;
  return !holding?.openable && holding?.offer?.act !== "download";
}

// The active row after a new reply or holdings: kept when still listed, else
// the current job when listed, else the first row, else none.
export function keptActive(active: number | null, current: number, rows: readonly JobRow[]): number | null {
  if (active !== null && rows.some((r) => r.id === active)) return active;
  if (rows.some((r) => r.id === current)) return current;
  return rows[0]?.id ?? null;
}

// The active row after a key in the find field, or undefined when the key
// is not one that moves it.
export function movedActive(key: string, active: number | null, rows: readonly JobRow[]): number | null | undefined {
  if (rows.length === 0)
    return key === "ArrowDown" || key === "ArrowUp" || key === "Home" || key === "End" ? null : undefined;
  const at = rows.findIndex((r) => r.id === active);
  switch (key) {
    case "ArrowDown":
      return rows[at < 0 ? 0 : Math.min(at + 1, rows.length - 1)].id;
    case "ArrowUp":
      return rows[at < 0 ? 0 : Math.max(at - 1, 0)].id;
    case "Home":
      return rows[0].id;
    case "End":
      return rows[rows.length - 1].id;
    default:
      return undefined;
  }
}

// The medium-style date and the expected count, joined.
export function switcherMeta(row: JobRow, locales?: string | string[]): string {
  const parts = [
    row.day === null
      ? "Date not set"
      : new Intl.DateTimeFormat(locales, { dateStyle: "medium" }).format(
          new Date(row.day.year, row.day.month - 1, row.day.day),
        ),
  ];
  if (row.expected !== null && row.expected > 0)
    parts.push(`${new Intl.NumberFormat(locales, { useGrouping: true }).format(row.expected)} expected`);
  return parts.join(" · ");
}
