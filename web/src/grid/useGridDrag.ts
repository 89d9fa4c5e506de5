// Dragging photos onto a name, a group card or Not matched: the pointer
// sensor, the drop target under the pointer within the list's visible area,
// the words said along the way, and the move the drop asks for (a drop
// back where the photos were puts the focus back on the first of them).

import { useEffect, useMemo, useRef, useState, type MutableRefObject, type RefObject } from "react";
import {
  PointerSensor,
  pointerWithin,
  useSensor,
  useSensors,
  type Announcements,
  type CollisionDetection,
  type DragEndEvent,
  type DragStartEvent,
  type SensorDescriptor,
  type SensorOptions,
} from "@dnd-kit/core";
import { isGroupKey, notMatchedKey, type Photo, type SubjectsView } from "../job/view";
import { carried, landingOf, settleDrop, visibleArea, type Box, type Point, type Target } from "./drop";
import { dragWords } from "./dragWords";
import { cardLabel, groupCards, scrollerOf } from "./lines";
import type { Picked } from "./pick";

export type Dragging = { photos: Photo[]; from: string };

export type GridDrag = {
  dragging: Dragging | null;
  over: string | null;
  sensors: SensorDescriptor<SensorOptions>[];
  collisions: CollisionDetection;
  announcements: Announcements;
  onDragStart: (e: DragStartEvent) => void;
  onDragOver: (over: string | null) => void;
  onDragEnd: (e: DragEndEvent) => void;
  onDragCancel: () => void;
};

export function useGridDrag(
  view: SubjectsView,
  byRow: Map<string, Photo[]>,
  picked: Picked | null,
  move: (photos: string[], to: string | null, toName: string) => void,
  host: RefObject<HTMLDivElement>,
  // The frame to focus once the page is drawn.
  pendingFrame: MutableRefObject<string | null>,
): GridDrag {
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const pointer = useRef<Point | null>(null);
  const [dragging, setDragging] = useState<Dragging | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const names = useMemo(() => {
    const m = new Map<string, string>();
    for (const r of [...view.rows, ...view.elsewhere]) m.set(r.key, r.name);
    for (const c of groupCards(byRow, view)) m.set(c.key, cardLabel(c));
    return m;
  }, [view, byRow]);
  const readVisible = (): { visible: Box; targets: Target[] } | null => {
    const list = scrollerOf(host.current);
    if (!list) return null;
    const box = (el: Element | null) => (el ? (el.getBoundingClientRect() as Box) : null);
    const visible = visibleArea(
      box(list)!,
      box(list.querySelector(":scope > .notice-dock")),
      box(list.querySelector(":scope > .tile-size-bar")),
    );
    const targets = Array.from(list.querySelectorAll<HTMLElement>("[data-drop]")).map((el) => ({
      id: el.dataset.drop!,
      box: box(el)!,
    }));
    return { visible, targets };
  };
  const collisions: CollisionDetection = (args) => {
    if (args.pointerCoordinates) pointer.current = { ...args.pointerCoordinates };
    const read = readVisible();
    if (
      read &&
      pointer.current &&
      !(
        read.visible.left <= pointer.current.x &&
        pointer.current.x < read.visible.right &&
        read.visible.top <= pointer.current.y &&
        pointer.current.y < read.visible.bottom
      )
    )
      return [];
    return pointerWithin(args);
  };
  // Where a drop the toolkit settled on lands (the pointer is remembered
  // from the last collision check and forgotten when the next drag starts).
  const settled = (chosen: string | null) => {
    const read = readVisible();
    return read ? settleDrop(chosen, pointer.current, read.visible, read.targets) : chosen;
  };
  const draggingRef = useRef(dragging);
  draggingRef.current = dragging;
  const overWords = (to: string | null) => {
    const n = draggingRef.current?.photos.length ?? 1;
    if (to === null) return dragWords.overNobody;
    if (to === notMatchedKey) return dragWords.overNotMatched(n);
    if (isGroupKey(to)) return dragWords.overGroup(n, names.get(to) ?? "");
    return dragWords.over(n, names.get(to) ?? "");
  };
  const announcements: Announcements = {
    onDragStart: ({ active }) => {
      const data = active.data.current as { photo: Photo; on: string };
      return dragWords.pickedUp(carried(data.photo.id, data.on, picked).length);
    },
    onDragOver: ({ over: o }) => overWords(o ? String(o.id) : null),
    onDragEnd: ({ over: o }) => {
      const landing = landingOf(draggingRef.current?.from ?? null, settled(o ? String(o.id) : null));
      const n = draggingRef.current?.photos.length ?? 1;
      if (landing.put === "back") return dragWords.putBack;
      if (landing.put === "off") return dragWords.nameRemoved(n);
      return dragWords.dropped(n, names.get(landing.key) ?? "");
    },
    onDragCancel: () => dragWords.putBack,
  };
  const onDragStart = (e: DragStartEvent) => {
    pointer.current = null;
    const data = e.active.data.current as { photo: Photo; on: string };
    const ids = carried(data.photo.id, data.on, picked);
    const all = byRow.get(data.on) ?? [];
    setDragging({
      photos: ids.map((id) => all.find((p) => p.id === id)).filter((p): p is Photo => p !== undefined),
      from: data.on,
    });
  };
  const onDragEnd = (e: DragEndEvent) => {
    const to = settled(e.over ? String(e.over.id) : null);
    const d = draggingRef.current;
    setDragging(null);
    setOver(null);
    if (!d) return;
    const landing = landingOf(d.from, to);
    const ids = d.photos.map((p) => p.id);
    if (landing.put === "back") {
      pendingFrame.current = ids[0] ?? null;
      return;
    }
    move(ids, landing.put === "off" ? null : landing.key, landing.put === "off" ? "" : (names.get(landing.key) ?? ""));
  };
  const onDragCancel = () => {
    pointer.current = null;
    setDragging(null);
    setOver(null);
  };
  // A context menu opening anywhere cancels a drag.
  useEffect(() => {
    if (!dragging) return;
    const cancel = () => {
      pointer.current = null;
      setDragging(null);
      setOver(null);
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    };
    window.addEventListener("contextmenu", cancel, true);
    return () => window.removeEventListener("contextmenu", cancel, true);
  }, [dragging]);
  return {
    dragging,
    over,
    sensors,
    collisions,
    announcements,
    onDragStart,
    onDragOver: setOver,
    onDragEnd,
    onDragCancel,
  };
}
