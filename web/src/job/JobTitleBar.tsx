// The title bar's tools while a job is open: back, the job's title (which
// opens the job switcher), the finish bar's control, the search, Update
// Names, the order and filter menus, the inspector's toggle, the overflow
// menu and the uploads control.

import type { ReactNode, RefObject } from "react";
import { TitleBarSlot } from "../elements/elements";
import { SystemSymbol } from "../elements/SystemSymbol";
import { popUpUnder } from "../elements/sheets";
import { inspectorLabels } from "../grid/inspectorWords";
import { filterLabel } from "./menus";
import type { ListMenus } from "./useListMenus";
import type { SubjectsView } from "./view";
import { subjectsLabels } from "./words";

export type JobTitleBarProps = {
  lead: string;
  detail?: string;
  close: () => void;
  titleRef: RefObject<HTMLButtonElement>;
  findRef: RefObject<HTMLInputElement>;
  // Opens the job switcher; without it the title opens nothing.
  openSwitcher?: () => void;
  headline: string;
  // The download's step while the names are downloaded again.
  downloadWords: string | null;
  downloading: boolean;
  busy: boolean;
  update: () => void;
  // The view drawn on the page; none while it opens or when it was refused.
  view: SubjectsView | null;
  query: string;
  menus: ListMenus;
  finishControl: ReactNode;
  inspecting: boolean;
  toggleInspector: () => void;
  uploadsControl?: ReactNode;
};

export function JobTitleBar({
  lead,
  detail,
  close,
  titleRef,
  findRef,
  openSwitcher,
  headline,
  downloadWords,
  downloading,
  busy,
  update,
  view,
  query,
  menus,
  finishControl,
  inspecting,
  toggleInspector,
  uploadsControl,
}: JobTitleBarProps) {
  const { filterState, filtering, setAsked, orderRows, filterRows, overflowRows } = menus;
  return (
    <TitleBarSlot>
      <button
        type="button"
        className="quiet back"
        aria-label={subjectsLabels.back}
        title={subjectsLabels.back}
        onClick={close}
      >
        <SystemSymbol name="chevron.backward" />
        <span className="back-words">{subjectsLabels.back}</span>
      </button>
      <h1 className="bartitle-heading">
        <button
          type="button"
          className="bartitle"
          ref={titleRef}
          aria-haspopup={openSwitcher ? "dialog" : undefined}
          onClick={openSwitcher}
          aria-label={detail ? `${lead}, ${detail}` : lead}
          title={[lead, detail ?? "", downloadWords ? "" : headline]
            .filter((t, i, all) => t && all.indexOf(t) === i)
            .join("\n")}
        >
          <span className="bartitle-lines">
            <span className="title">{lead}</span>
            {downloadWords && <span className="barmeta">{downloadWords}</span>}
            <span className="barmeta" id="subject-count" hidden={downloadWords !== null}>
              {headline}
            </span>
          </span>
        </button>
      </h1>
      <span className="gap" />
      {view && finishControl}
      {view && (
        <label className="search">
          <SystemSymbol name="magnifyingglass" />
          <span className="said">{subjectsLabels.find}</span>
          <input
            type="search"
            id="find-a-subject"
            ref={findRef}
            placeholder={subjectsLabels.find}
            autoComplete="off"
            spellCheck={false}
            aria-describedby="subject-count"
            value={query}
            onChange={(e) => setAsked((a) => ({ ...a, query: e.target.value }))}
          />
        </label>
      )}
      <button
        type="button"
        className="iconbtn"
        aria-label={downloadWords ?? subjectsLabels.update}
        title={downloadWords ?? subjectsLabels.update}
        aria-busy={busy}
        disabled={busy}
        onClick={update}
      >
        {downloading ? <span className="spinner" aria-hidden="true" /> : <SystemSymbol name="arrow.clockwise" />}
      </button>
      {view && (
        <>
          <button
            type="button"
            className="iconbtn"
            aria-label={view.arrangement.length ? subjectsLabels.arrange : subjectsLabels.order}
            title={view.arrangement.length ? subjectsLabels.arrange : subjectsLabels.order}
            onClick={(e) => void popUpUnder(e.currentTarget, orderRows(view))}
          >
            <SystemSymbol name="arrow.up.arrow.down" />
          </button>
          <button
            type="button"
            className={filtering ? "iconbtn filtering" : "iconbtn"}
            aria-label={filterLabel(filterState, view.withinLabel)}
            title={filterLabel(filterState, view.withinLabel)}
            aria-describedby="subject-count"
            onClick={(e) => void popUpUnder(e.currentTarget, filterRows(view))}
          >
            <SystemSymbol
              name={filtering ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle"}
            />
          </button>
        </>
      )}
      <button
        type="button"
        className={inspecting ? "iconbtn inspecting" : "iconbtn"}
        aria-label={inspectorLabels.title}
        title={inspectorLabels.title}
        aria-pressed={inspecting}
        onClick={toggleInspector}
      >
        <SystemSymbol name="info.circle" />
      </button>
      <button
        type="button"
        className="iconbtn bar-overflow"
        aria-label={downloadWords ?? "More controls"}
        aria-busy={busy}
        onClick={(e) => void popUpUnder(e.currentTarget, overflowRows())}
      >
        {downloading ? <span className="spinner" aria-hidden="true" /> : <SystemSymbol name="chevron.right.2" />}
      </button>
      {uploadsControl}
    </TitleBarSlot>
  );
}
