// The photo context menu's rows, and which key presses hide photos.

import type { MenuRow } from "../elements/sheets";
import type { Photo } from "../job/view";
import { plainCommand, platformWords } from "../words";
import { facts, hasNameOrGroup, isGroupPhoto } from "./entries";
import { groupWords, hideMenuWords, moveLabels, moveToNameWords } from "./words";

export type PhotoMenuActs = {
  moveTo: (ids: string[], key: string) => void;
  openMove: (ids: string[]) => void;
  removeName: (ids: string[]) => void;
  hide: (ids: string[]) => void;
};

const oneKey = (refs: readonly { key: string | null }[]) => (refs.length === 1 ? refs[0].key : null);

export function photoMenuRows(
  photos: readonly Photo[],
  names: ReadonlyMap<string, string>,
  acts: PhotoMenuActs,
): MenuRow[] {
  const ids = photos.map((p) => p.id);
  const rows: MenuRow[] = [];
  if (photos.length === 1) {
    const p = facts(photos[0]);
    const tapKey = oneKey(p.tapped);
    const codeKey = p.tagged?.tagged === "subjects" ? oneKey(p.tagged.subjects) : null;
    if (p.status === "tag-disagrees" && !p.moved && tapKey && codeKey && names.has(tapKey) && names.has(codeKey)) {
      rows.push(
        { kind: "header", title: moveLabels.byTap },
        { kind: "item", title: moveToNameWords(names.get(tapKey)!), choose: () => acts.moveTo(ids, tapKey) },
        { kind: "header", title: moveLabels.byCode },
        { kind: "item", title: moveToNameWords(names.get(codeKey)!), choose: () => acts.moveTo(ids, codeKey) },
        { kind: "separator" },
      );
    }
  }
  const groups = photos.length > 0 && photos.every(isGroupPhoto);
  rows.push(
    { kind: "item", title: moveLabels.moveTo, choose: () => acts.openMove(ids) },
    {
      kind: "item",
      title: groups ? groupWords.removeGroup : moveLabels.removeName,
      enabled: photos.some(hasNameOrGroup),
      choose: () => acts.removeName(ids),
    },
    { kind: "separator" },
    { kind: "item", title: hideMenuWords(photos.length), choose: () => acts.hide(ids) },
  );
  return rows;
}

type KeyLike = { key: string; repeat: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean; ctrlKey: boolean };

// Delete without Command or Ctrl, or Backspace without them or with the
// command key alone; never repeated, never with Shift or Alt.
export function hidesOnKey(e: KeyLike, platform = platformWords().platform): boolean {
  if (e.repeat || e.shiftKey || e.altKey) return false;
  if (e.key === "Delete") return !e.metaKey && !e.ctrlKey;
  if (e.key !== "Backspace") return false;
  return (!e.metaKey && !e.ctrlKey) || plainCommand(e, platform);
}
