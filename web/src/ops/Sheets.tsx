// The sheets of the photo operations: Move to, the hide question and the
// Hidden Photos sheet.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { ConfirmSheet, useModalSheet } from "../elements/sheets";
import "./ops.css";
import { MessageLine } from "../elements/elements";
import { SystemSymbol } from "../elements/SystemSymbol";
import { plainCommand } from "../words";
import type { Photo, SubjectRow } from "../job/view";
import {
  facts,
  groupEntries,
  isGroupPhoto,
  nameEntries,
  optionId,
  type GroupDestination,
  type MoveEntries,
  type MoveEntry,
} from "./entries";
import type { HiddenSheetState, HideQuestion } from "./useOps";
import {
  hiddenSheetLabels,
  hiddenUnreadableWords,
  hideBodyWords,
  hideLabels,
  hideOnProviderWords,
  hideQuestionWords,
  moveActWords,
  moveLabels,
  unhideActWords,
} from "./words";
import { useVoice } from "../voice";

type Tab = "names" | "groups";

export function MoveSheet({
  photos,
  destinations,
  groups,
  onMove,
  onClose,
}: {
  photos: Photo[] | null;
  destinations: readonly SubjectRow[];
  groups: readonly GroupDestination[];
  onMove: (ids: string[], key: string) => void;
  onClose: () => void;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const find = useRef<HTMLInputElement>(null);
  const open = photos !== null && photos.length > 0;
  const ids = useMemo(() => (photos ?? []).map((p) => p.id), [photos]);
  const idsText = ids.join("\n");
  const [tab, setTab] = useState<Tab>("names");
  const [text, setText] = useState("");
  const [cursor, setCursor] = useState<number | null>(null);
  // The tab opens on Groups when every photo is a group photo, and keeps
  // the person's choice while the same photos are shown.
  useEffect(() => {
    setTab(photos && photos.length > 0 && photos.every(isGroupPhoto) ? "groups" : "names");
    setText("");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [idsText]);
  useModalSheet(dialog, open, () => find.current?.focus());

  // Keyed by the photos' ids: the page hands a new list on every drawing,
  // and the cursor must survive those.
  const photosRef = useRef(photos);
  photosRef.current = photos;
  const entries: MoveEntries = useMemo(
    () =>
      tab === "names"
        ? nameEntries(destinations, (photosRef.current ?? []).map(facts), text)
        : groupEntries(groups, text),
    [tab, destinations, groups, idsText, text],
  );
  const flat: MoveEntry[] = useMemo(() => entries.sections.flatMap((s) => s.entries), [entries]);
  useEffect(() => setCursor(entries.cursor), [entries]);
  const current = cursor !== null ? (flat[cursor] ?? null) : null;

  const choose = (next: Tab) => {
    setTab(next);
    setText("");
    requestAnimationFrame(() => document.getElementById(`move-tab-${next}`)?.focus());
  };
  const moveTo = (entry: MoveEntry | null) => entry && onMove(ids, entry.key);

  const fieldKeys = (e: KeyboardEvent<HTMLInputElement>) => {
    const last = flat.length - 1;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (last < 0) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      setCursor((c) => Math.min(last, Math.max(0, (c ?? (step > 0 ? -1 : 1)) + step)));
    } else if (e.key === "Home" || e.key === "End") {
      e.preventDefault();
      if (last >= 0) setCursor(e.key === "Home" ? 0 : last);
    } else if (e.key === "Enter") {
      e.preventDefault();
      moveTo(current);
    }
  };
  const tabKeys = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "ArrowLeft" || e.key === "ArrowRight") choose(tab === "names" ? "groups" : "names");
    else if (e.key === "Home") choose("names");
    else if (e.key === "End") choose("groups");
    else return;
    e.preventDefault();
  };
  const sheetKeys = (e: KeyboardEvent<HTMLDialogElement>) => {
    if (!plainCommand(e) || (e.key !== "1" && e.key !== "2")) return;
    e.preventDefault();
    setTab(e.key === "1" ? "names" : "groups");
    setText("");
  };
  const listLabel = tab === "names" ? moveLabels.names : moveLabels.groups;
  const hint =
    flat.length > 0 ? "" : tab === "names" ? moveLabels.noNameLike : text.trim() ? moveLabels.noGroupLike : "";

  return (
    <dialog
      ref={dialog}
      className="sheet picking moving"
      aria-labelledby="move-title"
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
      onClose={() => open && onClose()}
      onKeyDown={sheetKeys}
    >
      {open && (
        <div className="sheet-body">
          <h2 id="move-title">{moveLabels.title}</h2>
          <div className="segmented" role="tablist" aria-label={moveLabels.title} onKeyDown={tabKeys}>
            {(["names", "groups"] as const).map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                id={`move-tab-${t}`}
                aria-controls="move-to-panel"
                aria-selected={tab === t}
                tabIndex={tab === t ? 0 : -1}
                onClick={() => choose(t)}
              >
                {t === "names" ? moveLabels.names : moveLabels.groups}
              </button>
            ))}
          </div>
          <div id="move-to-panel" role="tabpanel" className="move-panel" aria-labelledby={`move-tab-${tab}`}>
            <label className="search">
              <SystemSymbol name="magnifyingglass" />
              <span className="said">{tab === "names" ? moveLabels.findAName : moveLabels.findAGroup}</span>
              <input
                id="move-to-name"
                ref={find}
                type="search"
                role="combobox"
                aria-expanded={true}
                aria-controls="move-to-names"
                aria-autocomplete="list"
                aria-activedescendant={current ? optionId(current.key) : undefined}
                autoComplete="off"
                spellCheck={false}
                placeholder={tab === "names" ? moveLabels.findAName : moveLabels.findAGroup}
                value={text}
                onChange={(e) => setText(e.target.value)}
                onKeyDown={fieldKeys}
              />
            </label>
            <p className="hint" role="status" hidden={!hint}>
              {hint}
            </p>
            <ul id="move-to-names" className="names" role="listbox" aria-label={listLabel} hidden={flat.length === 0}>
              {entries.sections.map((section, si) => (
                <li key={si} role="presentation">
                  {section.heading && <p className="section">{section.heading}</p>}
                  <ul role="group" aria-label={section.heading ?? listLabel}>
                    {section.entries.map((entry) => (
                      <li
                        key={entry.key}
                        id={optionId(entry.key)}
                        role="option"
                        aria-selected={current?.key === entry.key}
                        onMouseDown={(e) => e.preventDefault()}
                        onClick={() => moveTo(entry)}
                      >
                        <span className="lead">{entry.lead}</span>
                        {entry.meta && <span className="meta">{entry.meta}</span>}
                      </li>
                    ))}
                  </ul>
                </li>
              ))}
            </ul>
          </div>
          <div className="ways">
            <button type="button" className="primary" disabled={!current} onClick={() => moveTo(current)}>
              {moveActWords(ids.length)}
            </button>
            <button type="button" className="secondary" onClick={onClose}>
              {moveLabels.cancel}
            </button>
          </div>
        </div>
      )}
    </dialog>
  );
}

export function HideQuestionSheet({
  question,
  onConfirm,
  onCancel,
}: {
  question: HideQuestion | null;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { provider } = useVoice();
  const count = question?.ids.length ?? 0;
  const onProvider = question ? hideOnProviderWords(question.onProvider, count, provider) : null;
  return (
    <ConfirmSheet
      id="hide-photos-question"
      open={question !== null}
      question={hideQuestionWords(count)}
      answer={hideLabels.hide}
      destructive={false}
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <p>{hideBodyWords(count)}</p>
      {onProvider && <p>{onProvider}</p>}
    </ConfirmSheet>
  );
}

export function HiddenSheet({
  state,
  onChoose,
  onUnhide,
  onClose,
}: {
  state: HiddenSheetState | null;
  onChoose: (chosen: string[]) => void;
  onUnhide: () => void;
  onClose: () => void;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const done = useRef<HTMLButtonElement>(null);
  const open = state !== null;
  useModalSheet(dialog, open, () => done.current?.focus());
  const photos = state?.list?.photos ?? [];
  const chosen = state?.chosen ?? [];
  const all = photos.length > 0 && photos.every((p) => chosen.includes(p.id));
  const unreadable = state?.list?.unreadable.length ?? 0;
  const said = state?.said ?? null;
  return (
    <dialog
      ref={dialog}
      className="sheet picking hiding"
      aria-labelledby="hidden-title"
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
      onClose={() => open && onClose()}
    >
      <div className="sheet-body">
        <h2 id="hidden-title">{hiddenSheetLabels.title}</h2>
        {state?.list && photos.length === 0 && (
          <p className="hint" role="status">
            {hiddenSheetLabels.nothing}
          </p>
        )}
        {photos.length > 0 && (
          <>
            <button type="button" className="inline" onClick={() => onChoose(all ? [] : photos.map((p) => p.id))}>
              {all ? hiddenSheetLabels.selectNone : hiddenSheetLabels.selectAll}
            </button>
            <ul className="hidden-list">
              {photos.map((p) => (
                <li key={p.id}>
                  <label>
                    <input
                      type="checkbox"
                      data-photo={p.id}
                      checked={chosen.includes(p.id)}
                      onChange={(e) =>
                        onChoose(e.target.checked ? [...chosen, p.id] : chosen.filter((id) => id !== p.id))
                      }
                    />
                    <img src={p.tile} alt="" loading="lazy" />
                    <span className="lead">{p.id}</span>
                  </label>
                </li>
              ))}
            </ul>
          </>
        )}
        {said && <MessageLine said={said} />}
        {unreadable > 0 && <p className="hint">{hiddenUnreadableWords(unreadable)}</p>}
        <div className="ways">
          <button type="button" className="primary" disabled={chosen.length === 0 || state?.busy} onClick={onUnhide}>
            {unhideActWords(chosen.length)}
          </button>
          <button type="button" className="secondary" ref={done} onClick={onClose}>
            {hiddenSheetLabels.done}
          </button>
        </div>
        <p className="said" role="status">
          {said && !said.fault ? said.text : ""}
        </p>
        <p className="said" role="alert">
          {said && said.fault ? said.text : ""}
        </p>
      </div>
    </dialog>
  );
}
