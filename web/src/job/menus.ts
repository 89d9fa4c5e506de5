// The job page's order and filter menus, as rows for a pop-up menu.

import type { MenuRow } from "../elements/sheets";
import { flagControls, flagLabels, subjectsLabels } from "./words";
import type { AbsenceFilter, CompletionFilter } from "./rows";
import type { Flag, GroupStep, Order, SubjectsView } from "./view";

export function orderMenu(
  view: SubjectsView,
  order: Order,
  groupBy: string | null,
  setOrder: (o: Order) => void,
  setGroupBy: (f: string | null) => void,
): MenuRow[] {
  const orders: MenuRow[] = [
    {
      kind: "item",
      title: subjectsLabels.givenFirst,
      checked: order === "given-name",
      choose: () => setOrder("given-name"),
    },
    {
      kind: "item",
      title: subjectsLabels.familyFirst,
      checked: order === "family-name",
      choose: () => setOrder("family-name"),
    },
  ];
  if (view.arrangement.length === 0) return orders;
  return [
    { kind: "header", title: subjectsLabels.order },
    ...orders,
    { kind: "separator" },
    { kind: "header", title: subjectsLabels.groupBy },
    { kind: "item", title: subjectsLabels.groupByNone, checked: groupBy === null, choose: () => setGroupBy(null) },
    ...view.arrangement.map(
      (field): MenuRow => ({ kind: "item", title: field, checked: groupBy === field, choose: () => setGroupBy(field) }),
    ),
  ];
}

export type FilterState = {
  completion: CompletionFilter;
  absence: AbsenceFilter;
  marks: readonly Flag[];
  within: readonly GroupStep[];
};

export type FilterActions = {
  setCompletion: (c: CompletionFilter) => void;
  setAbsence: (a: AbsenceFilter) => void;
  toggleMark: (f: Flag) => void;
  setWithin: (w: GroupStep[]) => void;
  reset: () => void;
};

export const isFiltering = (f: FilterState) =>
  f.completion !== "everyone" || f.absence !== "everyone" || f.marks.length > 0 || f.within.length > 0;

const samePath = (a: readonly GroupStep[], b: readonly GroupStep[]) =>
  a.length === b.length && a.every((s, i) => s.field === b[i].field && s.value === b[i].value);
const startsWith = (a: readonly GroupStep[], prefix: readonly GroupStep[]) =>
  a.length >= prefix.length && samePath(a.slice(0, prefix.length), prefix);

// "Filter names", or "Filter names, showing " and the active filters.
export function filterLabel(f: FilterState, withinLabel: string): string {
  const active: string[] = [];
  if (f.within.length > 0 && withinLabel) active.push(withinLabel);
  if (f.completion === "done") active.push(subjectsLabels.done);
  if (f.completion === "not-done") active.push(subjectsLabels.notDone);
  if (f.absence === "present") active.push(subjectsLabels.present);
  if (f.absence === "absent") active.push(subjectsLabels.absent);
  for (const m of f.marks) active.push(flagLabels[m]);
  return active.length === 0 ? subjectsLabels.filterMenu : `${subjectsLabels.filterMenu}, showing ${active.join(", ")}`;
}

export function filterMenu(view: SubjectsView, f: FilterState, act: FilterActions): MenuRow[] {
  const logsRead = view.journals.state === "read";
  const anyFlag = view.rows.some((r) => r.flags.length > 0) || view.elsewhere.some((r) => r.flags.length > 0);
  const flagsKnown = logsRead || anyFlag;
  const rows: MenuRow[] = [];
  if (isFiltering(f))
    rows.push({ kind: "item", title: subjectsLabels.resetFilters, choose: act.reset }, { kind: "separator" });
  rows.push(
    {
      kind: "item",
      title: subjectsLabels.everyone,
      symbol: "person.2",
      checked: f.completion === "everyone",
      choose: () => act.setCompletion("everyone"),
    },
    {
      kind: "item",
      title: subjectsLabels.done,
      symbol: "checkmark.circle",
      checked: f.completion === "done",
      enabled: logsRead,
      choose: () => act.setCompletion("done"),
    },
    {
      kind: "item",
      title: subjectsLabels.notDone,
      symbol: "circle",
      checked: f.completion === "not-done",
      enabled: logsRead,
      choose: () => act.setCompletion("not-done"),
    },
    { kind: "separator" },
    {
      kind: "item",
      title: subjectsLabels.anybody,
      symbol: "person.2",
      checked: f.absence === "everyone",
      choose: () => act.setAbsence("everyone"),
    },
    {
      kind: "item",
      title: subjectsLabels.present,
      symbol: "person.fill.checkmark",
      checked: f.absence === "present",
      enabled: logsRead,
      choose: () => act.setAbsence("present"),
    },
    {
      kind: "item",
      title: subjectsLabels.absent,
      symbol: flagControls.absent?.raise.symbol,
      checked: f.absence === "absent",
      enabled: logsRead || anyFlag,
      choose: () => act.setAbsence("absent"),
    },
  );
  const marks = view.offeredFlags.filter((flag) => flag !== "absent");
  if (marks.length > 0) {
    rows.push({ kind: "separator" });
    for (const flag of marks)
      rows.push({
        kind: "item",
        title: flagLabels[flag],
        symbol: flagControls[flag]?.raise.symbol,
        checked: f.marks.includes(flag),
        enabled: flagsKnown,
        choose: () => act.toggleMark(flag),
      });
  }
  if (view.arrangement.length > 0) {
    rows.push(
      { kind: "separator" },
      {
        kind: "item",
        title: subjectsLabels.allSubjects,
        checked: f.within.length === 0,
        choose: () => act.setWithin([]),
      },
      { kind: "header", title: view.arrangement[0] },
    );
    const entry = (index: number, depth: number): MenuRow | null => {
      const option = view.menu[index];
      if (!option || option.path.length === 0) return null;
      const title = `${option.path[option.path.length - 1].value} (${option.subjects})`;
      if (option.deeper.length === 0)
        return {
          kind: "item",
          title,
          checked: samePath(f.within, option.path),
          choose: () => act.setWithin(option.path),
        };
      const inner: MenuRow[] = [
        {
          kind: "item",
          title: subjectsLabels.allSubjects,
          checked: samePath(f.within, option.path),
          choose: () => act.setWithin(option.path),
        },
      ];
      if (view.arrangement[depth + 1]) inner.push({ kind: "header", title: view.arrangement[depth + 1] });
      for (const d of option.deeper) {
        const row = entry(d, depth + 1);
        if (row) inner.push(row);
      }
      return { kind: "submenu", title, checked: startsWith(f.within, option.path), rows: inner };
    };
    for (const root of view.roots) {
      const row = entry(root, 0);
      if (row) rows.push(row);
    }
  }
  return rows;
}
