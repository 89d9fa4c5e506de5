// What the job page asks and shows, as one state with pure transitions:
// the names' question (query, filters, order, grouping), the name selected
// and the photos picked, and the photo sheet with its revisions.

import type { SetStateAction } from "react";
import type { Picked } from "../grid/PhotoGrid";
import type { AbsenceFilter, CompletionFilter } from "./rows";
import { firstAsked, type Asked, type Flag, type Photo, type PhotoSheet } from "./view";

export type PageState = {
  asked: Asked;
  completion: CompletionFilter;
  absence: AbsenceFilter;
  marks: Flag[];
  selected: string | null;
  picked: Picked | null;
  sheet: PhotoSheet | null;
  // Each change that asks the sheet again raises `revision`; `readAt` is
  // the revision the last answer (or failure) was asked at, `failedAt` the
  // last one that failed.
  revision: number;
  readAt: number;
  failedAt: number;
};

export const firstPageState: PageState = {
  asked: firstAsked,
  completion: "everyone",
  absence: "everyone",
  marks: [],
  selected: null,
  picked: null,
  sheet: null,
  revision: 0,
  readAt: -1,
  failedAt: -1,
};

export type PageAction =
  | { kind: "ask"; change: (asked: Asked) => Asked }
  | { kind: "completion"; completion: CompletionFilter }
  | { kind: "absence"; absence: AbsenceFilter }
  | { kind: "toggle-mark"; flag: Flag }
  // The filter menu's reset keeps the query; the grid's clear empties it.
  | { kind: "reset-filters" }
  | { kind: "clear-filters" }
  | { kind: "select"; key: string | null; byRow: ReadonlyMap<string, Photo[]> }
  | { kind: "pick"; pick: SetStateAction<Picked | null> }
  | { kind: "sheet-changed"; byRow: ReadonlyMap<string, Photo[]> }
  | { kind: "reread" }
  | { kind: "sheet-read"; revision: number; sheet: PhotoSheet }
  | { kind: "sheet-failed"; revision: number };

// Selecting a name keeps the picked photos only when they all lie in its
// row, in the row's order.
export function pickedForName(picked: Picked | null, key: string, byRow: ReadonlyMap<string, Photo[]>): Picked | null {
  if (!picked || picked.on === key) return picked;
  const order = (byRow.get(key) ?? []).map((photo) => photo.id);
  if (!picked.ids.every((id) => order.includes(id))) return null;
  return { on: key, ids: order.filter((id) => picked.ids.includes(id)), anchor: picked.anchor };
}

// After the sheet is read again, picked photos that left their row drop out
// (the anchor moves to the first one left); a pick outside the rows stays.
export function pickedStillThere(picked: Picked | null, byRow: ReadonlyMap<string, Photo[]>): Picked | null {
  if (!picked || picked.on === null) return picked;
  const here = new Set((byRow.get(picked.on) ?? []).map((photo) => photo.id));
  const ids = picked.ids.filter((id) => here.has(id));
  if (ids.length === picked.ids.length) return picked;
  if (ids.length === 0) return null;
  return { on: picked.on, ids, anchor: here.has(picked.anchor) ? picked.anchor : ids[0] };
}

function withPicked(state: PageState, picked: Picked | null): PageState {
  return picked === state.picked ? state : { ...state, picked };
}

// Whether two questions ask the same. The names are read again whenever
// `asked` is a new object, so a copy of an unchanged question is not one:
// an answer that applies it again would read the names without end.
function sameAsked(a: Asked, b: Asked): boolean {
  return (
    a.query === b.query &&
    a.order === b.order &&
    a.groupBy === b.groupBy &&
    a.within.length === b.within.length &&
    a.within.every((w, i) => w.field === b.within[i].field && w.value === b.within[i].value)
  );
}

function withAsked(state: PageState, asked: Asked): PageState {
  return asked === state.asked || sameAsked(asked, state.asked) ? state : { ...state, asked };
}

export function pageReducer(state: PageState, action: PageAction): PageState {
  switch (action.kind) {
    case "ask":
      return withAsked(state, action.change(state.asked));
    case "completion":
      return { ...state, completion: action.completion };
    case "absence":
      return { ...state, absence: action.absence };
    case "toggle-mark": {
      const { marks } = state;
      return {
        ...state,
        marks: marks.includes(action.flag) ? marks.filter((x) => x !== action.flag) : [...marks, action.flag],
      };
    }
    case "reset-filters":
      return {
        ...withAsked(state, { ...state.asked, within: [] }),
        completion: "everyone",
        absence: "everyone",
        marks: [],
      };
    case "clear-filters":
      return {
        ...withAsked(state, { ...state.asked, query: "", within: [] }),
        completion: "everyone",
        absence: "everyone",
      };
    case "select": {
      const selected = action.key;
      const picked = selected === null ? state.picked : pickedForName(state.picked, selected, action.byRow);
      if (selected === state.selected && picked === state.picked) return state;
      return { ...state, selected, picked };
    }
    case "pick":
      return withPicked(state, typeof action.pick === "function" ? action.pick(state.picked) : action.pick);
    case "sheet-changed":
      return withPicked(state, pickedStillThere(state.picked, action.byRow));
    case "reread":
      return { ...state, revision: state.revision + 1 };
    case "sheet-read":
      return { ...state, sheet: action.sheet, readAt: action.revision };
    case "sheet-failed":
      return { ...state, readAt: action.revision, failedAt: action.revision };
  }
}
