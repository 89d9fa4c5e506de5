// The jobs list: the studio's jobs grouped by shoot day with what this
// machine holds of each, searched per keystroke, filtered by holding,
// refreshed from the platform, and each row's one act (download, reopen,
// finish or discard).

import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import {
  events,
  finishJob,
  jobs as readJobs,
  offerSearch,
  popupJobMenu,
  refreshJobs,
  reopenJob,
  restoreJobs,
  selectJob,
} from "../ipc/bindings";
import { MessageLine } from "../elements/elements";
import { SystemSymbol, type SymbolName } from "../elements/SystemSymbol";
import {
  ConfirmSheet,
  NoticeDock,
  leftReaders,
  popUpUnder,
  warnedRetry,
  type AskUploadLeft,
  type MenuRow,
} from "../elements/sheets";
import { localDate } from "../dates";
import { jobsWords } from "../words";
import { hear, useEvents } from "../ipc/useEvents";
import { useVoice } from "../voice";
import {
  emptyFace,
  filterOf,
  filtered,
  filters,
  holdingsById,
  metaLine,
  narrowed,
  relativeDay,
  sections,
  syncLine,
  type FilterKey,
  type Holdings,
  type JobRow,
  type JobsView,
} from "./list";
import type { DownloadRunner } from "./runners";
import { jobsCells, type Cell, type CellKind, type CellLine, type UploadsShown } from "./uploads";
import {
  agoAgainst,
  downloadStepWords,
  finishAnswer,
  finishedWords,
  finishHint,
  finishQuestion,
  holdingWords,
  reopenedWords,
  sameOffer,
  type CloseControl,
  type DownloadStep,
  type JobHolding,
  type RowOffer,
} from "./words";

export type JobsListProps = {
  notice?: ReactNode;
  windowNotice?: ReactNode;
  holdings: Holdings | null;
  rereadHoldings: () => void;
  download: DownloadRunner;
  open: (job: JobRow) => void;
  askUploadLeft: AskUploadLeft;
  // The uploads board the main window reads; null until its first reading.
  uploads?: UploadsShown | null;
  // The title bar's uploads control.
  uploadsControl?: ReactNode;
  footer?: ReactNode;
};

type FinishAsk = { job: number; lead: string; control: CloseControl; taps: boolean };

const pad = (n: number) => String(n).padStart(2, "0");

export function JobsList(props: JobsListProps) {
  const { holdings, rereadHoldings, download, open, askUploadLeft } = props;
  const { device, provider, speak } = useVoice();
  const [view, setView] = useState<JobsView | null>(null);
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<FilterKey>("all");
  const [syncing, setSyncing] = useState(false);
  const [refusalDismissed, setRefusalDismissed] = useState(false);
  const [selected, setSelected] = useState<number | null>(null);
  const [finishAsk, setFinishAsk] = useState<FinishAsk | null>(null);
  const [refreshes, setRefreshes] = useState(0);
  const [today, setToday] = useState(() => localDate(new Date()));
  const [now, setNow] = useState(() => Date.now());
  const search = useRef<HTMLInputElement>(null);
  const queryRef = useRef(query);
  queryRef.current = query;
  const todayRef = useRef(today);
  todayRef.current = today;
  const refreshLanded = useRef(false);

  // ---- Refresh, restore, reading ----
  const refresh = useCallback(
    (asked: boolean) => {
      setSyncing(true);
      refreshJobs(queryRef.current, todayRef.current).then(
        (v) => {
          setSyncing(false);
          if (v.refusal !== null) setRefusalDismissed(false);
          if (v.query === queryRef.current) setView(v);
          refreshLanded.current = true;
          setRefreshes((n) => n + 1);
          const at = Date.now();
          setNow(at);
          if (asked && v.refusal === null) speak({ text: syncLine(v, device, at), fault: false });
        },
        () => setSyncing(false),
      );
    },
    [device, speak],
  );

  useEffect(() => {
    restoreJobs(queryRef.current, todayRef.current).then(
      (reply) => {
        if (refreshLanded.current) return;
        setView(reply);
        rereadHoldings();
      },
      () => {},
    );
    refresh(false);
    // Once, when the list is first drawn.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const reading = useRef(0);
  useEffect(() => {
    const asked = ++reading.current;
    readJobs(query, today).then(
      (reply) => asked === reading.current && setView(reply),
      () => {},
    );
  }, [query, today, refreshes]);

  useEffect(() => rereadHoldings(), [refreshes, rereadHoldings]);

  useEffect(() => {
    const tick = setInterval(() => {
      setNow(Date.now());
      setToday(localDate(new Date()));
    }, 30_000);
    return () => clearInterval(tick);
  }, []);

  useEffect(() => {
    offerSearch(true).catch(() => {});
    return () => void offerSearch(false).catch(() => {});
  }, []);

  // The refusal is spoken once for each new value.
  const spokenRefusal = useRef<string | null>(null);
  useEffect(() => {
    const r = view?.refusal ?? null;
    if (r !== null && r !== spokenRefusal.current) speak(jobsWords(r, device, provider));
    spokenRefusal.current = r;
  }, [view?.refusal, device, provider, speak]);

  // ---- What is drawn ----
  const held = useMemo(() => holdingsById(holdings), [holdings]);
  const shownRows = useMemo(() => (view ? filtered(view.rows, held, filter) : []), [view, held, filter]);
  const drawn = useMemo(() => sections(shownRows), [shownRows]);
  const order = useMemo(() => drawn.flatMap((s) => s.rows), [drawn]);
  const isNarrowed = narrowed(view, query, filter);
  const downloading = download.running?.job ?? null;

  useEffect(() => {
    if (selected !== null && !shownRows.some((r) => r.id === selected)) setSelected(null);
  }, [shownRows, selected]);

  useEffect(() => {
    selectJob(selected === null || selected === downloading ? null : selected).catch(() => {});
  }, [selected, downloading]);

  const openable = (row: JobRow) => (held.get(row.id)?.openable ?? false) && row.id !== downloading;

  // ---- Acts ----
  const act = useCallback(
    (row: JobRow, offer: RowOffer) => {
      if (offer.act === "download") download.start(row.id, row.lead);
      else if (offer.act === "reopen") {
        reopenJob(row.id).then(
          (r) => {
            speak(reopenedWords(r, device));
            rereadHoldings();
          },
          () => {},
        );
      } else {
        setFinishAsk({
          job: row.id,
          lead: row.lead,
          control: offer.control,
          taps: held.get(row.id)?.colleaguesTaps ?? false,
        });
      }
    },
    [download, speak, device, rereadHoldings, held],
  );

  const finish = useCallback(
    async (ask: FinishAsk) => {
      setFinishAsk(null);
      try {
        const reply = await warnedRetry(
          (warned) => finishJob(ask.job, ask.control, warned),
          leftReaders.finishJob,
          (left) => askUploadLeft(left, { door: "finish", control: ask.control }),
        );
        if (reply === null) return;
        const said = finishedWords(reply, ask.control, device);
        if (said) speak(said);
        rereadHoldings();
      } catch {
        // A failed call says nothing.
      }
    },
    [askUploadLeft, device, speak, rereadHoldings],
  );

  // The menu bar's act for the selected job. The act names what the back
  // end's selected row offers; it runs only on a row offering the same, so
  // a selection that moved meanwhile never takes another job's act.
  useEvents([
    hear(events.actOnTheSelectedJob, (r) => {
      if (selected === null) return;
      const row = order.find((x) => x.id === selected);
      const offer: RowOffer | undefined = r.payload?.act;
      const own = held.get(selected)?.offer ?? null;
      if (row && offer && typeof offer === "object" && own && sameOffer(own, offer)) act(row, own);
    }),
    hear(events.search, () => {
      search.current?.focus();
      search.current?.select();
    }),
  ]);

  // ---- Title bar controls ----
  const filterLabel = filter === "all" ? "Filter jobs" : `Filter jobs, showing ${filterOf(filter).title(device)}`;
  const filterRows = (): MenuRow[] =>
    filters.map((f) => ({
      kind: "item",
      title: f.title(device),
      symbol: f.symbol,
      checked: f.key === filter,
      choose: () => setFilter(f.key),
    }));
  const overflowRows = (): MenuRow[] => [
    { kind: "item", title: "Check for new jobs", enabled: !syncing, choose: () => refresh(true) },
    { kind: "submenu", title: filterLabel, checked: filter !== "all", rows: filterRows() },
  ];
  const resetFilters = () => {
    setQuery("");
    setFilter("all");
  };

  // ---- Keyboard on the grid ----
  const grid = useRef<HTMLDivElement>(null);
  const rowElement = (id: number) => grid.current?.querySelector<HTMLElement>(`[data-job="${id}"]`) ?? null;
  const moveTo = (id: number) => {
    setSelected(id);
    const el = rowElement(id);
    el?.focus();
    el?.scrollIntoView({ block: "nearest" });
  };
  const onGridKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    const rowEl = target.closest<HTMLElement>("[data-job]");
    if (!rowEl) return;
    const id = Number(rowEl.dataset.job);
    const row = order.find((r) => r.id === id);
    if (!row) return;
    const onButton = target !== rowEl;
    const buttons = Array.from(rowEl.querySelectorAll<HTMLButtonElement>("button[data-cell]"));
    const at = order.indexOf(row);
    const go = (index: number) => {
      e.preventDefault();
      const to = order[Math.max(0, Math.min(order.length - 1, index))];
      if (selected === null) moveTo(row.id);
      else if (to) moveTo(to.id);
    };
    switch (e.key) {
      case "Enter":
        if (!onButton && openable(row)) {
          e.preventDefault();
          open(row);
        }
        break;
      case "ArrowRight": {
        e.preventDefault();
        const i = onButton ? buttons.indexOf(target as HTMLButtonElement) + 1 : 0;
        buttons[Math.min(i, buttons.length - 1)]?.focus();
        break;
      }
      case "ArrowLeft":
        if (onButton) {
          e.preventDefault();
          const i = buttons.indexOf(target as HTMLButtonElement) - 1;
          (i >= 0 ? buttons[i] : rowEl).focus();
        }
        break;
      case "ArrowDown":
        go(at + 1);
        break;
      case "ArrowUp":
        go(at - 1);
        break;
      case "Home":
        go(0);
        break;
      case "End":
        go(order.length - 1);
        break;
    }
  };

  const tabRow = selected ?? order[0]?.id ?? null;
  const ago = agoAgainst(now);
  const cells = useMemo(
    () => jobsCells(props.uploads ?? null, provider, device, now),
    [props.uploads, provider, device, now],
  );
  const face = view ? emptyFace(view, shownRows.length, syncing, provider) : null;

  const refusalLine =
    view && view.refusal !== null && !refusalDismissed ? (
      <MessageLine said={jobsWords(view.refusal, device, provider)} onDismiss={() => setRefusalDismissed(true)} />
    ) : null;
  const downloadLine =
    download.last && !download.last.clean ? (
      <MessageLine said={download.last.said} onDismiss={download.dismiss} />
    ) : null;

  return (
    <section className="jobs-screen" aria-labelledby="jobs-heading">
      <header className="jobs-bar">
        <h1 id="jobs-heading">Jobs</h1>
        <span id="job-count" className="sync" hidden={!isNarrowed}>
          {view ? `${shownRows.length} of ${view.held}` : ""}
        </span>
        {!isNarrowed && <span className="sync">{syncLine(view, device, now)}</span>}
        <span className="gap" />
        <label className="search">
          <SystemSymbol name="magnifyingglass" />
          <span className="live">Find a job</span>
          <input
            id="find-a-job"
            ref={search}
            type="search"
            placeholder="Find a job"
            autoComplete="off"
            spellCheck={false}
            aria-describedby="job-count"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
        </label>
        <button
          type="button"
          className="iconbtn"
          data-folds=""
          id="check-for-new-jobs"
          aria-label={syncing ? "Syncing…" : "Check for new jobs"}
          title={syncing ? "Syncing…" : "Check for new jobs"}
          aria-busy={syncing}
          disabled={syncing}
          onClick={() => refresh(true)}
        >
          {syncing ? <span className="spinner" /> : <SystemSymbol name="arrow.clockwise" />}
        </button>
        <button
          type="button"
          className={filter === "all" ? "iconbtn" : "iconbtn filtering"}
          data-folds=""
          aria-label={filterLabel}
          title={filterLabel}
          aria-haspopup="menu"
          onClick={(e) => void popUpUnder(e.currentTarget, filterRows())}
        >
          <SystemSymbol
            name={filter === "all" ? "line.3.horizontal.decrease.circle" : "line.3.horizontal.decrease.circle.fill"}
          />
        </button>
        <button
          type="button"
          className="iconbtn bar-overflow"
          aria-label={syncing ? "Syncing…" : "More controls"}
          title={syncing ? "Syncing…" : "More controls"}
          aria-haspopup="menu"
          onClick={(e) => void popUpUnder(e.currentTarget, overflowRows())}
        >
          {syncing ? <span className="spinner" /> : <SystemSymbol name="chevron.right.2" />}
        </button>
        {props.uploadsControl}
      </header>
      <NoticeDock>
        {refusalLine}
        {downloadLine}
        {props.windowNotice}
      </NoticeDock>
      <div className="list">
        {props.notice}
        {view === null ? (
          <p className="lone pending">Starting up…</p>
        ) : face ? (
          <div className="nothing">
            {face.kind === "syncing" ? <p className="lone pending">{face.text}</p> : <p>{face.text}</p>}
            {(face.kind === "filtered" || face.kind === "no-match") && (
              <button type="button" className="secondary" onClick={resetFilters}>
                {face.button}
              </button>
            )}
            {face.kind === "never-pulled" && <p className="pending">{face.more}</p>}
            {face.kind === "none" && <p>{face.more}</p>}
          </div>
        ) : (
          <div role="grid" aria-label="Jobs" className="jobs-list" ref={grid} onKeyDown={onGridKey}>
            {drawn.map((section) => (
              <div key={section.key ?? "all"} className="section">
                {section.key !== null && (
                  <div className="group">
                    <h2 id={`section-${section.key}`}>{section.title}</h2>
                    <span className="tally">{section.rows.length}</span>
                  </div>
                )}
                <ul
                  className="jobs"
                  role="rowgroup"
                  aria-labelledby={section.key !== null ? `section-${section.key}` : undefined}
                >
                  {section.rows.map((row) => (
                    <Row
                      key={row.id}
                      row={row}
                      holding={held.get(row.id) ?? null}
                      holdingsUnread={holdings?.couldNotBeRead ?? false}
                      ago={ago}
                      selected={selected === row.id}
                      inTabOrder={tabRow === row.id}
                      downloading={downloading === row.id ? (download.running?.step ?? "subjects") : null}
                      upload={cells.get(row.id) ?? null}
                      openable={openable(row)}
                      onSelect={() => setSelected(row.id)}
                      onOpen={() => open(row)}
                      onAct={(offer) => act(row, offer)}
                    />
                  ))}
                </ul>
              </div>
            ))}
          </div>
        )}
        {props.footer}
      </div>
      {finishAsk && (
        <ConfirmSheet
          id="finish-heading"
          open
          question={finishQuestion(finishAsk.control, device)}
          answer={finishAnswer(finishAsk.control)}
          onConfirm={() => void finish(finishAsk)}
          onCancel={() => setFinishAsk(null)}
        >
          <p>{finishHint(device, finishAsk.taps)}</p>
        </ConfirmSheet>
      )}
    </section>
  );
}

// A row act as a menu item.
export function offerTitle(offer: RowOffer): string {
  if (offer.act === "download") return "Download";
  if (offer.act === "reopen") return "Reopen";
  return offer.control === "remove-from-device" ? "Discard…" : "Finish…";
}

// The symbol drawn beside an upload line, by its kind.
const uploadLineSymbol: Record<CellKind, SymbolName> = {
  queued: "clock",
  running: "arrow.up.circle.fill",
  stopped: "stop.circle",
  fault: "exclamationmark.triangle.fill",
  look: "exclamationmark.triangle.fill",
  done: "checkmark.circle.fill",
};

function UploadLine({ line }: { line: CellLine }) {
  return (
    <div className={`progress up ${line.kind}`}>
      {line.track && (
        <div
          className={line.track.still ? "track fill still" : "track fill"}
          style={{ width: `${(Math.min(1, Math.max(0, line.track.fraction)) * 100).toFixed(1)}%` }}
        />
      )}
      <p className="line">
        <SystemSymbol name={uploadLineSymbol[line.kind]} />
        {line.text}
      </p>
    </div>
  );
}

function Row(props: {
  row: JobRow;
  holding: JobHolding | null;
  holdingsUnread: boolean;
  ago: (ms: number) => string;
  selected: boolean;
  inTabOrder: boolean;
  downloading: DownloadStep | null;
  upload: Cell | null;
  openable: boolean;
  onSelect: () => void;
  onOpen: () => void;
  onAct: (offer: RowOffer) => void;
}) {
  const { row, holding, downloading } = props;
  const { device } = useVoice();
  const offer = holding?.offer ?? null;
  const tag = row.day ? relativeDay(row.day.daysAgo) : null;
  const line = holding ? holdingWords(holding, device, props.holdingsUnread, props.ago) : null;
  const month = row.day
    ? new Intl.DateTimeFormat(undefined, { month: "short" }).format(
        new Date(row.day.year, row.day.month - 1, row.day.day),
      )
    : "";
  // The platform's Job menu for the row. A menu that could not be put up
  // is left at that: the row's button and the menu bar's Job menu still
  // offer its act.
  const menuAt = (x: number, y: number) => popupJobMenu(row.id, x, y).catch(() => {});
  const quiet = (e: MouseEvent) => e.stopPropagation();
  return (
    <li
      className="job"
      role="row"
      data-job={row.id}
      data-openable={props.openable ? "" : undefined}
      aria-selected={props.selected}
      tabIndex={props.inTabOrder ? 0 : -1}
      onClick={props.onSelect}
      onDoubleClick={() => props.openable && props.onOpen()}
      onContextMenu={(e) => {
        props.onSelect();
        if (offer && downloading === null) {
          e.preventDefault();
          void menuAt(e.clientX, e.clientY);
        }
      }}
    >
      <div className={row.day ? "when" : "when undated"} aria-hidden="true">
        <span className="date">{row.day ? pad(row.day.day).replace(/^0/, "") : "—"}</span>
        <span className="month">{month}</span>
      </div>
      <div role="gridcell" className="job-body">
        <p className="lead">
          {row.lead}
          {tag && <span className="tag">{tag}</span>}
        </p>
        {row.detail !== "" && <p className="detail">{row.detail}</p>}
        <p className="meta">{metaLine(row)}</p>
      </div>
      <div role="gridcell" className="standing">
        {downloading !== null ? (
          <div className="progress">
            <div className="track" />
            <p className="step" aria-live="polite">
              {downloadStepWords(downloading)}
            </p>
          </div>
        ) : (
          <>
            {props.upload?.line && <UploadLine line={props.upload.line} />}
            {props.upload?.meta ? (
              <p className="meta">{props.upload.meta}</p>
            ) : (
              line !== null && <p className={holding?.state === "held-and-closed" ? "meta due" : "meta"}>{line}</p>
            )}
          </>
        )}
      </div>
      <div role="gridcell" className="doing">
        {offer?.act === "download" ? (
          <button
            type="button"
            className="secondary"
            data-cell=""
            tabIndex={-1}
            disabled={downloading !== null}
            onClick={(e) => {
              quiet(e);
              props.onAct(offer);
            }}
          >
            Download
          </button>
        ) : (
          props.openable && (
            <button
              type="button"
              className="secondary"
              data-cell=""
              tabIndex={-1}
              aria-label={`Open ${row.lead}`}
              onClick={(e) => {
                quiet(e);
                props.onOpen();
              }}
            >
              Open
            </button>
          )
        )}
        {offer && (
          <button
            type="button"
            className="quiet"
            data-cell=""
            tabIndex={-1}
            aria-label={`What else ${row.lead} can do`}
            disabled={downloading !== null}
            onClick={(e) => {
              quiet(e);
              props.onSelect();
              const box = e.currentTarget.getBoundingClientRect();
              void menuAt(box.left, box.bottom);
            }}
          >
            ⋯
          </button>
        )}
      </div>
    </li>
  );
}
