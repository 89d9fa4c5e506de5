// Photos to fix in the platform's web app: the ticking of fixes (one set a
// screen), one fix drawn with its why, how and mark, and the band at the head
// of the job's page.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { markFixDone, markFixesDone, showJobInProvider } from "../ipc/bindings";
import { SystemSymbol } from "../elements/SystemSymbol";
import type { UploadRow } from "../jobs/uploads";
import type { Said } from "../words";
import { useVoice } from "../voice";
import { fixKey, fixList, fixesToDo, keepTicked } from "./board";
import {
  fixedCheckboxWords,
  fixesAllFixed,
  fixesMarkedWords,
  fixNotMarked,
  fixesNotMarked,
  fixTaggedGroup,
  fixTallyWords,
  fixWords,
  groupPhotoWords,
  markFault,
  showInProviderShortWords,
  toFixHeading,
  uploadsPopoverLabels,
  type Fix,
  type MenuItems,
} from "./words";
import "./uploads.css";

export type FixTicks = {
  ticked: ReadonlySet<string>;
  tickOne: (job: number, fix: Fix) => void;
  tickAll: (job: number, fixes: readonly Fix[]) => void;
};

// The fixes this screen has ticked and not yet seen done. Whenever the rows
// change, only ticks on fixes still to do are kept.
export function useFixTicks(rows: readonly UploadRow[], say: (said: Said) => void): FixTicks {
  const [ticked, setTicked] = useState<Set<string>>(() => new Set());
  useEffect(() => setTicked((t) => (t.size === 0 ? t : keepTicked(t, rows))), [rows]);
  const untick = useCallback(
    (keys: string[]) =>
      setTicked((t) => {
        const next = new Set(t);
        keys.forEach((k) => next.delete(k));
        return next;
      }),
    [],
  );
  const tickedRef = useRef(ticked);
  tickedRef.current = ticked;
  const tickOne = useCallback(
    (job: number, fix: Fix) => {
      const key = fixKey(job, fix);
      if (tickedRef.current.has(key)) return;
      setTicked((t) => new Set(t).add(key));
      markFixDone(job, fix.frame, fix.photo).then(
        (answer) => {
          const fault = markFault(answer, false);
          if (!fault) return;
          untick([key]);
          say(fault);
        },
        () => {
          untick([key]);
          say({ text: fixNotMarked, fault: true });
        },
      );
    },
    [say, untick],
  );
  const tickAll = useCallback(
    (job: number, fixes: readonly Fix[]) => {
      const open = fixes.filter((f) => !tickedRef.current.has(fixKey(job, f)));
      if (open.length === 0) return;
      const keys = open.map((f) => fixKey(job, f));
      setTicked((t) => new Set([...t, ...keys]));
      markFixesDone(
        job,
        open.map((f) => ({ frame: f.frame, photo: f.photo })),
      ).then(
        (answer) => {
          const fault = markFault(answer, true);
          if (fault) {
            untick(keys);
            say(fault);
          } else say({ text: fixesMarkedWords(open.length), fault: false });
        },
        () => {
          untick(keys);
          say({ text: fixesNotMarked, fault: true });
        },
      );
    },
    [say, untick],
  );
  return { ticked, tickOne, tickAll };
}

// The word "Fixed" with a hidden copy beside it, so the mark and the
// checkbox take the same width.
function FixedWord() {
  return (
    <span className="up-mark">
      {uploadsPopoverLabels.fixed}
      <span className="up-mark-reserve" aria-hidden="true">
        {uploadsPopoverLabels.fixed}
      </span>
    </span>
  );
}

export function FixItem({
  id,
  job,
  fix,
  done,
  ticks,
  items,
  asTreeItem,
  onCheckboxFocus,
}: {
  id: string;
  job: number;
  fix: Fix;
  done: boolean;
  ticks: FixTicks;
  items: MenuItems | null;
  asTreeItem?: { tabIndex: number; onFocus: () => void };
  onCheckboxFocus?: () => void;
}) {
  const { provider } = useVoice();
  const said = fixWords(fix.fix, provider, items);
  const group = fixTaggedGroup(fix);
  const described = [group ? `${id}-who` : null, said.why ? `${id}-why` : null, said.how ? `${id}-how` : null]
    .filter(Boolean)
    .join(" ");
  const ticked = ticks.ticked.has(fixKey(job, fix));
  return (
    <li
      id={id}
      className={done ? "up-photo fix done" : "up-photo fix"}
      data-key={id}
      role={asTreeItem ? "treeitem" : undefined}
      aria-level={asTreeItem ? 2 : undefined}
      tabIndex={asTreeItem?.tabIndex}
      onFocus={asTreeItem ? (e) => e.target === e.currentTarget && asTreeItem.onFocus() : undefined}
    >
      <SystemSymbol name="photo" />
      <div className="up-fix-body">
        <span className="file">{fix.name}</span>
        {group && (
          <span className="who" id={`${id}-who`}>
            {groupPhotoWords}
          </span>
        )}
        {said.why && (
          <p className="why" id={`${id}-why`}>
            {said.why}
          </p>
        )}
        {said.how && (
          <p className="how" id={`${id}-how`}>
            {said.how.map((piece, i) => (piece.bold ? <b key={i}>{piece.text}</b> : <span key={i}>{piece.text}</span>))}
          </p>
        )}
      </div>
      {done ? (
        <span className="up-fixed">
          <SystemSymbol name="checkmark.circle.fill" />
          <FixedWord />
        </span>
      ) : (
        <label className="up-check">
          <input
            type="checkbox"
            checked={ticked}
            aria-label={fixedCheckboxWords(fix.name)}
            aria-describedby={described || undefined}
            tabIndex={asTreeItem ? -1 : undefined}
            onFocus={onCheckboxFocus}
            onChange={() => !ticked && ticks.tickOne(job, fix)}
          />
          <FixedWord />
        </label>
      )}
    </li>
  );
}

// "Mark All as Fixed": the fixes to do not already ticked; disabled when
// none is left.
export function MarkAllFixed({
  job,
  fixes,
  ticks,
  className,
}: {
  job: number;
  fixes: readonly Fix[];
  ticks: FixTicks;
  className?: string;
}) {
  const open = fixes.filter((f) => !ticks.ticked.has(fixKey(job, f)));
  return (
    <button
      type="button"
      className={className ?? "small"}
      disabled={open.length === 0}
      onClick={() => ticks.tickAll(job, open)}
    >
      {uploadsPopoverLabels.markAllFixed}
    </button>
  );
}

// The band at the head of the job's page: shown while the job's upload has
// fixes to do; once shown it stays while the row has done fixes, so the
// last tick is seen as "All fixed".
export function FixBand({ row, items }: { row: UploadRow | null; items: MenuItems | null }) {
  const { provider, speak: say } = useVoice();
  const rows = useRows(row);
  const ticks = useFixTicks(rows, say);
  const [open, setOpen] = useState(true);
  const shown = useRef(false);
  const summary = useRef<HTMLElement>(null);
  const list = useRef<HTMLUListElement>(null);
  // Fixes ticked here, waiting to be read back done: whether their checkbox
  // had focus when ticked.
  const waiting = useRef(new Map<string, { name: string; focused: boolean }>());
  const focusedKey = useRef<string | null>(null);
  const standing = row?.standing ?? null;
  const all = standing ? fixList(standing) : [];
  const toDo = standing ? fixesToDo(standing) : [];
  const job = row?.job ?? 0;

  useLayoutEffect(() => {
    if (!standing) return;
    const doneKeys = new Set(all.filter((f) => f.done).map((f) => fixKey(job, f.fix)));
    let hadFocus = false;
    let lastIndex = -1;
    for (const [key, seen] of [...waiting.current]) {
      if (!doneKeys.has(key)) continue;
      waiting.current.delete(key);
      say({ text: fixedCheckboxWords(seen.name), fault: false });
      hadFocus ||= seen.focused;
      lastIndex = Math.max(
        lastIndex,
        all.findIndex((f) => fixKey(job, f.fix) === key),
      );
    }
    if (!hadFocus || (document.activeElement && document.activeElement !== document.body)) return;
    const boxes = all.map((f, i) => ({ f, i })).filter(({ f }) => !f.done);
    const next = boxes.find(({ i }) => i > lastIndex) ?? boxes[0];
    const box = next
      ? list.current?.querySelectorAll<HTMLInputElement>("input[type=checkbox]")[boxes.indexOf(next)]
      : null;
    (box ?? summary.current)?.focus();
  }, [row]);

  if (toDo.length > 0) shown.current = true;
  const doneCount = all.length - toDo.length;
  if (!row || !shown.current || (toDo.length === 0 && doneCount === 0)) return null;
  const remain = toDo.length > 0;
  const titleId = `fixband-${row.job}-title`;
  const tick: FixTicks = {
    ...ticks,
    tickOne: (j, fix) => {
      const focused = focusedKey.current === fixKey(j, fix) && document.activeElement instanceof HTMLInputElement;
      waiting.current.set(fixKey(j, fix), { name: fix.name, focused });
      ticks.tickOne(j, fix);
    },
  };
  return (
    <section className="up-fixband">
      <details
        className={remain ? "calib look" : "calib"}
        open={open}
        onToggle={(e) => setOpen(e.currentTarget.open)}
        aria-labelledby={titleId}
      >
        <summary ref={summary}>
          <SystemSymbol name="chevron.right" />
          <h2 id={titleId}>{toFixHeading(provider)}</h2>
          <span className={remain ? "tally attention" : "tally"}>
            {remain ? fixTallyWords(toDo.length, all.length) : fixesAllFixed}
          </span>
        </summary>
        <div className="up-fixband-head">
          <MarkAllFixed
            job={row.job}
            fixes={toDo}
            ticks={{
              ...ticks,
              tickAll: (j, fixes) => {
                fixes.forEach((f) => waiting.current.set(fixKey(j, f), { name: f.name, focused: false }));
                ticks.tickAll(j, fixes);
              },
            }}
            className="small up-fixband-all"
          />
        </div>
        <ul aria-labelledby={titleId} ref={list}>
          {all.map(({ fix, done }) => (
            <FixItem
              key={fixKey(row.job, fix)}
              id={`band-fix-${row.job}-${fix.frame}-${fix.photo}`.replace(/[^A-Za-z0-9_-]/g, "_")}
              job={row.job}
              fix={fix}
              done={done}
              ticks={tick}
              items={items}
              onCheckboxFocus={() => (focusedKey.current = fixKey(row.job, fix))}
            />
          ))}
        </ul>
      </details>
      <button
        type="button"
        className="small up-fixband-show"
        onClick={() => void showJobInProvider(row.job).catch(() => {})}
      >
        {showInProviderShortWords(provider)}
      </button>
    </section>
  );
}

function useRows(row: UploadRow | null): UploadRow[] {
  return useMemo(() => (row ? [row] : []), [row]);
}
