// Quick Look on a job page's picked photos. Every occasion is one
// `quick_look` ask with its place in the page's order: Space or the File
// menu's item toggles, a pick that moves while the viewer is up follows, a
// pick that empties or the page going closes. Whether the viewer is up is
// the back end's word ("quick-look-shown"), so an ask a later one overtook
// changes nothing here either.

import { useCallback, useEffect, useRef, useState } from "react";
import { events, quickLook } from "../ipc/bindings";
import { hear, useEvents } from "../ipc/useEvents";
import { pickPhoto, type Picked } from "../grid/PhotoGrid";
import { stripStep, type StripItem } from "../grid/strip";
import type { Photo } from "../job/view";
import { lookAt, nextAsk, nextInSelection, photoToView, type ArrowKey, type Look } from "./viewer";

const frameOf = (photo: string, on: string | null): HTMLElement | null => {
  if (typeof document === "undefined") return null;
  const frames = Array.from(
    document.querySelectorAll<HTMLElement>(`.photo-grid .frame[data-photo="${CSS.escape(photo)}"]`),
  );
  return frames.find((f) => on === null || f.dataset.on === on) ?? null;
};

const itemOf = (el: HTMLElement): StripItem => {
  const r = el.getBoundingClientRect();
  return { photo: el.dataset.photo ?? null, box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } };
};

export type QuickLook = {
  shown: boolean;
  // The photo the viewer shows: the last viewed while it is picked, else the
  // pick's anchor or first.
  viewing: string | null;
  look: (on: string | null, photo: string | null) => void;
  arrow: (key: ArrowKey, shift: boolean) => void;
  close: () => void;
};

export function useQuickLook(
  job: number,
  picked: Picked | null,
  pick: (p: Picked | null) => void,
  byRow: Map<string, Photo[]>,
): QuickLook {
  const [shown, setShown] = useState(false);
  const [lastViewed, setLastViewed] = useState<string | null>(null);
  const pickedRef = useRef(picked);
  pickedRef.current = picked;
  const viewing = photoToView(picked, lastViewed);
  const viewingRef = useRef(viewing);
  viewingRef.current = viewing;
  const shownRef = useRef(shown);
  shownRef.current = shown;

  const send = useCallback(
    (how: Look, photos: string[], at: string | null) => {
      quickLook(job, photos, at, how, nextAsk()).catch(() => {});
    },
    [job],
  );

  // A toggle already carries the pick it made: no follow for it.
  const covered = useRef<Picked | null>(null);
  const look = useCallback(
    (on: string | null, photo: string | null) => {
      const active = typeof document === "undefined" ? null : (document.activeElement as HTMLElement | null);
      const target = lookAt(pickedRef.current, on, photo, active?.dataset?.photo ?? null);
      if (!target) return;
      if (target.picked !== pickedRef.current) {
        covered.current = target.picked;
        pick(target.picked);
      }
      setLastViewed(target.at);
      send("toggle", target.picked.ids, target.at);
      if (photo === null) frameOf(target.at, target.picked.on)?.focus();
    },
    [pick, send],
  );
  const lookRef = useRef(look);
  lookRef.current = look;

  useEvents([
    hear(events.quickLookShown, (e) => setShown(Boolean(e.payload?.shown))),
    hear(events.quickLook, () => lookRef.current(null, null)),
  ]);

  // The pick moved: follow it while the viewer is up; it emptied: close.
  const before = useRef(picked);
  useEffect(() => {
    const was = before.current;
    before.current = picked;
    if (was === picked) return;
    if (!picked || picked.ids.length === 0) {
      if (was && was.ids.length > 0) send("close", [], null);
      return;
    }
    if (covered.current === picked) return;
    if (shownRef.current) send("follow", picked.ids, viewingRef.current);
  }, [picked, send]);

  // The page going closes Quick Look for its job.
  useEffect(() => () => send("close", [], null), [send]);

  // Closing focuses the frame of the photo the viewer showed.
  const wasShown = useRef(shown);
  useEffect(() => {
    if (wasShown.current && !shown && viewingRef.current)
      frameOf(viewingRef.current, pickedRef.current?.on ?? null)?.focus();
    wasShown.current = shown;
  }, [shown]);

  const close = useCallback(() => {
    const p = pickedRef.current;
    send("close", p?.ids ?? [], viewingRef.current);
  }, [send]);

  // The viewer's arrows: among the picked photos when several are picked;
  // with one, to the neighbouring element of its strip: an edge closes, a
  // button stays, a photo is picked (Shift extends) and shown.
  const arrow = useCallback(
    (key: ArrowKey, shift: boolean) => {
      const p = pickedRef.current;
      const at = viewingRef.current;
      if (!p || at === null) return;
      if (p.ids.length > 1) {
        const next = nextInSelection(p.ids, at, key);
        if (next !== null) setLastViewed(next);
        return;
      }
      let to: string | null | undefined;
      const frame = frameOf(at, p.on);
      const strip = frame?.closest<HTMLElement>(".strip");
      if (frame && strip) {
        const elements = Array.from(
          strip.querySelectorAll<HTMLElement>(".frame[data-photo], button.more, button.fewer"),
        );
        const step = stripStep(elements.map(itemOf), elements.indexOf(frame), key, shift);
        to = step === null ? null : elements[step].dataset.photo;
      } else {
        // Not drawn: the row's order stands in for its strip.
        const order = (p.on !== null ? byRow.get(p.on) : undefined)?.map((photo) => photo.id) ?? [at];
        const i = order.indexOf(at) + (key === "ArrowRight" || key === "ArrowDown" ? 1 : -1);
        to = i >= 0 && i < order.length ? order[i] : null;
      }
      if (to === null) return close();
      if (to === undefined) return;
      const order = (p.on !== null ? byRow.get(p.on) : undefined)?.map((photo) => photo.id) ?? [to];
      const next =
        p.on !== null ? pickPhoto(p, p.on, order, to, shift ? "run" : "one") : { on: null, ids: [to], anchor: to };
      setLastViewed(to);
      pick(next);
    },
    [byRow, close, pick],
  );

  return { shown, viewing, look, arrow, close };
}
