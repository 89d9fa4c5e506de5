// What the inspector and its tabs are handed by the job page.

import type { ClockFormats } from "../words";
import type { Photo, SubjectRow, SubjectsView } from "../job/view";
import type { NearbyShown } from "../ops/useOps";
import type { CalibrationView } from "../calibration/view";
import type { NearbyOffer } from "./nearby";
import type { Flags } from "./flags";
import type { JobTabInputs } from "./JobTab";

export type InspectorTab = "subject" | "photo" | "job";

export type PhotoActs = {
  move: (ids: string[]) => void;
  moveTo: (ids: string[], key: string) => void;
  removeName: (ids: string[]) => void;
  hide: (ids: string[]) => void;
};
export type NearbyHandler = {
  shown: NearbyShown;
  press: (photo: string, offer: NearbyOffer) => void;
  undo: () => void;
};

export type PhotoScreens = {
  calibration: CalibrationView | null;
  dismissing: ReadonlySet<string>;
  dismiss: (session: string, model: string, shotAtMs: number) => void;
};

export type InspectorProps = {
  tab: InspectorTab;
  setTab: (tab: InspectorTab) => void;
  job: number;
  jobTitle: string;
  view: SubjectsView | null;
  selected: SubjectRow | null;
  names: ReadonlyMap<string, string>;
  // Row keys currently rendered in the grid; only these become links.
  pickable: ReadonlySet<string>;
  pick: (key: string) => void;
  photos: Photo[];
  formats: ClockFormats;
  acts: PhotoActs;
  nearby: NearbyHandler;
  flags: Flags;
  showHidden: () => void;
  hasFolder: boolean;
  // All sheet photos, for the Job tab's counts.
  sheetPhotos: readonly Photo[];
  notMatched: number;
  jobTab: JobTabInputs;
  // Calibration view plus the page's dismiss state and dismiss action.
  screens: PhotoScreens;
};
