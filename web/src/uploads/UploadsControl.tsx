// The uploads control in the title bar and the popover it opens: the queue's
// rows with their photos, failures and fixes, the storage used on the
// platform and whether the machine stays awake while uploading.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import {
  clearUploads,
  hasLid,
  keepAwake,
  retryUploads,
  showAccount,
  showJobInProvider,
  stopUpload,
} from "../ipc/bindings";
import { SystemSymbol, type SymbolName } from "../elements/SystemSymbol";
import { popUpAt, type MenuRow } from "../elements/sheets";
import { isActive, type UploadRow, type UploadsShown } from "../jobs/uploads";
import type { Storage } from "../main/uploads";
import { photoWhoseWords } from "../grid/inspectorWords";
import { useVoice } from "../voice";
import {
  controlShape,
  fixKey,
  fixList,
  fixesToDo,
  labelBoard,
  ourRows,
  popoverRows,
  rowShown,
  type PopRow,
} from "./board";
import { FixItem, MarkAllFixed, useFixTicks, type FixTicks } from "./FixBand";
import {
  failureWords,
  moreWaitingWords,
  pausedElsewhereWords,
  queueStopWords,
  showInProviderWords,
  sleepWords,
  stopUploadingWords,
  storageWords,
  toFixHeading,
  unconfirmedWords,
  uploadAgainLabel,
  uploadAgainWords,
  uploadNotKept,
  uploadRowMenuWords,
  uploadsControlLabel,
  uploadsPopoverLabels,
  type MenuItems,
  type PhotoLeft,
} from "./words";
import "./uploads.css";
import type * as wire from "../ipc/bindings";

export type UploadsControlProps = {
  board: UploadsShown | null;
  storage: Storage | null;
  items: MenuItems | null;
  openJob: (job: number) => void;
  // Given where the screen offers to upload a job again: the job's page
  // opens on its upload sheet.
  uploadAgain?: (job: number) => void;
};

const pct = (fraction: number) => `${(Math.min(1, Math.max(0, fraction)) * 100).toFixed(1)}%`;

function Meter({ fraction, still }: { fraction: number; still: boolean }) {
  return (
    <div className={still ? "meter still" : "meter"} aria-hidden="true">
      <span style={{ width: pct(fraction) }} />
    </div>
  );
}

type Awake = { kept: boolean; lid: boolean };

// Everything the popover can move focus to, in document order.
function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(
    root.querySelectorAll<HTMLElement>('button:not(:disabled), input:not(:disabled), [tabindex]:not([tabindex="-1"])'),
  ).filter((el) => el.getClientRects().length > 0 || el === document.activeElement);
}

// The drawn control, for the finish bar's "show the uploads at this job".
const openers = new Set<(job: number) => void>();

// Opens the popover at the job's row (focusing it when already open);
// nothing while no control is drawn.
export function openUploadsAt(job: number): void {
  openers.forEach((open) => open(job));
}

export function UploadsControl(props: UploadsControlProps) {
  const { board } = props;
  const { provider } = useVoice();
  const shape = controlShape(board);
  const [open, setOpen] = useState(false);
  const [atJob, setAtJob] = useState<{ job: number } | null>(null);
  const control = useRef<HTMLButtonElement>(null);
  const wasPresent = useRef(shape.present);
  useEffect(() => {
    if (!shape.present) return;
    const at = (job: number) => {
      setAtJob({ job });
      setOpen(true);
    };
    openers.add(at);
    return () => void openers.delete(at);
  }, [shape.present]);
  useEffect(() => {
    // When the control goes away with nothing focused, the search field takes focus.
    if (wasPresent.current && !shape.present && (!document.activeElement || document.activeElement === document.body))
      document.querySelector<HTMLInputElement>('input[type="search"]')?.focus();
    wasPresent.current = shape.present;
    if (!shape.present) setOpen(false);
  }, [shape.present]);
  if (!shape.present || board === null) return null;
  const label = uploadsControlLabel(labelBoard(board), provider);
  const glyph: SymbolName =
    shape.shape === "paused" ? "pause" : shape.shape === "stopped" ? "exclamationmark" : "arrow.up";
  return (
    <>
      <button
        type="button"
        ref={control}
        className="iconbtn uploads-control"
        aria-haspopup="dialog"
        aria-controls="uploads-popover"
        aria-expanded={open}
        aria-label={label}
        title={uploadsPopoverLabels.uploads}
        onClick={() => setOpen((o) => !o)}
      >
        {shape.shape === "idle" || shape.fraction === null ? (
          <SystemSymbol name="arrow.up.circle" />
        ) : (
          <span className={`up-progress ${shape.shape}`} aria-hidden="true">
            <SystemSymbol name={glyph} />
            <span className="up-bar">
              <span className="up-bar-fill" style={{ width: pct(shape.fraction) }} />
            </span>
          </span>
        )}
        {shape.dot && <span className="up-dot" aria-hidden="true" />}
      </button>
      {open &&
        createPortal(
          <UploadsPopover
            {...props}
            board={board}
            control={control}
            shape={shape.shape}
            atJob={atJob}
            close={() => setOpen(false)}
          />,
          document.body,
        )}
    </>
  );
}

function UploadsPopover(
  props: UploadsControlProps & {
    board: UploadsShown;
    control: React.RefObject<HTMLButtonElement>;
    shape: string;
    atJob: { job: number } | null;
    close: () => void;
  },
) {
  const { board, items, control, close } = props;
  const { provider, device, speak: say } = useVoice();
  const pop = useRef<HTMLDivElement>(null);
  const [now, setNow] = useState(() => Date.now());
  const [awake, setAwake] = useState<Awake | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [lastKey, setLastKey] = useState<string | null>(null);
  const rows = useMemo(() => popoverRows(board), [board]);
  const ours = useMemo(() => ourRows(board), [board]);
  const ticks = useFixTicks(ours, say);

  const readAwake = useCallback(() => {
    Promise.all([keepAwake(), hasLid()]).then(
      ([kept, lid]) => setAwake({ kept, lid }),
      () => {},
    );
  }, []);

  // Opening: now for relative times, the keep-awake reading, focus on the
  // item in the tab order or the popover itself.
  useEffect(() => {
    setNow(Date.now());
    readAwake();
    window.addEventListener("focus", readAwake);
    const root = pop.current;
    const item = root?.querySelector<HTMLElement>('[role="treeitem"][tabindex="0"]');
    (item ?? root)?.focus();
    const button = control.current;
    return () => {
      window.removeEventListener("focus", readAwake);
      const active = document.activeElement;
      if (!active || active === document.body || (root && root.contains(active))) button?.focus();
    };
  }, [readAwake, control]);

  // Asked to show a job: its row takes focus.
  const atJob = props.atJob;
  useEffect(() => {
    if (atJob) pop.current?.querySelector<HTMLElement>(`[data-key="row-${atJob.job}"]`)?.focus();
  }, [atJob]);

  // Light dismiss: a press outside, or Escape.
  useEffect(() => {
    const down = (e: MouseEvent) => {
      const target = e.target as Node;
      if (pop.current?.contains(target) || control.current?.contains(target)) return;
      close();
    };
    const key = (e: globalThis.KeyboardEvent) => e.key === "Escape" && close();
    document.addEventListener("mousedown", down, true);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", down, true);
      document.removeEventListener("keydown", key);
    };
  }, [close, control]);

  const box = control.current?.getBoundingClientRect();
  const style = box
    ? { top: `${box.bottom + 4}px`, right: `${Math.max(8, window.innerWidth - box.right)}px` }
    : undefined;

  // The tree's one item in the tab order: the one focused last while it is
  // still drawn, else the first row.
  const liveKey = rows.some((r) => lastKey !== null && ownsKey(r, lastKey, expanded))
    ? lastKey
    : (rows[0]?.key ?? null);

  const onPopKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Tab" || !pop.current) return;
    const all = focusables(pop.current);
    if (all.length === 0) return;
    const at = all.indexOf(document.activeElement as HTMLElement);
    e.preventDefault();
    const next = at < 0 ? (e.shiftKey ? all.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + all.length) % all.length;
    all[next].focus();
  };

  const act = {
    open: (job: number) => {
      close();
      props.openJob(job);
    },
    again: props.uploadAgain
      ? (job: number) => {
          close();
          props.uploadAgain?.(job);
        }
      : null,
    stop: (row: UploadRow) =>
      void stopUpload(row.job, row.press).then(
        (a) => a.outcome === "not-kept" && say({ text: uploadNotKept, fault: true }),
        () => {},
      ),
    toggle: (key: string) =>
      setExpanded((s) => {
        const n = new Set(s);
        if (n.has(key)) n.delete(key);
        else n.add(key);
        return n;
      }),
  };

  const queue = board.queue;
  const elsewhere = board.elsewhere?.rows.length ? board.elsewhere : null;
  const storage = props.storage;
  const storageShown = storage && !storage.unlimited && storage.allowed > 0 ? storage : null;
  const uploading = props.shape === "uploading";
  return (
    <div
      id="uploads-popover"
      className="up-pop"
      role="dialog"
      aria-label={uploadsPopoverLabels.uploads}
      tabIndex={-1}
      ref={pop}
      style={style}
      onKeyDown={onPopKey}
    >
      <div className="up-head">
        <h2>{uploadsPopoverLabels.uploads}</h2>
        <button type="button" className="small" onClick={() => void clearUploads().catch(() => {})}>
          {uploadsPopoverLabels.clear}
        </button>
      </div>
      {queue.state === "stopped" ? (
        <div className="up-strip alert">
          <SystemSymbol name="exclamationmark.triangle.fill" />
          <p>{queueStopWords(queue.stop, provider)}</p>
          {queue.stop.stop === "login-refused" && (
            <button type="button" className="small" onClick={() => void showAccount().catch(() => {})}>
              {uploadsPopoverLabels.showAccount}
            </button>
          )}
          {queue.stop.stop === "unreachable" && (
            <button type="button" className="small" onClick={() => void retryUploads().catch(() => {})}>
              {uploadsPopoverLabels.tryAgain}
            </button>
          )}
        </div>
      ) : (
        elsewhere && (
          <div className="up-strip quiet">
            <SystemSymbol name="pause.circle" />
            <p>{pausedElsewhereWords(elsewhere.login, provider)}</p>
          </div>
        )
      )}
      <ul
        className="up-list"
        role="tree"
        aria-label={uploadsPopoverLabels.uploads}
        onKeyDown={(e) => treeKey(e, act, expanded)}
      >
        {rows.map((r) => (
          <PopoverRow
            key={r.key}
            row={r}
            now={now}
            items={items}
            ticks={ticks}
            expanded={expanded.has(r.key)}
            liveKey={liveKey}
            setLastKey={setLastKey}
            act={act}
          />
        ))}
      </ul>
      {(storageShown || (awake && uploading)) && (
        <div className="up-foot">
          {storageShown && (
            <p className="storage">
              {storageWords(storageShown, provider)}
              <Meter fraction={storageShown.used / storageShown.allowed} still />
            </p>
          )}
          {awake && uploading && (
            <p className="lid">
              <SystemSymbol name={awake.kept ? (awake.lid ? "laptopcomputer" : "display") : "moon"} />
              {sleepWords(awake.kept, awake.lid, device)}
            </p>
          )}
        </div>
      )}
    </div>
  );
}

type Acts = {
  open: (job: number) => void;
  again: ((job: number) => void) | null;
  stop: (row: UploadRow) => void;
  toggle: (key: string) => void;
};

// Whether the row's own key, or one of its photos' or fixes', is `key`.
function ownsKey(r: PopRow, key: string, expanded: ReadonlySet<string>): boolean {
  if (r.key === key) return true;
  if (!expanded.has(r.key)) return false;
  return key.startsWith(`photo-${r.row.job}-`) || key.startsWith(`fix-${r.row.job}:`);
}

function treeKey(e: KeyboardEvent<HTMLUListElement>, act: Acts, expanded: ReadonlySet<string>) {
  const item = e.target as HTMLElement;
  if (item.getAttribute("role") !== "treeitem") return;
  const tree = e.currentTarget;
  const items = Array.from(tree.querySelectorAll<HTMLElement>('[role="treeitem"]'));
  const at = items.indexOf(item);
  const go = (i: number) => items[Math.max(0, Math.min(items.length - 1, i))]?.focus();
  const level1 = item.getAttribute("aria-level") === "1";
  const key = item.dataset.key ?? "";
  switch (e.key) {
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
      go(items.length - 1);
      break;
    case "ArrowRight":
      if (!level1 || !item.hasAttribute("aria-expanded")) return;
      if (expanded.has(key)) go(at + 1);
      else act.toggle(key);
      break;
    case "ArrowLeft":
      if (!level1) item.parentElement?.closest<HTMLElement>('[role="treeitem"]')?.focus();
      else if (expanded.has(key)) act.toggle(key);
      else return;
      break;
    case "Enter":
      if (!level1 || !item.hasAttribute("data-opens")) return;
      act.open(Number(item.dataset.job));
      break;
    case " ":
      if (level1) return;
      item.querySelector<HTMLInputElement>(".up-check input")?.click();
      break;
    default:
      return;
  }
  e.preventDefault();
}

function PopoverRow({
  row: r,
  now,
  items,
  ticks,
  expanded,
  liveKey,
  setLastKey,
  act,
}: {
  row: PopRow;
  now: number;
  items: MenuItems | null;
  ticks: FixTicks;
  expanded: boolean;
  liveKey: string | null;
  setLastKey: (key: string) => void;
  act: Acts;
}) {
  const { row, ours, key } = r;
  const { provider } = useVoice();
  const shown = rowShown(r, provider, now, act.again !== null);
  const { status, note, icon, fraction, expandable, opens } = shown;
  const active = isActive(row.standing);
  const id = `up-${key}`;
  const focusable = liveKey === key;
  const menu = (x: number, y: number) => {
    const words = uploadRowMenuWords(provider);
    const rows: MenuRow[] = [];
    if (row.listed) rows.push({ kind: "item", title: words.open, choose: () => act.open(row.job) });
    rows.push({ kind: "item", title: words.show, choose: () => void showJobInProvider(row.job).catch(() => {}) });
    rows.push({ kind: "separator" });
    rows.push({ kind: "item", title: words.stop, enabled: active && !row.stopping, choose: () => act.stop(row) });
    void popUpAt(rows, x, y);
  };
  const button = (label: string, symbol: SymbolName, onClick: () => void, disabled = false) => (
    <button
      type="button"
      className="iconbtn up-act"
      tabIndex={focusable ? 0 : -1}
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
    >
      <SystemSymbol name={symbol} />
    </button>
  );
  let actButton: ReactNode = <span className="up-act" />;
  if (shown.act?.act === "stop")
    actButton = button(stopUploadingWords(row.name), "xmark.circle.fill", () => act.stop(row), !shown.act.enabled);
  else if (shown.act?.act === "show")
    actButton = button(
      showInProviderWords(row.name, provider),
      "arrow.up.forward.app",
      () => void showJobInProvider(row.job).catch(() => {}),
    );
  else if (shown.act?.act === "again")
    actButton = button(uploadAgainWords(row.name), "arrow.clockwise.circle", () => act.again?.(row.job));
  return (
    <li
      role="treeitem"
      aria-level={1}
      className="up-item"
      aria-labelledby={`${id}-name ${id}-status`}
      aria-describedby={note ? `${id}-note` : undefined}
      aria-expanded={expandable ? expanded : undefined}
      data-key={key}
      data-job={row.job}
      data-opens={opens ? "" : undefined}
      tabIndex={focusable ? 0 : -1}
      onFocus={(e) => e.target === e.currentTarget && setLastKey(key)}
      onContextMenu={(e) => {
        if (!ours) return;
        e.preventDefault();
        e.stopPropagation();
        menu(e.clientX, e.clientY);
      }}
      onKeyDown={(e) => {
        if (!ours || e.target !== e.currentTarget || !(e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)))
          return;
        e.preventDefault();
        const b = e.currentTarget.querySelector(".up-row")!.getBoundingClientRect();
        menu(b.left + 24, b.bottom);
      }}
    >
      <div className="up-row">
        <span className="up-disc" onClick={() => expandable && act.toggle(key)}>
          {expandable && <SystemSymbol name="chevron.right" />}
        </span>
        <span className={`up-icon ${icon.tone}`}>
          <SystemSymbol name={icon.symbol} />
        </span>
        <div className="up-body" onDoubleClick={() => opens && act.open(row.job)}>
          <span className="up-name" id={`${id}-name`}>
            {row.name}
          </span>
          {fraction && <Meter fraction={fraction.fraction} still={fraction.still} />}
          <span className={status.alert ? "up-status alert" : "up-status"} id={`${id}-status`}>
            {status.text}
          </span>
          {note && (
            <span className={note.alert ? "up-status alert" : "up-note"} id={`${id}-note`}>
              {note.text}
            </span>
          )}
        </div>
        {ours ? actButton : <span className="up-act" />}
      </div>
      {expandable && expanded && (
        <RowChildren
          row={row}
          items={items}
          ticks={ticks}
          liveKey={liveKey}
          setLastKey={setLastKey}
          act={act}
          links={{ open: shown.openLink, again: shown.againLink }}
        />
      )}
    </li>
  );
}

function Group({
  title,
  count,
  extra,
  children,
}: {
  title: string;
  count: number | null;
  extra?: ReactNode;
  children: ReactNode;
}) {
  return (
    <li role="none" className="up-group">
      <div className="up-group-head">
        <h3>{title}</h3>
        {count !== null && <span className="count">{count}</span>}
        {extra}
      </div>
      <ul role="group">{children}</ul>
    </li>
  );
}

function RowChildren({
  row,
  items,
  ticks,
  liveKey,
  setLastKey,
  act,
  links,
}: {
  row: UploadRow;
  items: MenuItems | null;
  ticks: FixTicks;
  liveKey: string | null;
  setLastKey: (key: string) => void;
  act: Acts;
  links: { open: boolean; again: boolean };
}) {
  const { provider } = useVoice();
  const s = row.standing;
  if (s.standing === "unreadable") return null;
  const photo = (
    key: string,
    symbol: SymbolName,
    p: Pick<wire.LeftShown, "frame" | "people" | "group">,
    reason: ReactNode,
    failed = false,
  ) => (
    <li
      key={key}
      role="treeitem"
      aria-level={2}
      className={failed ? "up-photo failed" : "up-photo"}
      data-key={key}
      tabIndex={liveKey === key ? 0 : -1}
      onFocus={(e) => e.target === e.currentTarget && setLastKey(key)}
    >
      <SystemSymbol name={symbol} />
      <span className="file">{p.frame}</span>
      <span className="who">{photoWhoseWords(p.people, p.group)}</span>
      {reason}
    </li>
  );
  const left = (list: PhotoLeft[], unconfirmed: boolean) =>
    list.map((p) =>
      photo(
        `photo-${row.job}-${p.frame}`,
        "exclamationmark.triangle.fill",
        p,
        <span className="why">
          {unconfirmed
            ? p.why?.failure === "not-sent"
              ? failureWords(p.why, provider)
              : unconfirmedWords(provider)
            : p.why
              ? failureWords(p.why, provider)
              : null}
        </span>,
        true,
      ),
    );
  const fixes = fixList(s);
  const toDo = fixesToDo(s);
  const groups: ReactNode[] = [];
  if (s.standing === "uploading") {
    if (s.flying.length > 0)
      groups.push(
        <Group key="flying" title={uploadsPopoverLabels.uploadingNow} count={null}>
          {s.flying.map((f) =>
            photo(
              `photo-${row.job}-${f.frame}`,
              "arrow.up.circle",
              f,
              <Meter fraction={f.size === 0 ? 0 : f.sent / f.size} still={false} />,
            ),
          )}
        </Group>,
      );
    const more = s.photos - s.finished - s.flying.length;
    if (s.flying.length > 0 && more > 0)
      groups.push(
        <li key="more" role="none" className="up-more">
          {moreWaitingWords(more)}
        </li>,
      );
    if (s.failed.length > 0)
      groups.push(
        <Group key="failed" title={uploadsPopoverLabels.didNotUpload} count={s.failed.length}>
          {left(s.failed, false)}
        </Group>,
      );
  }
  const notUploaded = s.standing === "ended" ? s.notUploaded : s.standing === "discarded" ? s.failed : [];
  if (notUploaded.length > 0)
    groups.push(
      <Group key="not-uploaded" title={uploadsPopoverLabels.notUploaded} count={notUploaded.length}>
        {left(notUploaded, false)}
      </Group>,
    );
  if (s.standing === "ended" && s.unconfirmed.length > 0)
    groups.push(
      <Group key="unconfirmed" title={uploadsPopoverLabels.unconfirmed} count={s.unconfirmed.length}>
        {left(s.unconfirmed, true)}
      </Group>,
    );
  if (fixes.length > 0)
    groups.push(
      <Group
        key="fixes"
        title={toFixHeading(provider)}
        count={toDo.length}
        extra={<MarkAllFixed job={row.job} fixes={toDo} ticks={ticks} />}
      >
        {fixes.map(({ fix, done }) => {
          const key = `fix-${fixKey(row.job, fix)}`;
          return (
            <FixItem
              key={key}
              id={key.replace(/[^A-Za-z0-9_-]/g, "_")}
              job={row.job}
              fix={fix}
              done={done}
              ticks={ticks}
              items={items}
              asTreeItem={{ tabIndex: liveKey === key ? 0 : -1, onFocus: () => setLastKey(key) }}
            />
          );
        })}
      </Group>,
    );
  return (
    <ul role="group" className="up-children">
      {groups}
      {links.open && (
        <li role="none">
          <button type="button" className="up-link" onClick={() => act.open(row.job)}>
            {uploadsPopoverLabels.openJob}
          </button>
        </li>
      )}
      {links.again && (
        <li role="none">
          <button type="button" className="up-link" onClick={() => act.again?.(row.job)}>
            {uploadAgainLabel}
          </button>
        </li>
      )}
    </ul>
  );
}
