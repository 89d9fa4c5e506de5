// The uploads reader the main window owns: one reading of the uploads board,
// read when it starts, again whenever signed-in changes, and on every
// "uploads-changed". Each read takes a number when asked; a reply lands only
// when its number is above the last landed one, so a slow older reply never
// replaces a newer reading.

import { useEffect, useRef, useState } from "react";
import { events, uploads } from "../ipc/bindings";
import { hear, listenAll } from "../ipc/useEvents";
import type { UploadsShown } from "../jobs/uploads";
import type * as wire from "../ipc/bindings";

export type Storage = Pick<wire.StorageShown, "used" | "allowed" | "unlimited">;

export type UploadsReading = {
  // Null until the first reading lands; never cleared afterwards.
  board: UploadsShown | null;
  // The storage last seen on an uploading row; cleared while signed out.
  storage: Storage | null;
};

// Numbers the reads: `ask` gives the next read its number, `lands` says
// whether a reply with that number may replace what is drawn.
export class ReadOrder {
  private asked = 0;
  private landed = 0;
  ask(): number {
    return ++this.asked;
  }
  lands(n: number): boolean {
    if (n <= this.landed) return false;
    this.landed = n;
    return true;
  }
}

// The storage an uploading row of the board carries, if any.
export function storageOf(board: UploadsShown): Storage | null {
  let seen: Storage | null = null;
  for (const row of board.rows)
    if (row.standing.standing === "uploading" && row.standing.storage) seen = row.standing.storage;
  return seen;
}

export function useUploadsReader(signedIn: boolean): UploadsReading {
  const [reading, setReading] = useState<UploadsReading>({ board: null, storage: null });
  const order = useRef(new ReadOrder());
  useEffect(() => {
    if (!signedIn) setReading((r) => (r.storage ? { ...r, storage: null } : r));
    let current = true;
    const read = () => {
      const n = order.current.ask();
      uploads().then(
        (board) => {
          if (!current || !order.current.lands(n)) return;
          setReading((r) => ({ board, storage: storageOf(board) ?? r.storage }));
        },
        () => {},
      );
    };
    read();
    const stop = listenAll([hear(events.uploadsChanged, () => read())]);
    return () => {
      current = false;
      stop();
    };
  }, [signedIn]);
  return reading;
}
