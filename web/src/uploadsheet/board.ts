// This job's row on the uploads board, read while the upload sheet is open
// and again each time the uploads change, so the sheet can see its upload
// arrive on the board.

import { useEffect, useState } from "react";
import { events, uploads, type UploadsShown } from "../ipc/bindings";
import { hear, listenAll } from "../ipc/useEvents";
import type { BoardRow } from "./sheet";

export function boardRowOf(shown: UploadsShown, job: number): BoardRow | null {
  return shown.rows.find((r) => r.job === job) ?? null;
}

export function useBoardRow(job: number, watching: boolean): BoardRow | null {
  const [row, setRow] = useState<BoardRow | null>(null);
  useEffect(() => {
    if (!watching) return;
    let current = true;
    let asked = 0;
    const read = () => {
      const n = ++asked;
      uploads().then(
        (shown) => current && n === asked && setRow(boardRowOf(shown, job)),
        () => {},
      );
    };
    const stop = listenAll([hear(events.uploadsChanged, read)]);
    read();
    return () => {
      current = false;
      stop();
    };
  }, [job, watching]);
  return row;
}
