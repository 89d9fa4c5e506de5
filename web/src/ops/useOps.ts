// The job page's photo operations: moving photos to a name or a group,
// taking their name off, confirming or taking back a nearby tap, hiding
// and unhiding. Each reports its outcome, reads the photo sheet again, and
// where the photos land in a drawn row, picks them there once the sheet
// shows them.

import { useCallback, useEffect, useRef, useState } from "react";
import {
  confirmPhoto,
  hiddenPhotos,
  hidePhotos,
  movePhotos,
  photosOnProvider,
  undoMove,
  unhidePhotos,
  type Moved,
  type MoveTargetDto,
  type Undone,
} from "../ipc/bindings";
import type { Said } from "../words";
import { dragWords, moveRefusalWords } from "../grid/dragWords";
import type { Picked } from "../grid/PhotoGrid";
import { isGroupKey, notMatchedKey, type Photo } from "../job/view";
import { hidWords, hideRefusalWords, undoRefusalWords, unhidWords } from "./words";
import { hasNameOrGroup, isGroupPhoto } from "./entries";
import {
  besideHidden,
  focusAfterHide,
  focusAfterSheet,
  focusLost,
  gridPlaces,
  positionOf,
  type AfterHide,
} from "./focus";
import type * as wire from "../ipc/bindings";
import { useVoice } from "../voice";

export type NearbyAsk = { name: string; confirm: boolean };
export type MoveAnswer = { atMs: number; revision: number };

type Pending = { ids: string[]; to: string | null; after: number; nearby: boolean };

export type NearbyState = {
  op: number;
  photo: string;
  name: string;
  how: "confirm" | "file";
  atMs: number | null;
  after: number;
  undoAfter: number;
  phase: "pressing" | "landed" | "undoing" | "undone";
};
export type NearbyShown =
  | { shown: "pending" }
  | { shown: "landed"; how: "confirm" | "file"; name: string }
  | { shown: "undoing"; how: "confirm" | "file"; name: string }
  | { shown: "undone"; name: string }
  | null;

export type HideQuestion = { job: number; ids: string[]; onProvider: number };
export type HiddenList = wire.HiddenPhotosDto;
export type HiddenSheetState = {
  job: number;
  list: HiddenList | null;
  chosen: string[];
  busy: boolean;
  said: Said | null;
};

export type OpsInput = {
  job: number;
  sheetPhotos: readonly Photo[];
  byRow: Map<string, Photo[]>;
  names: ReadonlyMap<string, string>;
  // The rows and cards drawn, and whether the names drawn answer what is
  // asked now (a search being emptied draws more of them soon).
  drawn: ReadonlySet<string>;
  namesSettled: boolean;
  // The revision asked last, the one last read, and the last read that failed.
  revision: number;
  readAt: number;
  failedAt: number;
  reread: () => void;
  say: (said: Said) => void;
  // Takes the notice down: what an earlier act said no longer holds.
  unsay: () => void;
  picked: Picked | null;
  setPicked: (picked: Picked | null) => void;
  select: (key: string | null) => void;
  // Scrolls a name's row into view.
  reveal: (key: string) => void;
};

// How the nearby press shows for the first picked photo.
export function nearbyShown(
  state: NearbyState | null,
  photo: Photo | null,
  readAt: number,
  failedAt: number,
): NearbyShown {
  if (!state || !photo || state.photo !== photo.id) return null;
  const movedAt = photo.moved?.atMs ?? null;
  switch (state.phase) {
    case "pressing":
      return { shown: "pending" };
    case "landed":
      if (readAt <= state.after) return { shown: "pending" };
      return movedAt === state.atMs || failedAt === readAt
        ? { shown: "landed", how: state.how, name: state.name }
        : null;
    case "undoing":
      return { shown: "undoing", how: state.how, name: state.name };
    case "undone":
      if (readAt <= state.undoAfter) return { shown: "undoing", how: state.how, name: state.name };
      if (failedAt === readAt) return { shown: "undone", name: state.name };
      if (movedAt === state.atMs) return { shown: "landed", how: state.how, name: state.name };
      return movedAt === null ? { shown: "undone", name: state.name } : null;
  }
}

export function useOps(input: OpsInput) {
  // The page's input with the window's device noun and spoken line.
  const { device, speak } = useVoice();
  const self = useRef({ ...input, device, speak });
  self.current = { ...input, device, speak };
  const [moveSheet, setMoveSheet] = useState<string[] | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [nearby, setNearby] = useState<NearbyState | null>(null);
  const nearbyOps = useRef(0);
  const [hideQuestion, setHideQuestion] = useState<HideQuestion | null>(null);
  const [hidden, setHidden] = useState<HiddenSheetState | null>(null);
  const hiddenRef = useRef(hidden);
  hiddenRef.current = hidden;
  const noteAfterHide = useRef<(AfterHide & { after: number }) | null>(null);

  // Changing jobs closes every sheet and forgets every press.
  useEffect(() => {
    setMoveSheet(null);
    setPending(null);
    setNearby(null);
    setHideQuestion(null);
    setHidden(null);
  }, [input.job]);

  // The Move to sheet closed: a focus that came back to nothing goes to the
  // picked photo (or the grid), so the keys work without a click.
  const closeMoveSheet = useCallback(() => {
    setMoveSheet(null);
    requestAnimationFrame(() => {
      const picked = self.current.picked;
      const photo = picked?.ids[0] ?? null;
      focusAfterSheet({ lost: focusLost(document) }, { photo, row: picked?.on ?? null }, gridPlaces(document))?.focus();
    });
  }, []);

  const move = useCallback(
    async (ids: string[], to: string | null, drag = false, near?: NearbyAsk): Promise<MoveAnswer | null> => {
      const s = self.current;
      closeMoveSheet();
      const confirm = near?.confirm === true && to !== null;
      const target: MoveTargetDto | null = to === null ? null : { kind: isGroupKey(to) ? "group" : "name", key: to };
      let reply: Moved;
      try {
        reply = await (confirm ? confirmPhoto(s.job, ids[0], to) : movePhotos(s.job, ids, target));
      } catch {
        return null;
      }
      const now = self.current;
      if (now.job !== s.job) return null;
      if (reply.outcome === "refused") {
        now.say(
          moveRefusalWords(reply.detail, now.device, near?.name ?? (to !== null ? (now.names.get(to) ?? null) : null)),
        );
        if (reply.detail.refusal === "changed") {
          if (near) setPending({ ids: [ids[0]], to: null, after: now.revision, nearby: true });
          now.reread();
        }
        return null;
      }
      now.unsay();
      const firstPicked = now.picked?.ids[0] ?? null;
      const drawnTarget = to === null || now.drawn.has(to);
      // The photos are picked where they land once that row is drawn: a row
      // not drawn yet (a search being emptied) may be drawn soon.
      if (!(near && firstPicked !== ids[0])) {
        setPending({ ids, to: to ?? notMatchedKey, after: now.revision, nearby: Boolean(near) });
        if (drawnTarget) now.select(to !== null && !isGroupKey(to) ? to : null);
      }
      now.reread();
      if (!drawnTarget && to !== null)
        now.say({ text: dragWords.dropped(ids.length, now.names.get(to) ?? ""), fault: false });
      if (to === null && !drag) {
        const photos = now.sheetPhotos.filter((p) => ids.includes(p.id));
        const groups = photos.length > 0 && photos.every(isGroupPhoto);
        now.say({
          text: groups ? dragWords.groupRemoved(ids.length) : dragWords.nameRemoved(ids.length),
          fault: false,
        });
      }
      return { atMs: reply.detail.atMs ?? 0, revision: now.revision };
    },
    [closeMoveSheet],
  );

  const removeName = useCallback(
    (ids: string[]) => {
      const photos = self.current.sheetPhotos.filter((p) => ids.includes(p.id) && hasNameOrGroup(p));
      if (photos.length > 0)
        void move(
          photos.map((p) => p.id),
          null,
        );
    },
    [move],
  );

  // A pending selection is consumed once the row it waits for holds its photos.
  useEffect(() => {
    if (!pending) return;
    const s = self.current;
    if (pending.nearby && s.picked && !(s.picked.ids.length === 1 && s.picked.ids[0] === pending.ids[0])) {
      setPending(null);
      return;
    }
    let row = pending.to;
    if (row === null) {
      for (const [key, photos] of s.byRow) if (photos.some((p) => p.id === pending.ids[0])) row = key;
    }
    const here = row === null ? [] : (s.byRow.get(row) ?? []).map((p) => p.id);
    const read = s.readAt > pending.after && s.namesSettled;
    if (row !== null && s.drawn.has(row) && pending.ids.every((id) => here.includes(id))) {
      setPending(null);
      s.setPicked({ on: row, ids: here.filter((id) => pending.ids.includes(id)), anchor: pending.ids[0] });
      // In sight and picked: the row is scrolled into view, and the frame
      // takes the focus unless a nearby press keeps it.
      if (!isGroupKey(row) && row !== notMatchedKey) {
        s.select(row);
        s.reveal(row);
      }
      if (!pending.nearby)
        requestAnimationFrame(() =>
          document.querySelector<HTMLElement>(`.frame[data-photo="${CSS.escape(pending.ids[0])}"]`)?.focus(),
        );
    } else if (read && (pending.nearby || row === null || !s.drawn.has(row))) setPending(null);
  }, [pending, input.byRow, input.readAt, input.picked, input.drawn, input.namesSettled]);

  // ---- nearby taps ----

  const pressNearby = useCallback(
    async (photo: string, tap: { key: string; name: string; confirm: boolean }) => {
      const op = ++nearbyOps.current;
      const s = self.current;
      setNearby({
        op,
        photo,
        name: tap.name,
        how: tap.confirm ? "confirm" : "file",
        atMs: null,
        after: s.revision,
        undoAfter: s.revision,
        phase: "pressing",
      });
      const answer = await move([photo], tap.key, false, { name: tap.name, confirm: tap.confirm });
      if (op !== nearbyOps.current) return;
      if (answer === null) setNearby(null);
      else
        setNearby((n) => (n && n.op === op ? { ...n, phase: "landed", atMs: answer.atMs, after: answer.revision } : n));
    },
    [move],
  );

  const undoNearby = useCallback(async () => {
    const n = nearby;
    if (!n || n.phase !== "landed" || n.atMs === null) return;
    const s = self.current;
    setNearby({ ...n, phase: "undoing" });
    let reply: Undone | null = null;
    try {
      reply = await undoMove(s.job, { photo: n.photo, atMs: n.atMs });
    } catch {
      reply = null;
    }
    const now = self.current;
    if (now.job !== s.job) return;
    if (reply && reply.outcome === "undone") {
      setPending({ ids: [n.photo], to: null, after: now.revision, nearby: true });
      setNearby((x) => (x && x.op === n.op ? { ...x, phase: "undone", undoAfter: now.revision } : x));
      now.reread();
      return;
    }
    if (reply?.detail) now.say(undoRefusalWords(reply.detail, now.device));
    const refusal = reply?.detail?.refusal;
    if (refusal === "superseded" || refusal === "took-the-name-off") {
      setNearby((x) => (x && x.op === n.op ? { ...x, phase: "landed", after: now.revision } : x));
      setPending({ ids: [n.photo], to: null, after: now.revision, nearby: true });
      now.reread();
    } else setNearby((x) => (x && x.op === n.op ? { ...x, phase: "landed" } : x));
  }, [nearby]);

  // The press is forgotten when another photo becomes the first picked one
  // while it has landed or been undone. Nothing picked is no other photo:
  // the pick drops for a moment while the photo moves to its new row.
  const firstPicked = input.picked?.ids[0] ?? null;
  useEffect(() => {
    setNearby((n) =>
      n && firstPicked !== null && n.photo !== firstPicked && (n.phase === "landed" || n.phase === "undone") ? null : n,
    );
  }, [firstPicked]);

  // ---- hiding ----

  const hide = useCallback(async (ids: string[]) => {
    if (ids.length === 0) return;
    const s = self.current;
    let onProvider = 0;
    try {
      onProvider = Number(await photosOnProvider(s.job, ids)) || 0;
    } catch {
      onProvider = 0;
    }
    if (self.current.job === s.job) setHideQuestion({ job: s.job, ids, onProvider });
  }, []);

  const loadHidden = useCallback(async (job: number) => {
    try {
      const list: HiddenList | null = await hiddenPhotos(job);
      setHidden((h) => (h && h.job === job ? { ...h, list: list ?? { photos: [], unreadable: [] } } : h));
    } catch {
      /* the sheet keeps what it shows */
    }
  }, []);

  const confirmHide = useCallback(async () => {
    const q = hideQuestion;
    setHideQuestion(null);
    if (!q) return;
    const s = self.current;
    // Where the focus goes once the photos are gone: the photo beside them
    // in their row, the row, or the row's place among the rows.
    const row = s.picked?.on ?? null;
    const strip = row !== null ? (s.byRow.get(row) ?? []).map((p) => p.id) : [];
    const photo = besideHidden(strip, q.ids);
    const position = positionOf(row, gridPlaces(document));
    let reply: wire.Hid;
    try {
      reply = await hidePhotos(q.job, q.ids);
    } catch {
      return;
    }
    const now = self.current;
    if (now.job !== q.job) return;
    if (reply.outcome === "refused") {
      now.say(hideRefusalWords(reply.detail, now.device, "hide"));
      return;
    }
    noteAfterHide.current = { photo, row, position, after: now.revision };
    now.reread();
    now.speak({ text: hidWords(q.ids.length), fault: false });
    if (hiddenRef.current?.job === q.job) void loadHidden(q.job);
  }, [hideQuestion, loadHidden]);

  useEffect(() => {
    const noted = noteAfterHide.current;
    if (!noted || input.readAt <= noted.after) return;
    noteAfterHide.current = null;
    focusAfterHide(noted, gridPlaces(document))?.focus();
  }, [input.readAt]);

  const openHidden = useCallback(() => {
    const job = self.current.job;
    setHidden({ job, list: null, chosen: [], busy: false, said: null });
    void loadHidden(job);
  }, [loadHidden]);
  const closeHidden = useCallback(() => setHidden(null), []);
  const chooseHidden = useCallback((chosen: string[]) => setHidden((h) => (h ? { ...h, chosen } : h)), []);

  const unhide = useCallback(async () => {
    const h = hiddenRef.current;
    if (!h || h.busy || h.chosen.length === 0) return;
    const order = (h.list?.photos ?? []).map((p) => p.id);
    const focusNext = besideHidden(order, h.chosen);
    const chosen = h.chosen;
    setHidden({ ...h, busy: true, said: null });
    let said: Said | null = null;
    let done = false;
    try {
      const reply = await unhidePhotos(h.job, chosen);
      if (reply.outcome === "refused") said = hideRefusalWords(reply.detail, self.current.device, "unhide");
      else {
        done = true;
        said = { text: unhidWords(chosen.length), fault: false };
      }
    } catch {
      said = null;
    }
    if (done) {
      self.current.reread();
      await loadHidden(h.job);
    }
    const left = done ? 0 : chosen.length;
    setHidden((x) =>
      x && x.job === h.job
        ? { ...x, busy: false, said, chosen: done ? x.chosen.filter((id) => !chosen.includes(id)) : x.chosen }
        : x,
    );
    requestAnimationFrame(() => {
      const sheet = document.querySelector("dialog.hiding");
      const next =
        (left > 0 && sheet?.querySelector("button.primary")) ||
        (focusNext && sheet?.querySelector(`input[data-photo="${CSS.escape(focusNext)}"]`)) ||
        sheet?.querySelector("button.secondary");
      (next as HTMLElement | null)?.focus();
    });
  }, [loadHidden]);

  return {
    moveSheet,
    openMove: (ids: string[]) => setMoveSheet(ids.length ? ids : null),
    closeMove: closeMoveSheet,
    move,
    removeName,
    nearby,
    pressNearby,
    undoNearby,
    hideQuestion,
    hide,
    confirmHide,
    cancelHide: () => setHideQuestion(null),
    hidden,
    openHidden,
    closeHidden,
    chooseHidden,
    unhide,
  };
}
export type Ops = ReturnType<typeof useOps>;
