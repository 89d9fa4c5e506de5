// Flag handling for subject rows: menu rows, `set_flag` calls, the
// confirmation for "absent", and the live-region message once a reloaded
// view reflects the change.

import { useCallback, useEffect, useRef, useState } from "react";
import { events, offerFlags, setFlag, type FlagFromMenu, type FlagMenuRow, type FlagWritten } from "../ipc/bindings";
import { hear, useEvents } from "../ipc/useEvents";
import type { MenuRow } from "../elements/sheets";
import { ConfirmSheet } from "../elements/sheets";
import { SystemSymbol, type SymbolName } from "../elements/SystemSymbol";
import { flagControls, flagLabels, flagWords } from "../job/words";
import type { Flag, SubjectRow, SubjectsView } from "../job/view";
import type { Said } from "../words";

const flagGlyphs: Readonly<Record<Flag, SymbolName>> = Object.freeze({
  absent: "person.slash.fill",
  "needs-review": "flag.fill",
  "reshoot-requested": "repeat",
  "eyes-closed": "eye.slash",
});

// Chips for the flags set on a row.
export function FlagTags({ flags }: { flags: readonly Flag[] }) {
  if (flags.length === 0) return null;
  return (
    <p className="marks">
      {flags.map((f) => (
        <span key={f} className="tag">
          <SystemSymbol name={flagGlyphs[f]} />
          {flagLabels[f]}
        </span>
      ))}
    </p>
  );
}

export type FlagRow = FlagMenuRow & { symbol: string };

// One menu row per offered flag that has controls. Each toggles the current
// value; all are disabled while a write for the row is in flight.
export function flagRows(offered: readonly Flag[], row: SubjectRow, busy: boolean): FlagRow[] {
  const rows: FlagRow[] = [];
  for (const flag of offered) {
    const controls = flagControls[flag];
    if (!controls) continue;
    const raised = !row.flags.includes(flag);
    const control = raised ? controls.raise : controls.clear;
    rows.push({ flag, raised, title: control.title, symbol: control.symbol, enabled: !busy });
  }
  return rows;
}

type Written = { job: number; key: string; name: string; flag: Flag; raised: boolean; drawn: boolean; read: number };
type FlagState = "writing" | number;

export type FlagsInput = {
  job: number;
  view: SubjectsView | null;
  selected: string | null;
  drawnKeys: ReadonlySet<string>;
  photosUnder: (key: string) => number;
  afresh: number;
  readBack: number;
  reread: () => void;
  tell: (said: Said) => void;
};

const findRow = (view: SubjectsView, key: string) =>
  view.rows.find((r) => r.key === key) ?? view.elsewhere.find((r) => r.key === key) ?? null;
const offeredHere = (view: SubjectsView | null) => view?.flagsOffer.offer === "offered";

export function useFlags(input: FlagsInput) {
  const self = useRef(input);
  self.current = input;
  const [states, setStates] = useState<ReadonlyMap<string, FlagState>>(new Map());
  const queued = useRef<Written[]>([]);
  const [absent, setAbsent] = useState<{ job: number; key: string; name: string } | null>(null);
  const writable = offeredHere(input.view);

  useEffect(() => {
    setStates(new Map());
    queued.current = [];
    setAbsent(null);
  }, [input.job]);

  const busy = useCallback((key: string) => states.has(key), [states]);

  // Returns null when the current view no longer matches this request.
  const counts = (key: string, flag: Flag, raised: boolean, job: number) => {
    const s = self.current;
    if (s.job !== job || !s.view) return null;
    const row = findRow(s.view, key);
    if (!row || row.flags.includes(flag) === raised || statesRef.current.has(key)) return null;
    return row;
  };
  const statesRef = useRef(states);
  statesRef.current = states;

  const write = useCallback(async (job: number, row: SubjectRow, flag: Flag, raised: boolean) => {
    const drawn = self.current.drawnKeys.has(row.key);
    setStates((m) => new Map(m).set(row.key, "writing"));
    let answer: FlagWritten | null = null;
    try {
      answer = await setFlag(job, row.key, flag, raised);
    } catch {
      answer = null;
    }
    const s = self.current;
    if (s.job !== job) return;
    const read = s.afresh + 1;
    setStates((m) => new Map(m).set(row.key, read));
    s.reread();
    if (answer?.outcome === "saved")
      queued.current.push({ job, key: row.key, name: row.name, flag, raised, drawn, read });
    else s.tell({ text: flagWords.notSaved, fault: true });
  }, []);

  const press = useCallback(
    (key: string, flag: Flag, raised: boolean) => {
      const job = self.current.job;
      const row = counts(key, flag, raised, job);
      if (!row) return;
      if (flag === "absent" && raised && self.current.photosUnder(key) > 0) {
        setAbsent({ job, key, name: row.name });
        return;
      }
      void write(job, row, flag, raised);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [write],
  );

  const confirmAbsent = useCallback(() => {
    const q = absent;
    setAbsent(null);
    if (!q) return;
    const row = counts(q.key, "absent", true, q.job);
    if (row) void write(q.job, row, "absent", true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [absent, write]);

  // Clear pending writes the latest reload already reflects.
  useEffect(() => {
    const r = input.readBack;
    setStates((m) => {
      const waiting = [...m].filter(([, v]) => typeof v === "number" && v <= r);
      if (waiting.length === 0) return m;
      const next = new Map(m);
      for (const [k] of waiting) next.delete(k);
      return next;
    });
    const due = queued.current.filter((w) => w.read <= r);
    if (due.length === 0) return;
    queued.current = queued.current.filter((w) => w.read > r);
    const s = self.current;
    for (const w of due) {
      if (w.job !== s.job) continue;
      const off = w.drawn && !s.drawnKeys.has(w.key);
      s.tell({ text: (off ? flagWords.savedOffTheList : flagWords.saved)(w.name, w.flag, w.raised), fault: false });
    }
  }, [input.readBack]);

  const rowsFor = useCallback(
    (row: SubjectRow): MenuRow[] =>
      flagRows(self.current.view?.offeredFlags ?? [], row, states.has(row.key)).map((r) => ({
        kind: "item",
        title: r.title,
        symbol: r.symbol,
        enabled: r.enabled,
        choose: () => press(row.key, r.flag, r.raised),
      })),
    [states, press],
  );

  // Send the selected row's flag rows to the shell's menu.
  const selectedRow = input.view && input.selected ? findRow(input.view, input.selected) : null;
  const offered =
    writable && selectedRow ? flagRows(input.view!.offeredFlags, selectedRow, states.has(selectedRow.key)) : null;
  // The menu is offered again only when what it shows changed.
  const offerText = offered ? JSON.stringify(offered) : "";
  useEffect(() => {
    if (!offered || !selectedRow) {
      offerFlags(null).catch(() => {});
      return;
    }
    const rows = offered.map(({ flag, raised, title, enabled }): FlagMenuRow => ({ flag, raised, title, enabled }));
    offerFlags({ job: input.job, key: selectedRow.key, rows }).catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [offerText, input.job, selectedRow?.key]);
  useEffect(() => () => void offerFlags(null).catch(() => {}), []);

  useEvents([
    hear(events.flagFromMenu, (e) => {
      const p: FlagFromMenu | null = e.payload;
      const s = self.current;
      if (!p || p.job !== s.job || p.key !== s.selected || !p.flag) return;
      press(p.key, p.flag, Boolean(p.raised));
    }),
  ]);

  return { writable, busy, press, rowsFor, absent, confirmAbsent, cancelAbsent: () => setAbsent(null) };
}
export type Flags = ReturnType<typeof useFlags>;

export function AbsentQuestion({ flags }: { flags: Flags }) {
  return (
    <ConfirmSheet
      id="flag-absent-question"
      open={flags.absent !== null}
      question={flagWords.absentQuestion(flags.absent?.name ?? "")}
      answer={flagWords.markAbsent}
      destructive={false}
      onConfirm={flags.confirmAbsent}
      onCancel={flags.cancelAbsent}
    >
      <p>{flagWords.absentBody}</p>
    </ConfirmSheet>
  );
}
