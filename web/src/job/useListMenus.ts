// The name list's order and filter menus and the title bar's overflow menu,
// over the page's reducer: what is asked, the filters and their presses.

import type { Dispatch } from "react";
import type { MenuRow } from "../elements/sheets";
import { filterMenu, isFiltering, orderMenu, type FilterActions, type FilterState } from "./menus";
import type { PageAction, PageState } from "./pageState";
import type { Asked, SubjectsView } from "./view";
import { subjectsLabels } from "./words";

export type ListMenus = {
  filterState: FilterState;
  filtering: boolean;
  setAsked: (change: (a: Asked) => Asked) => void;
  // The order (or arrangement) menu and the filter menu of a drawn view.
  orderRows: (v: SubjectsView) => MenuRow[];
  filterRows: (v: SubjectsView) => MenuRow[];
  // Update Names, then, with a drawn view, the order and filter menus.
  overflowRows: () => MenuRow[];
};

export function useListMenus({
  state,
  dispatch,
  chooseGroup,
  view,
  busy,
  update,
}: {
  state: Pick<PageState, "asked" | "completion" | "absence" | "marks">;
  dispatch: Dispatch<PageAction>;
  chooseGroup: (field: string | null) => void;
  // The view drawn on the page; none while it opens or when it was refused.
  view: SubjectsView | null;
  busy: boolean;
  update: () => void;
}): ListMenus {
  const { asked, completion, absence, marks } = state;
  const setAsked = (change: (a: Asked) => Asked) => dispatch({ kind: "ask", change });
  const filterState: FilterState = { completion, absence, marks, within: asked.within };
  const filterActions: FilterActions = {
    setCompletion: (completion) => dispatch({ kind: "completion", completion }),
    setAbsence: (absence) => dispatch({ kind: "absence", absence }),
    toggleMark: (flag) => dispatch({ kind: "toggle-mark", flag }),
    setWithin: (within) => setAsked((a) => ({ ...a, within })),
    reset: () => dispatch({ kind: "reset-filters" }),
  };
  const filtering = isFiltering(filterState);
  const orderRows = (v: SubjectsView) =>
    orderMenu(v, asked.order, asked.groupBy, (order) => setAsked((a) => ({ ...a, order })), chooseGroup);
  const filterRows = (v: SubjectsView) => filterMenu(v, filterState, filterActions);
  const overflowRows = (): MenuRow[] => {
    const rows: MenuRow[] = [{ kind: "item", title: subjectsLabels.update, enabled: !busy, choose: update }];
    if (view)
      rows.push(
        {
          kind: "submenu",
          title: view.arrangement.length ? subjectsLabels.arrange : subjectsLabels.order,
          rows: orderRows(view),
        },
        {
          kind: "submenu",
          title: subjectsLabels.filterMenu,
          checked: filtering,
          rows: filterRows(view),
        },
      );
    return rows;
  };
  return { filterState, filtering, setAsked, orderRows, filterRows, overflowRows };
}
