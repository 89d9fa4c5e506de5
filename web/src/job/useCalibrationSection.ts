// The calibration section's place on the job page: whether it is unfolded
// (after the first read of the sheet, and after each read that follows this
// job's scan ending, it unfolds itself when its cameras want a look), and
// the camera "Show calibration" last asked for.

import { useCallback, useRef, useState } from "react";
import type { CalibrationSlot } from "../calibration/slot";
import type { PhotoSheet } from "./view";

export type CalibrationSection = {
  open: boolean;
  setOpen: (open: boolean) => void;
  at: { body: string | null; count: number } | null;
  // Unfolds the section at a camera's row (or, for no camera, brings it
  // into view); none while the sheet does not draw the section.
  show: ((body: string | null) => void) | undefined;
  // Told of each sheet read, and of the scan ending.
  read: (sheet: PhotoSheet) => void;
  lookAfterNextRead: () => void;
};

export function useCalibrationSection(slot: CalibrationSlot | undefined, sheet: PhotoSheet | null): CalibrationSection {
  const [open, setOpen] = useState(false);
  const [at, setAt] = useState<{ body: string | null; count: number } | null>(null);
  const lookOnNextRead = useRef(true);
  const read = useCallback(
    (next: PhotoSheet) => {
      if (!lookOnNextRead.current) return;
      lookOnNextRead.current = false;
      setOpen(slot ? slot.needsLook(next) : false);
    },
    [slot],
  );
  const lookAfterNextRead = useCallback(() => {
    lookOnNextRead.current = true;
  }, []);
  const show =
    slot && sheet && slot.drawn(sheet)
      ? (body: string | null) => {
          setOpen(true);
          setAt((was) => ({ body, count: (was?.count ?? 0) + 1 }));
        }
      : undefined;
  return { open, setOpen, at, show, read, lookAfterNextRead };
}
