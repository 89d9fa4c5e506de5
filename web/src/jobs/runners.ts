// What the main window keeps for the jobs list across screens: the holdings
// reading (a newer reading always wins over an older one) and the one roster
// download with its step and its last sentence.

import { useCallback, useRef, useState } from "react";
import { downloadRoster, holdings as readHoldings, type DownloadStep as DownloadProgress } from "../ipc/bindings";
import { Channel } from "../ipc/shell";
import type { Said } from "../words";
import type { Holdings } from "./list";
import { downloadIsClean, downloadWords, namedDownloadWords, type DownloadStep } from "./words";

// Keeps `next` unless `held` is a newer reading.
export function newerHoldings(held: Holdings | null, next: Holdings): Holdings {
  return held !== null && held.reading > next.reading ? held : next;
}

export function useHoldings(): { holdings: Holdings | null; reread: () => void } {
  const [holdings, setHoldings] = useState<Holdings | null>(null);
  const reread = useCallback(() => {
    readHoldings().then(
      (h) => setHoldings((held) => newerHoldings(held, h)),
      () => {},
    );
  }, []);
  return { holdings, reread };
}

export type RunningDownload = { job: number; lead: string; step: DownloadStep | null };
export type LastDownload = { job: number; said: Said; clean: boolean };
export type DownloadRunner = {
  running: RunningDownload | null;
  last: LastDownload | null;
  start: (job: number, lead: string) => void;
  dismiss: () => void;
};

// One download at a time: a start while one runs does nothing. When it ends
// its sentence is spoken (named by the job), kept as the last one, and the
// holdings are read again.
export function useDownloadRunner(
  device: string,
  provider: string,
  speak: (said: Said) => void,
  reread: () => void,
): DownloadRunner {
  const [running, setRunning] = useState<RunningDownload | null>(null);
  const [last, setLast] = useState<LastDownload | null>(null);
  const busy = useRef(false);
  const start = useCallback(
    (job: number, lead: string) => {
      if (busy.current) return;
      busy.current = true;
      setRunning({ job, lead, step: null });
      const channel = new Channel<DownloadProgress>((m) =>
        setRunning((r) => (r && r.job === job ? { ...r, step: m.step } : r)),
      );
      const done = () => {
        busy.current = false;
        setRunning(null);
        reread();
      };
      downloadRoster(job, channel).then(
        (downloaded) => {
          const said = downloadWords(downloaded, device, provider);
          if (said) {
            const named = namedDownloadWords(lead, said);
            speak(named);
            setLast({ job, said: named, clean: downloadIsClean(downloaded, device) });
          }
          done();
        },
        () => done(),
      );
    },
    [device, provider, speak, reread],
  );
  const dismiss = useCallback(() => setLast(null), []);
  return { running, last, start, dismiss };
}
