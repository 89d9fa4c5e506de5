// The pick sheet: among one camera's photos near a calibration pass (or on
// that whole day), the photographer chooses every photo that shows the
// phone's clock screen. The job page reads the candidates and sends the
// choice.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useModalSheet } from "../elements/sheets";
import { SystemSymbol } from "../elements/SystemSymbol";
import { confirmLabels, type HourCycle } from "../words";
import { panelFormats } from "./CalibrationPanel";
import type { PassKey, PhotoRef } from "./view";
import {
  calibrationLabels,
  calibrationSheetLabels,
  phoneWords,
  photoFileName,
  photosBetweenWords,
  pickLedeWords,
} from "./words";

// The candidates and then the standing photos not among them, by shot
// instant and then by id in code-unit order.
export function pickList(candidates: readonly PhotoRef[], standing: readonly PhotoRef[]): PhotoRef[] {
  const ids = new Set(candidates.map((p) => p.id));
  const list = [...candidates, ...standing.filter((p) => !ids.has(p.id))];
  return list.sort((a, b) =>
    a.shotAtMs !== b.shotAtMs ? a.shotAtMs - b.shotAtMs : a.id < b.id ? -1 : a.id > b.id ? 1 : 0,
  );
}

export function choiceChanged(chosen: ReadonlySet<string>, standing: readonly PhotoRef[]): boolean {
  const was = new Set(standing.map((p) => p.id));
  if (was.size !== chosen.size) return true;
  for (const id of chosen) if (!was.has(id)) return true;
  return false;
}

export function toggled(chosen: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(chosen);
  if (!next.delete(id)) next.add(id);
  return next;
}

export type PickSheetProps = {
  open: boolean;
  pass: PassKey | null;
  standing: PhotoRef[];
  candidates: PhotoRef[] | null;
  wholeDay: boolean;
  hourCycle: HourCycle;
  onUse: (photos: string[]) => void;
  onWholeDay: (wholeDay: boolean) => void;
  onCancel: () => void;
  locales?: string | string[];
};

export function PickSheet({
  open,
  pass,
  standing,
  candidates,
  wholeDay,
  hourCycle,
  onUse,
  onWholeDay,
  onCancel,
  locales,
}: PickSheetProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const formats = useMemo(() => panelFormats(hourCycle, locales), [hourCycle, locales]);
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(standing.map((p) => p.id)));
  const [cursor, setCursor] = useState(0);
  const passId = pass === null ? "" : `${pass.device} ${pass.atMs} ${pass.body}`;
  // The choice starts again when the sheet opens or its pass changes, in the
  // drawing that opens it: a choice left from the last opening, drawn for a
  // frame, would offer Use on a choice nobody made.
  const opening = open ? passId : null;
  const [choiceFor, setChoiceFor] = useState(opening);
  if (opening !== choiceFor) {
    setChoiceFor(opening);
    if (opening !== null) {
      setChosen(new Set(standing.map((p) => p.id)));
      setCursor(0);
    }
  }
  useModalSheet(dialog, open);

  const list = useMemo(() => (candidates === null ? null : pickList(candidates, standing)), [candidates, standing]);
  const at = list === null || list.length === 0 ? 0 : Math.min(cursor, list.length - 1);
  const changed = choiceChanged(chosen, standing);
  const focusCell = (i: number) => grid.current?.querySelectorAll<HTMLElement>("[role=option]")[i]?.focus();

  const first = list !== null && list.length > 0 ? list[0].id : null;
  useEffect(() => {
    if (open && first !== null) focusCell(at);
    // Focus follows the list's first photo, not every cursor move.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, first]);

  const apply = () => {
    if (!changed || list === null) return;
    onUse(list.filter((p) => chosen.has(p.id)).map((p) => p.id));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (list === null || list.length === 0) return;
    const last = list.length - 1;
    const move = (to: number) => {
      setCursor(to);
      focusCell(to);
    };
    switch (e.key) {
      case "ArrowRight":
      case "ArrowDown":
        move(Math.min(last, at + 1));
        break;
      case "ArrowLeft":
      case "ArrowUp":
        move(Math.max(0, at - 1));
        break;
      case "Home":
        move(0);
        break;
      case "End":
        move(last);
        break;
      case " ":
        setChosen((c) => toggled(c, list[at].id));
        break;
      case "Enter":
        apply();
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  const hm = (ms: number) => formats.hm.format(new Date(ms));
  return (
    <dialog
      ref={dialog}
      className="sheet picking"
      aria-labelledby="pick-title"
      onClose={() => open && onCancel()}
      onCancel={(e) => {
        e.preventDefault();
        onCancel();
      }}
    >
      <div className="sheet-body">
        <div className="sheet-head">
          <h2 id="pick-title">{calibrationLabels.pickTitle}</h2>
        </div>
        {pass !== null && (
          <p className="lede">
            {pickLedeWords(
              pass.model || pass.body,
              pass.body,
              formats.scanClock.format(new Date(pass.atMs)),
              phoneWords(pass.phone),
            )}
          </p>
        )}
        {list === null ? (
          <p className="hint" role="status">
            {calibrationSheetLabels.lookingForPhotos}
          </p>
        ) : list.length === 0 ? (
          <p className="hint" role="status">
            {wholeDay ? calibrationSheetLabels.noneAllDay : calibrationSheetLabels.noneNearThePass}
          </p>
        ) : (
          <div
            ref={grid}
            className="pick-grid"
            role="listbox"
            aria-multiselectable="true"
            aria-label={photosBetweenWords(hm(list[0].shotAtMs), hm(list[list.length - 1].shotAtMs))}
            onKeyDown={onKeyDown}
          >
            {list.map((photo, i) => {
              const file = photoFileName(photo.id);
              const on = chosen.has(photo.id);
              return (
                <div
                  key={photo.id}
                  className={on ? "pick-cell chosen" : "pick-cell"}
                  role="option"
                  aria-selected={on}
                  aria-label={file}
                  tabIndex={i === at ? 0 : -1}
                  onClick={() => {
                    setCursor(i);
                    setChosen((c) => toggled(c, photo.id));
                  }}
                >
                  <span className="plate">
                    <img src={photo.thumbnail} alt="" loading="lazy" />
                    {on && <SystemSymbol name="checkmark" className="check" />}
                  </span>
                  <span className="caption">{file}</span>
                  <span className="caption time">{formats.scanClock.format(new Date(photo.shotAtMs))}</span>
                </div>
              );
            })}
          </div>
        )}
        <div className="ways">
          <button type="button" className="primary" disabled={!changed || list === null} onClick={apply}>
            {calibrationLabels.useThese}
          </button>
          <button type="button" className="secondary" onClick={onCancel}>
            {confirmLabels.cancel}
          </button>
          <button type="button" className="quiet hint" onClick={() => onWholeDay(!wholeDay)}>
            {wholeDay ? calibrationSheetLabels.nearThePass : calibrationLabels.wholeDay}
          </button>
        </div>
      </div>
    </dialog>
  );
}
