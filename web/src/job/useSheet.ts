// The photo sheet: read on opening and at every revision, only the latest
// call counting; read again after everything that changes it (this job's
// scan or roster download or commit ending, its folders changing, names
// pulled after the sheet was made).

import { useCallback, useEffect, useRef, type Dispatch } from "react";
import { photoSheet as readPhotoSheet } from "../ipc/bindings";
import { foldersChangedEvent } from "../scan/FoldersSheet";
import type { PageAction } from "./pageState";
import type { PhotoSheet, SubjectsView } from "./view";

export type SheetReads = {
  job: number;
  revision: number;
  sheet: PhotoSheet | null;
  view: SubjectsView | null;
  // Whether this job's scan, roster download and commit are running.
  scanning: boolean;
  downloading: boolean;
  committing: boolean;
  dispatch: Dispatch<PageAction>;
  // Told of every answer (the sheet, or null when the read failed).
  read: (revision: number, sheet: PhotoSheet | null) => void;
  scanEnded: () => void;
  downloadEnded: () => void;
};

// Runs `then` when `running` goes from true to false.
function useEnded(running: boolean, then: () => void): void {
  const was = useRef(running);
  const thenRef = useRef(then);
  thenRef.current = then;
  useEffect(() => {
    if (was.current && !running) thenRef.current();
    was.current = running;
  }, [running]);
}

export function useSheet({
  job,
  revision,
  sheet,
  view,
  scanning,
  downloading,
  committing,
  dispatch,
  read,
  scanEnded,
  downloadEnded,
}: SheetReads): () => void {
  const reread = useCallback(() => dispatch({ kind: "reread" }), [dispatch]);
  const readRef = useRef(read);
  readRef.current = read;

  const calls = useRef(0);
  useEffect(() => {
    const call = ++calls.current;
    readPhotoSheet(job).then(
      (reply) => {
        if (call !== calls.current) return;
        dispatch({ kind: "sheet-read", revision, sheet: reply });
        readRef.current(revision, reply);
      },
      () => {
        if (call !== calls.current) return;
        dispatch({ kind: "sheet-failed", revision });
        readRef.current(revision, null);
      },
    );
  }, [job, revision, dispatch]);

  useEnded(scanning, () => {
    scanEnded();
    reread();
  });
  useEnded(downloading, () => {
    downloadEnded();
    reread();
  });
  useEnded(committing, reread);

  // Names pulled after the sheet was made: the sheet is read again, once
  // per pair.
  const pairsRead = useRef(new Set<string>());
  useEffect(() => {
    if (!view || !sheet || view.refusal !== null || view.job !== job) return;
    if (view.pulledAtMs === sheet.photos.namesPulledAtMs) return;
    const pair = `${view.pulledAtMs}/${sheet.photos.namesPulledAtMs}`;
    if (pairsRead.current.has(pair)) return;
    pairsRead.current.add(pair);
    reread();
  }, [view, sheet, job, reread]);

  useEffect(() => {
    const changed = (e: Event) => {
      if ((e as CustomEvent).detail === job) reread();
    };
    window.addEventListener(foldersChangedEvent, changed);
    return () => window.removeEventListener(foldersChangedEvent, changed);
  }, [job, reread]);

  return reread;
}
