// Whole records as the back end writes them, for tests that care about a
// few keys: each builder fills every declared key with an empty value and
// takes the keys the test names.
import type {
  CalibrationPass,
  GroupResolved,
  MovedDto,
  PhotoDto,
  PhotoSheet,
  PhotosView,
  ScanStateDto,
  SubjectsView,
  Symbol as SymbolImage,
} from "../ipc/bindings";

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

export const symbolRecord = (over: Partial<SymbolImage> = {}): SymbolImage => ({
  url: "",
  pixelsWide: 0,
  pixelsHigh: 0,
  pixelScale: 1,
  ink: { left: 0, top: 0, right: 0, bottom: 0 },
  ...over,
});

// A group the names draw, under the job's whole roster.
export const resolvedGroup = (
  over: Partial<GroupResolved> & Pick<GroupResolved, "key">,
): { reading: "resolved" } & GroupResolved => ({
  reading: "resolved",
  field: "",
  dimension: "",
  value: "",
  scope: { kind: "job" },
  scopeField: null,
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
  kept: true,
  cancelable: false,
  cancelTakesOff: 0,
  ...over,
});

export const photosViewRecord = (over: Partial<PhotosView> = {}): PhotosView => ({
  photos: [],
  journals: { journals: "read" },
  uncalibrated: [],
  heldScreens: [],
  namesPulledAtMs: null,
  checking: 0,
  ...over,
});

// A photo sheet; its parts are whole records too.
export const photoSheetRecord = (over: Partial<PhotoSheet> = {}): PhotoSheet => ({
  state: scanStateRecord(),
  photos: photosViewRecord(),
  calibration: { days: [], refused: null, attention: 0 },
  ...over,
});

// A calibration pass read from a phone, with no cameras on it.
export const passRecord = (over: Partial<CalibrationPass> & Pick<CalibrationPass, "device">): CalibrationPass => ({
  phone: null,
  atMs: 0,
  zoneKnown: true,
  bodies: [],
  ...over,
});
