// The calibration section as a job page takes it: a panel drawn from the
// photo sheet the page has read, and whether that sheet wants a look.

import { useMemo } from "react";
import { CalibrationSection, hasCalibration, needsLook, type CalibrationSheet } from "./CalibrationSection";
import type { Said } from "../words";

export type CalibrationSlotProps = {
  job: number;
  device: string;
  sheet: unknown;
  open: boolean;
  setOpen: (open: boolean) => void;
  reread: () => void;
  say?: (said: Said) => void;
  selected?: string | null;
  onSelect?: (photo: string) => void;
  askDismiss: (session: string, model: string, shotAtMs: number | null) => void;
  dismissing: ReadonlySet<string>;
  at?: { body: string | null; count: number } | null;
};

function readable(sheet: unknown): CalibrationSheet | null {
  const s = sheet as Partial<CalibrationSheet> | null;
  if (!s || !s.calibration || !Array.isArray(s.calibration.days) || !s.photos || !Array.isArray(s.photos.photos)) return null;
  return { calibration: s.calibration, photos: { photos: s.photos.photos, heldScreens: s.photos.heldScreens ?? [] } };
}

// Drawn once the sheet has at least one calibration day.
export function CalibrationPanelSlot({ sheet, ...rest }: CalibrationSlotProps) {
  // One reading per sheet, so the section sees a new sheet only when one is read.
  const read = useMemo(() => readable(sheet), [sheet]);
  if (read === null || !hasCalibration(read)) return null;
  return <CalibrationSection sheet={read} {...rest} />;
}

export const calibrationSlot = Object.freeze({
  Panel: CalibrationPanelSlot,
  // Whether the panel is drawn for this sheet.
  drawn: (sheet: unknown) => {
    const read = readable(sheet);
    return read !== null && hasCalibration(read);
  },
  needsLook: (sheet: unknown) => {
    const read = readable(sheet);
    return read !== null && needsLook(read);
  },
});
