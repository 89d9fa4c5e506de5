// Whole records as the back end writes them, for tests that care about a
// few keys: each builder fills every declared key with an empty value and
// takes the keys the test names.
import type { MovedDto, PhotoDto, PhotoSheet, PhotosView, ScanStateDto, SubjectsView } from "../ipc/bindings";

export const photoRecord = (over: Partial<PhotoDto> & Pick<PhotoDto, "id">): PhotoDto => ({
  sourcePaths: [],
  tile: "",
  thumbnail: "",
  large: "",
  body: "",
  model: "",
  shotAtMs: 0,
  correctedAtMs: null,
  offsetMs: null,
  orientation: 1,
  width: null,
  height: null,
  status: null,
  subjects: [],
  matched: [],
  group: null,
  matchedGroup: null,
  tagged: null,
  tapped: [],
  moved: null,
  tapAtMs: null,
  gapBeforeMs: null,
  gapAfterMs: null,
  device: null,
  phone: null,
  calibration: null,
  foreignScreen: null,
  falls: null,
  nearby: [],
  ...over,
});

export const movedRecord = (over: Partial<MovedDto> = {}): MovedDto => ({
  from: [],
  fromGroup: null,
  atMs: 1,
  changedSince: false,
  confirmed: false,
  ...over,
});

export const subjectsViewRecord = (over: Partial<SubjectsView> = {}): SubjectsView => ({
  job: 1,
  query: "",
  within: [],
  withinLabel: "",
  order: "given-name",
  arrangement: [],
  offeredFlags: [],
  flagsOffer: { offer: "offered" },
  menu: [],
  roots: [],
  rows: [],
  groupBy: null,
  groupScope: null,
  groups: [],
  sections: [],
  elsewhere: [],
  destinations: [],
  everyone: 0,
  pulledAtMs: 1,
  journals: { state: "read", unnamed: 0 },
  refusal: null,
  ...over,
});

export const scanStateRecord = (over: Partial<ScanStateDto> = {}): ScanStateDto => ({
  folder: null,
  state: { phase: "no-folder" },
  bodies: [],
  unreadable: [],
  skippedBackups: 0,
  skippedOther: 0,
  unreadableDirs: 0,
  tilesFromFullDecode: 0,
  kept: false,
  cancelable: false,
  cancelTakesOff: 0,
  ...over,
});

export const photoSheetRecord = (over: { state?: Partial<ScanStateDto>; photos?: Partial<PhotosView>; calibration?: PhotoSheet["calibration"] } = {}): PhotoSheet => ({
  state: scanStateRecord(over.state),
  photos: { photos: [], journals: { journals: "nothing-here" }, uncalibrated: [], heldScreens: [], namesPulledAtMs: null, checking: 0, ...over.photos },
  calibration: over.calibration ?? { days: [], refused: null, attention: 0 },
});
