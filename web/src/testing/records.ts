// Whole records as the back end writes them, for tests that care about a
// few keys: each builder fills every declared key with an empty value and
// takes the keys the test names.
import type { GroupResolved, MovedDto, PhotoDto, SubjectsView, Symbol as SymbolImage } from "../ipc/bindings";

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
export const resolvedGroup = (over: Partial<GroupResolved> & Pick<GroupResolved, "key">): { reading: "resolved" } & GroupResolved => ({
  reading: "resolved",
  field: "",
  dimension: "",
  value: "",
  scope: { kind: "job" },
  scopeField: null,
  ...over,
});
