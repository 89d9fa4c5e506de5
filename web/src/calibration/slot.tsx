// The calibration section as a job page takes it: a panel drawn from the
// photo sheet the page has read, and whether that sheet wants a look.

import type { ComponentType } from "react";
import { CalibrationSection, hasCalibration, needsLook } from "./CalibrationSection";
import type { PhotoSheet } from "../ipc/bindings";
import type { Said } from "../words";

// What the job page hands the section: the sheet it read, whether the
// section is unfolded, where its sentences go, the page's picked photo and
// its dismiss-screen question.
export type CalibrationSlotProps = {
  job: number;
  sheet: PhotoSheet;
  open: boolean;
  setOpen: (open: boolean) => void;
  reread: () => void;
  say?: (said: Said) => void;
  selected?: string | null;
  onSelect?: (photo: string) => void;
  askDismiss: (session: string, model: string, shotAtMs: number | null) => void;
  dismissing: ReadonlySet<string>;
  // The camera "Show calibration" last asked for, with a count of the asks.
  at?: { body: string | null; count: number } | null;
};

export type CalibrationSlot = {
  Panel: ComponentType<CalibrationSlotProps>;
  // Whether the sheet draws the section at all.
  drawn: (sheet: PhotoSheet) => boolean;
  // Whether the sheet has cameras whose calibration needs a look: the
  // section unfolds itself after the first read when it does.
  needsLook: (sheet: PhotoSheet) => boolean;
};

// Drawn once the sheet has at least one calibration day.
export function CalibrationPanelSlot({ sheet, ...rest }: CalibrationSlotProps) {
  if (!hasCalibration(sheet)) return null;
  return <CalibrationSection sheet={sheet} {...rest} />;
}

export const calibrationSlot: CalibrationSlot & { needsLook: (sheet: PhotoSheet | null) => boolean } = Object.freeze({
  Panel: CalibrationPanelSlot,
  drawn: (sheet: PhotoSheet) => hasCalibration(sheet),
  needsLook: (sheet: PhotoSheet | null) => sheet !== null && needsLook(sheet),
});
