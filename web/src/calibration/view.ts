// The calibration section of the photo sheet as the page reads it, and what
// the panel works out of it: which rows need no calibration because their
// photos carry codes, the tallies of its summary, and each row's lead,
// basis, acts and marks.

import {
  calibrationLabels,
  cannotMatchWords,
  contradictedWords,
  filedByCodeRowWords,
  foreignCodeWords,
  foreignDismissedWords,
  foundReadingWords,
  lookedAtWords,
  namedNotReadWords,
  nothingShotNearbyWords,
} from "./words";
import type * as wire from "../ipc/bindings";

export type PhotoRef = wire.PhotoRefDto;

export type BodyOutcome = wire.BodyOutcome;
export type BodyRow = wire.CalibrationBody;
export type Pass = wire.CalibrationPass;
export type Day = wire.CalibrationDay;
export type CalibrationView = wire.CalibrationView;

// The pass a row sits under, with the row's camera.
export type PassKey = { device: string; atMs: number; body: string; model: string; phone: string | null };

export function passKeyOf(pass: Pass, row: BodyRow): PassKey {
  return { device: pass.device, atMs: pass.atMs, body: row.body, model: row.model, phone: pass.phone };
}

export function samePass(a: { device: string; atMs: number; body: string } | null, b: PassKey): boolean {
  return a !== null && a.device === b.device && a.atMs === b.atMs && a.body === b.body;
}

// What the panel needs of the photo sheet's own photos.
export type SheetPhoto = Pick<wire.PhotoDto, "body" | "status"> & Partial<Pick<wire.PhotoDto, "correctedAtMs">>;

// Bodies whose photos are filed by the codes they carry: at least one photo
// "tagged", and none corrected by an offset or waiting for one.
export function bodiesFiledByCode(photos: readonly SheetPhoto[]): Set<string> {
  const tagged = new Set<string>();
  const calibrated = new Set<string>();
  for (const p of photos) {
    if (p.status === "tagged") tagged.add(p.body);
    if ((p.correctedAtMs !== null && p.correctedAtMs !== undefined) || p.status === "uncalibrated")
      calibrated.add(p.body);
  }
  for (const b of calibrated) tagged.delete(b);
  return tagged;
}

const unsearched = new Set(["none-decoded", "nothing-shot-nearby", "no-pass-on-this-phone"]);

export function rowFiledByCode(row: BodyRow, filedByCode: ReadonlySet<string>): boolean {
  return filedByCode.has(row.body) && row.designated.length === 0 && unsearched.has(row.outcome.outcome);
}

export type Tallies = { look: number; passes: number; cameras: number; days: number };

export function tallies(view: CalibrationView, filedByCode: ReadonlySet<string>): Tallies {
  let relieved = 0;
  let passes = 0;
  const cameras = new Set<string>();
  for (const day of view.days) {
    const byBody = new Map<string, boolean>();
    for (const pass of day.passes) {
      if (pass.bodies.some((r) => r.outcome.outcome !== "no-pass-on-this-phone")) passes++;
      for (const row of pass.bodies) {
        cameras.add(row.body);
        byBody.set(row.body, (byBody.get(row.body) ?? true) && rowFiledByCode(row, filedByCode));
      }
    }
    for (const all of byBody.values()) if (all) relieved++;
  }
  return { look: Math.max(0, view.attention - relieved), passes, cameras: cameras.size, days: view.days.length };
}

// The photos of the screen a row shows, the outcome's first.
export function rowPhotos(row: BodyRow): { photo: PhotoRef; named: boolean }[] {
  const own =
    row.outcome.outcome === "found" || row.outcome.outcome === "contradicted"
      ? row.outcome.detail.photos
      : row.outcome.outcome === "foreign-code"
        ? [row.outcome.detail.photo]
        : [];
  return [...own.map((photo) => ({ photo, named: false })), ...row.designated.map((photo) => ({ photo, named: true }))];
}

export type RowAct =
  | { act: "pick"; quiet: boolean }
  | { act: "try"; photo: PhotoRef }
  | { act: "read"; photo: PhotoRef }
  | { act: "dismiss"; session: string; shotAtMs: number };

export type RowReading = {
  lead: string;
  runs: string | null; // beside a found offset
  basis: string;
  acts: RowAct[];
  look: boolean;
  read: boolean;
};

// `formatHm` words an instant on the scan clock as hours and minutes.
export function rowReading(
  row: BodyRow,
  filedByCode: ReadonlySet<string>,
  heldScreens: ReadonlySet<string>,
  formatHm: (ms: number) => string,
): RowReading {
  const o = row.outcome;
  const pick: RowAct = { act: "pick", quiet: false };
  const readFirst: RowAct[] = row.designated.length > 0 ? [{ act: "read", photo: row.designated[0] }] : [];
  const plain = (lead: string, basis: string, acts: RowAct[], look: boolean): RowReading => ({
    lead,
    runs: null,
    basis,
    acts,
    look,
    read: false,
  });
  if (rowFiledByCode(row, filedByCode))
    return plain(filedByCodeRowWords.lead, filedByCodeRowWords.basis, [pick], false);
  switch (o.outcome) {
    case "found": {
      const words = foundReadingWords(o.detail);
      const second = o.detail.secondUndecoded;
      const acts: RowAct[] = [
        ...(second ? [{ act: "try" as const, photo: second }] : []),
        ...readFirst,
        { act: "pick", quiet: true },
      ];
      return {
        lead: words.signed,
        runs: words.runs,
        basis: words.basis,
        acts,
        look: second !== null,
        read: second !== null,
      };
    }
    case "contradicted": {
      const words = contradictedWords(o.detail.photos.length);
      return plain(words.lead, words.basis, [...readFirst, { act: "pick", quiet: true }], true);
    }
    case "foreign-code": {
      const held = heldScreens.has(o.detail.session);
      const words = held ? foreignCodeWords : foreignDismissedWords;
      const dismiss: RowAct[] = held
        ? [{ act: "dismiss", session: o.detail.session, shotAtMs: o.detail.photo.shotAtMs }]
        : [];
      return plain(words.lead, words.basis, [...dismiss, ...readFirst], false);
    }
    default:
      break;
  }
  if (row.designated.length > 0)
    return plain(
      calibrationLabels.namedNotRead,
      namedNotReadWords(row.designated.length),
      [...readFirst, { act: "pick", quiet: true }],
      true,
    );
  switch (o.outcome) {
    case "none-decoded":
      return plain(
        calibrationLabels.noPhotoFound,
        lookedAtWords(o.detail.lookedAt, formatHm(o.detail.fromMs), formatHm(o.detail.toMs)),
        [pick],
        true,
      );
    case "nothing-shot-nearby":
      return plain(nothingShotNearbyWords.lead, nothingShotNearbyWords.basis, [pick], false);
    default:
      return plain(calibrationLabels.notCalibratedToday, cannotMatchWords(o.detail.photos), [pick], true);
  }
}

// The pass a corrected photo's offset came from: among the passes with a
// "found" row for its camera at that offset, the one nearest in time to the
// photo's corrected instant.
export function offsetPass(
  view: CalibrationView,
  body: string,
  offsetMs: number | null,
  correctedAtMs: number | null,
): Pass | null {
  if (offsetMs === null || correctedAtMs === null) return null;
  let best: Pass | null = null;
  for (const day of view.days)
    for (const pass of day.passes) {
      const found = pass.bodies.some(
        (r) => r.body === body && r.outcome.outcome === "found" && r.outcome.detail.offsetMs === offsetMs,
      );
      if (found && (best === null || Math.abs(pass.atMs - correctedAtMs) < Math.abs(best.atMs - correctedAtMs)))
        best = pass;
    }
  return best;
}
