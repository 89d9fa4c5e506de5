// The photo operations reached by menu: the window's Photos menu (its items
// offered to follow what is picked and which sheets are open, withdrawn when
// the page goes, and its presses), and the list's own context menu and keys
// on a frame or a name's drop row.

import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import { events, offerPhotos } from "../ipc/bindings";
import { hear, useEvents } from "../ipc/useEvents";
import { popUpAt, popUpUnder } from "../elements/sheets";
import type { Picked } from "../grid/PhotoGrid";
import type { Ops } from "../ops/useOps";
import { hasNameOrGroup } from "../ops/entries";
import { hidesOnKey, photoMenuRows } from "../ops/photoMenu";
import type { Photo } from "./view";

export type PhotoMenus = {
  onContextMenu: (e: ReactMouseEvent<HTMLDivElement>) => void;
  onKeyDown: (e: ReactKeyboardEvent<HTMLDivElement>) => void;
};

export function usePhotoMenus(
  ops: Ops,
  picked: Picked | null,
  pick: (picked: Picked) => void,
  pickedPhotos: readonly Photo[],
  sheetPhotos: readonly Photo[],
  names: ReadonlyMap<string, string>,
): PhotoMenus {
  const pickedIds = picked?.ids ?? [];
  const hiddenOpen = ops.hidden !== null;
  const pickedInRow = picked !== null && picked.on !== null && pickedIds.length > 0;
  const canRemove = pickedPhotos.some(hasNameOrGroup);
  useEffect(() => {
    offerPhotos({
      hide: pickedInRow && !hiddenOpen && ops.hideQuestion === null,
      moveTo: pickedIds.length > 0 && !hiddenOpen,
      removeName: !hiddenOpen && canRemove,
      showHidden: true,
    }).catch(() => {});
  }, [pickedInRow, hiddenOpen, ops.hideQuestion, pickedIds.length, canRemove]);
  useEffect(
    () => () => void offerPhotos({ hide: false, moveTo: false, removeName: false, showHidden: false }).catch(() => {}),
    [],
  );

  const latest = useRef({ ops, pickedIds, pickedInRow, hiddenOpen });
  latest.current = { ops, pickedIds, pickedInRow, hiddenOpen };
  useEvents([
    hear(events.photosMenuPressed, (e) => {
      const act = e.payload.act;
      const o = latest.current;
      if (act === "showHidden") return o.ops.openHidden();
      if (o.hiddenOpen || o.pickedIds.length === 0) return;
      if (act === "hide" && o.pickedInRow) void o.ops.hide(o.pickedIds);
      else if (act === "moveTo") o.ops.openMove(o.pickedIds);
      else if (act === "removeName") o.ops.removeName(o.pickedIds);
    }),
  ]);

  // A frame's context menu acts on the picked photos when the frame is among
  // them, else on its photo alone, which becomes picked.
  const framePhotos = (frame: HTMLElement): string[] => {
    const id = frame.dataset.photo!;
    if (picked && picked.ids.includes(id)) return picked.ids;
    pick({ on: frame.dataset.on ?? null, ids: [id], anchor: id });
    return [id];
  };
  const photoMenu = (ids: string[]) =>
    photoMenuRows(
      sheetPhotos.filter((p) => ids.includes(p.id)),
      names,
      {
        moveTo: (i, key) => void ops.move(i, key),
        openMove: ops.openMove,
        removeName: ops.removeName,
        hide: (i) => void ops.hide(i),
      },
    );
  const onContextMenu = (e: ReactMouseEvent<HTMLDivElement>) => {
    const frame = (e.target as HTMLElement).closest<HTMLElement>(".frame[data-photo]");
    if (!frame) return;
    e.preventDefault();
    void popUpAt(photoMenu(framePhotos(frame)), e.clientX, e.clientY);
  };
  const onKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    const frame = target.closest<HTMLElement>(".frame[data-photo]");
    if (e.key === "ContextMenu" && frame) {
      e.preventDefault();
      void popUpUnder(frame, photoMenu(framePhotos(frame)));
      return;
    }
    if (!hidesOnKey(e)) return;
    let ids: string[] = [];
    if (frame) ids = framePhotos(frame);
    else if (target.matches(".subject[data-drop]") && picked && picked.on === target.dataset.drop) ids = picked.ids;
    if (ids.length === 0) return;
    e.preventDefault();
    void ops.hide(ids);
  };
  return { onContextMenu, onKeyDown };
}
