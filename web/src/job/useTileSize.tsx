// The photo tiles' size, from 100 to 300 percent: the stored one unless the
// person changed it already, changed by the slider, the zoom menu items and
// the command key with "=". The size last set carries over to the next job
// page drawn under the same memory (the main window keeps one for all its
// pages; a page drawn without one keeps its own).

import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { chooseTileSize, events, offerTileZoom, tileSize as readTileSize } from "../ipc/bindings";
import { useEvents, hear } from "../ipc/useEvents";
import { plainCommand } from "../words";
import { clampTileSize, zoomStep } from "./rows";

// The size last set on a job page, kept by what outlives the pages.
export type TileSizeMemory = { last: number | null };

export function tileSizeMemory(): TileSizeMemory {
  return { last: null };
}

const TileSizeMemoryContext = createContext<TileSizeMemory | null>(null);

// Keeps the size last set for every job page drawn inside it.
export function TileSizeKept({ children }: { children: ReactNode }) {
  const [memory] = useState(tileSizeMemory);
  return <TileSizeMemoryContext.Provider value={memory}>{children}</TileSizeMemoryContext.Provider>;
}

export type TileSize = {
  size: number;
  // Sets the size; `store` keeps it as the stored one too.
  set: (size: number, store: boolean) => void;
};

export function useTileSize(hasPhotos: boolean): TileSize {
  const [own] = useState(tileSizeMemory);
  const memory = useContext(TileSizeMemoryContext) ?? own;
  const [size, setSize] = useState<number>(memory.last ?? 100);
  const setByPerson = useRef(memory.last !== null);
  const sizeRef = useRef(size);
  sizeRef.current = size;

  useEffect(() => {
    let current = true;
    readTileSize().then(
      (stored) => {
        if (current && !setByPerson.current) setSize(clampTileSize(stored));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  const set = useCallback(
    (wanted: number, store: boolean) => {
      const next = clampTileSize(wanted);
      setByPerson.current = true;
      memory.last = next;
      setSize(next);
      if (store) chooseTileSize(next).catch(() => {});
    },
    [memory],
  );

  useEvents([
    hear(events.tileZoom, (e) => {
      if (document.querySelector("dialog[open]")) return;
      const larger = e.payload.larger;
      setSize((at) => {
        const next = zoomStep(at, larger);
        memory.last = next;
        setByPerson.current = true;
        chooseTileSize(next).catch(() => {});
        return next;
      });
    }),
  ]);

  // The command key with "=": one zoom step larger, while the sheet has
  // photos and no dialog is open (a drag in progress holds the pointer, not
  // the keys).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "=" || !plainCommand(e) || !hasPhotos || document.querySelector("dialog[open]")) return;
      e.preventDefault();
      set(zoomStep(sizeRef.current, true), true);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [hasPhotos, set]);

  useEffect(() => {
    offerTileZoom(hasPhotos && size < 300, hasPhotos && size > 100).catch(() => {});
  }, [hasPhotos, size]);

  return { size, set };
}
