// The calibration section on a job's page where the page does not hold the
// photo sheet itself: reads the sheet (only the latest read counts), again
// after every calibration change and when this job's scan stops running,
// and unfolds the section after the first read when it needs a look.

import { useCallback, useEffect, useRef, useState } from "react";
import { photoSheet } from "../ipc/bindings";
import type { ScanRunner } from "../scan/runner";
import type { Said } from "../words";
import { calibrationSlot } from "./slot";

export function JobCalibration({ job, device, runner, say }: { job: number; device: string; runner: ScanRunner; say: (said: Said) => void }) {
  const [sheet, setSheet] = useState<unknown>(null);
  const [revision, setRevision] = useState(0);
  const [open, setOpen] = useState(false);
  const openOnNextRead = useRef(true);
  const reads = useRef(0);
  const reread = useCallback(() => setRevision((r) => r + 1), []);

  useEffect(() => {
    const number = ++reads.current;
    photoSheet(job).then(
      (reply) => {
        if (reads.current !== number) return;
        setSheet(reply);
        if (openOnNextRead.current) {
          openOnNextRead.current = false;
          setOpen(calibrationSlot.needsLook(reply));
        }
      },
      () => {},
    );
  }, [job, revision]);

  const runsHere = runner.running !== null && runner.running.job === job;
  const ran = useRef(runsHere);
  useEffect(() => {
    if (ran.current && !runsHere) {
      openOnNextRead.current = true;
      reread();
    }
    ran.current = runsHere;
  }, [runsHere, reread]);

  if (sheet === null || runsHere) return null;
  return <calibrationSlot.Panel job={job} device={device} sheet={sheet} open={open} setOpen={setOpen} reread={reread} say={say} />;
}
