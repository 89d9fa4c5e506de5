// A small calibration view for the page's tests: one day, two cameras.

import type { BodyOutcome, BodyRow, CalibrationView, Pass, PhotoRef } from "./view";

export const at = (iso: string) => Date.parse(`${iso}Z`);

export function ref(id: string, shot: string, body = "R5-0001", model = "EOS R5"): PhotoRef {
  return {
    id,
    tile: `zev-thumb://localhost/${id}.tile`,
    thumbnail: `zev-thumb://localhost/${id}.512`,
    body,
    model,
    shotAtMs: at(shot),
  };
}

export function row(body: string, model: string, outcome: BodyOutcome, designated: PhotoRef[] = []): BodyRow {
  return { body, model, outcome, designated };
}

export function pass(device: string, phone: string | null, shot: string, bodies: BodyRow[]): Pass {
  return { device, phone, atMs: at(shot), zoneKnown: true, bodies };
}

export const found = (
  photos: PhotoRef[],
  offsetMs: number,
  extra: Partial<{ typed: boolean; secondUndecoded: PhotoRef }> = {},
): BodyOutcome => ({
  outcome: "found",
  detail: {
    photos,
    offsetMs,
    windowMs: 1000,
    typed: extra.typed ?? false,
    secondUndecoded: extra.secondUndecoded ?? null,
  },
});

export function view(passes: Pass[], attention: number, refused: CalibrationView["refused"] = null): CalibrationView {
  return { days: [{ day: "2026-05-04", passes }], refused, attention };
}
