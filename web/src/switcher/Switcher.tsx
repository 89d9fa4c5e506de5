// The job switcher: the sheet that drops from the job page's title to jump
// to another job. It lists the studio's jobs as the jobs list does, grouped
// by whether they are on this machine, narrows them as the person types,
// opens a job held here and downloads one that is not, with the download's
// progress in its row.

import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from "react";
import { jobs as readJobs } from "../ipc/bindings";
import { MessageLine } from "../elements/elements";
import { SystemSymbol } from "../elements/SystemSymbol";
import { useModalSheet } from "../elements/sheets";
import type { Holdings, JobRow, JobsView } from "../jobs/list";
import type { DownloadRunner, LastDownload } from "../jobs/runners";
import {
  agoAgainst,
  downloadStepWords,
  holdingWords,
  switcherCountWords,
  switcherLabels,
  switcherUnreadWords,
} from "../jobs/words";
import { localDate } from "../dates";
import { useVoice } from "../voice";
import "./switcher.css";
import {
  choiceOf,
  dotClass,
  groups,
  holdingOf,
  keptActive,
  listed,
  movedActive,
  rowDisabled,
  switcherMeta,
} from "./model";

type Reader = (query: string, today: string) => Promise<JobsView>;

export type SwitcherProps = {
  open: boolean;
  dismiss: () => void;
  current: number;
  holdings: Holdings | null;
  download: DownloadRunner;
  openJob: (row: JobRow) => void;
  anchor: HTMLElement | null;
  // Tests hand in their own reader.
  read?: Reader;
};

export function JobSwitcher({
  open,
  dismiss,
  current,
  holdings,
  download,
  openJob,
  anchor,
  read = readJobs,
}: SwitcherProps) {
  const { device } = useVoice();
  const dialog = useRef<HTMLDialogElement | null>(null);
  const field = useRef<HTMLInputElement | null>(null);
  const list = useRef<HTMLDivElement | null>(null);
  const [find, setFind] = useState("");
  const [view, setView] = useState<JobsView | null>(null);
  const [today, setToday] = useState(() => localDate(new Date()));
  const [now, setNow] = useState(() => Date.now());
  const [kept, setActive] = useState<number | null>(current);
  const [started, setStarted] = useState<ReadonlySet<number>>(new Set());
  const [lastAtStart, setLastAtStart] = useState<LastDownload | null>(null);
  const pressedOutside = useRef(false);

  useModalSheet(dialog, open, () => {
    const at = new Date();
    setToday(localDate(at));
    setNow(at.getTime());
    setActive(current);
    field.current?.focus();
  });

  // The anchor follows the title button's left edge.
  useLayoutEffect(() => {
    const d = dialog.current;
    if (!d || !open) return;
    if (anchor) d.style.setProperty("--anchor", `${anchor.getBoundingClientRect().left}px`);
    else d.style.removeProperty("--anchor");
  }, [open, anchor]);

  // Forgotten when the sheet closes.
  useEffect(() => {
    if (open) return;
    setFind("");
    setStarted(new Set());
    setLastAtStart(null);
  }, [open]);

  // Listing: only the latest reply counts; failures are ignored.
  const calls = useRef(0);
  useEffect(() => {
    if (!open) return;
    const call = ++calls.current;
    read(find, today).then(
      (reply) => call === calls.current && setView(reply),
      () => {},
    );
  }, [open, find, today, read]);

  const gs = groups(view, holdings, device);
  const rows = listed(gs);
  const downloading = download.running?.job ?? null;

  // The active row as drawn at once; the kept one follows after each reply.
  const active = keptActive(kept, current, rows);
  useEffect(() => {
    if (!open || view === null) return;
    setActive((a) => keptActive(a, current, rows));
    // Kept on the reply and the holdings, not on every draw.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, view, holdings, current]);

  useEffect(() => {
    if (!open || active === null) return;
    list.current?.querySelector(`#switcher-job-${active}`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, active]);

  const choose = (row: JobRow) => {
    const holding = holdingOf(holdings, row.id);
    switch (choiceOf(row.id, current, holding, downloading)) {
      case "close":
        dismiss();
        return;
      case "open":
        openJob(row);
        dismiss();
        return;
      case "download":
        setLastAtStart(download.last);
        setStarted((s) => new Set([...s, row.id]));
        download.start(row.id, row.lead);
        return;
      default:
        return;
    }
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      const row = rows.find((r) => r.id === active);
      if (row) choose(row);
      return;
    }
    const next = movedActive(e.key, active, rows);
    if (next === undefined) return;
    e.preventDefault();
    setActive(next);
  };

  // A click that began and ended outside the sheet's rectangle closes it.
  const outside = (e: { clientX: number; clientY: number }) => {
    const r = dialog.current?.getBoundingClientRect();
    if (!r) return false;
    return e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom;
  };
  const onPointerDown = (e: PointerEvent<HTMLDialogElement>) => {
    pressedOutside.current = outside(e);
  };
  const onClick = (e: MouseEvent<HTMLDialogElement>) => {
    const began = pressedOutside.current;
    pressedOutside.current = false;
    if (e.detail === 0 || e.target !== dialog.current) return;
    if (began && outside(e)) dismiss();
  };

  const last = download.last;
  const ended = last !== null && started.has(last.job) && last !== lastAtStart ? last : null;
  const ago = agoAgainst(now);
  const activeId = active !== null && rows.some((r) => r.id === active) ? `switcher-job-${active}` : undefined;

  return (
    <dialog
      ref={dialog}
      className="sheet switcher"
      aria-label={switcherLabels.title}
      onCancel={(e) => {
        e.preventDefault();
        dismiss();
      }}
      onPointerDown={onPointerDown}
      onClick={onClick}
    >
      {open && (
        <>
          <div className="switcher-field">
            <label className="search">
              <SystemSymbol name="magnifyingglass" />
              <span className="said">{switcherLabels.jump}</span>
              <input
                type="text"
                id="jump-to-a-job"
                ref={field}
                role="combobox"
                autoComplete="off"
                spellCheck={false}
                placeholder={switcherLabels.jump}
                aria-expanded={rows.length > 0}
                aria-controls="switcher-list"
                aria-describedby="switcher-keys"
                aria-activedescendant={activeId}
                value={find}
                onChange={(e) => setFind(e.target.value)}
                onKeyDown={onKey}
              />
            </label>
          </div>
          {ended && <MessageLine said={ended.said} />}
          {holdings?.couldNotBeRead && <MessageLine said={switcherUnreadWords(device)} />}
          <div className="switcher-list" ref={list}>
            <div id="switcher-list" role="listbox" aria-label={switcherLabels.title}>
              {gs.map((g) => (
                <div key={g.key}>
                  {g.title !== null && (
                    <div className="group">
                      <h2 id={`switcher-${g.key}`}>{g.title}</h2>
                      <span className="tally">{g.rows.length}</span>
                    </div>
                  )}
                  <ul role="group" aria-labelledby={g.title !== null ? `switcher-${g.key}` : undefined}>
                    {g.rows.map((row) => {
                      const holding = holdingOf(holdings, row.id);
                      const pulling = downloading === row.id;
                      const on = active === row.id;
                      const step = pulling && download.running?.step ? downloadStepWords(download.running.step) : null;
                      const held =
                        !pulling && holding !== null && holding.state !== "held"
                          ? holdingWords(holding, device, holdings?.couldNotBeRead ?? false, ago)
                          : null;
                      const meta = [switcherMeta(row), step ?? held].filter((t): t is string => !!t).join(" · ");
                      const disabled = rowDisabled(row.id, holding, downloading);
                      return (
                        <li
                          key={row.id}
                          id={`switcher-job-${row.id}`}
                          className={on ? "switcher-job on" : "switcher-job"}
                          role="option"
                          aria-selected={on}
                          aria-current={row.id === current ? true : undefined}
                          aria-disabled={disabled}
                          onMouseDown={(e) => e.preventDefault()}
                          onClick={() => choose(row)}
                        >
                          <i className={dotClass(holding, pulling)} aria-hidden="true" />
                          <span className="switcher-body">
                            <span className="lead" title={row.lead}>
                              {row.lead}
                            </span>
                            <span className="meta" title={meta}>
                              {meta}
                            </span>
                          </span>
                          <span className="switcher-tail" aria-hidden="true">
                            {pulling ? (
                              <span className="track">
                                <i />
                              </span>
                            ) : row.id === current ? (
                              <SystemSymbol name="checkmark" />
                            ) : holding?.offer?.act === "download" ? (
                              <SystemSymbol name="arrow.down.circle" />
                            ) : null}
                          </span>
                        </li>
                      );
                    })}
                  </ul>
                </div>
              ))}
              {view !== null && rows.length === 0 && <p className="lone">{switcherLabels.nothing}</p>}
            </div>
          </div>
          <p className="switcher-keys" aria-hidden="true">
            <span>
              <kbd>↑</kbd>
              <kbd>↓</kbd> {switcherLabels.move}
            </span>
            <span>
              <kbd>↵</kbd> {switcherLabels.enter}
            </span>
          </p>
          <p className="said" id="switcher-keys">
            {switcherLabels.keys}
          </p>
          <div className="live" role="status" aria-live="polite">
            {view !== null ? switcherCountWords(rows.length) : ""}
          </div>
          <div className="live" role="alert" aria-live="assertive">
            {ended ? ended.said.text : ""}
          </div>
        </>
      )}
    </dialog>
  );
}
