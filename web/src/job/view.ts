// The two things a job's page reads from the back end, as the page reads
// them: the names on the job (`subjects`) and the photo sheet
// (`photo_sheet`), with the row keys the grid and the moves share.

export type Flag = "absent" | "needs-review" | "eyes-closed" | "reshoot-requested";
export const flagKinds: readonly Flag[] = ["absent", "needs-review", "eyes-closed", "reshoot-requested"];

export type Order = "given-name" | "family-name";
export type GroupStep = { field: string; value: string };

// What is asked of `subjects`.
export type Asked = { query: string; within: GroupStep[]; order: Order; groupBy: string | null };
export const firstAsked: Asked = Object.freeze({ query: "", within: [], order: "given-name", groupBy: null }) as Asked;

export type SubjectRow = {
  key: string;
  name: string;
  sortKey: string;
  detail: string;
  taps: number;
  latestTapAtMs: number | null;
  flags: Flag[];
  rank: number | null;
};

export type SectionScope = { kind: "job" } | { kind: "named"; value: string } | { kind: "unassigned" };
export type Section = { key: string; value: string | null; scope: SectionScope; rows: string[]; groups: string[] };

export type JournalsRead = { state: "nothing-here" } | { state: "could-not-be-read" } | { state: "read"; unnamed: number };

export type FilterOption = { path: GroupStep[]; deeper: number[]; subjects: number };

export type SubjectsView = {
  job: number;
  query: string;
  within: GroupStep[];
  withinLabel: string;
  order: Order;
  arrangement: string[];
  offeredFlags: Flag[];
  menu: FilterOption[];
  roots: number[];
  rows: SubjectRow[];
  groupBy: string | null;
  groupScope: string | null;
  sections: Section[];
  // The group destinations with how the view narrows each.
  groups?: { group: GroupReading; narrowed: "kept" | "other" | "hidden" }[];
  elsewhere: SubjectRow[];
  everyone: number;
  pulledAtMs: number;
  journals: JournalsRead;
  refusal: string | null;
};

export type GroupReading =
  | {
      reading: "resolved";
      key: string;
      field: string;
      dimension: string;
      value: string;
      scope: SectionScope;
      scopeField: string | null;
    }
  | { reading: "unresolved"; why: string }
  | { reading: "not-read" };

export type PhotoMoved = { from: string[]; atMs: number; changedSince: boolean; confirmed: boolean };

// A name a photo is filed under: a roster subject, or one added at a
// camera (whose row key is null while it names nobody on this list).
export type SubjectRef =
  | { ref: "issued"; id: number; key: string }
  | { ref: "provisional"; device: string; seq: number; key: string | null };

export type Photo = {
  id: string;
  tile: string;
  thumbnail: string;
  large: string;
  body: string;
  model: string;
  shotAtMs: number;
  correctedAtMs: number | null;
  orientation: number;
  width: number | null;
  height: number | null;
  status: string | null;
  subjects: SubjectRef[];
  group: GroupReading | null;
  tagged: { tagged: "subjects"; subjects: string[] } | { tagged: "unknown"; why: string } | null;
  moved: PhotoMoved | null;
  calibration: unknown | null;
};

export type PhotosView = {
  photos: Photo[];
  journals: { journals: "nothing-here" | "read" | "could-not-be-read" };
  namesPulledAtMs: number | null;
  checking: number;
  // The phones' screens whose cameras wait for those phones' logs.
  heldScreens?: HeldScreen[];
};

export type HeldScreen = { session: string; body: string; shotAtMs: number | null };

export type PhotoSheet = { state: unknown; photos: PhotosView; calibration: unknown };

// Row keys: a group card's key begins with NUL "group" NUL; the not-matched
// section's key is NUL "not-matched".
export const notMatchedKey = "\0not-matched";
export const groupPrefix = "\0group\0";
export const isGroupKey = (key: string) => key.startsWith(groupPrefix);

// The time a photo is filed on: its corrected time, else its shot time.
export const photoTime = (p: Photo) => p.correctedAtMs ?? p.shotAtMs;

const isCalibrationFrame = (p: Photo) => p.status === "calibration-frame" || p.calibration != null;

// Whether a photo waits for a name: it has been through matching, is no
// calibration frame, has no names and no group (unless its group could not
// be told).
export function waitsForName(p: Photo): boolean {
  return (
    p.status !== null &&
    !isCalibrationFrame(p) &&
    p.subjects.length === 0 &&
    (p.group === null || p.group.reading === "unresolved")
  );
}

// The photos by row: each name's key holds the photos naming it, each
// resolved group's key its group photos, and the not-matched key the photos
// that wait for a name; each list in time order.
export function photosByRow(photos: readonly Photo[]): Map<string, Photo[]> {
  const rows = new Map<string, Photo[]>();
  const put = (key: string, p: Photo) => {
    const list = rows.get(key);
    if (list) list.push(p);
    else rows.set(key, [p]);
  };
  for (const p of photos) {
    if (isCalibrationFrame(p)) continue;
    for (const s of p.subjects) if (s.key !== null) put(s.key, p);
    if (p.group?.reading === "resolved") put(p.group.key, p);
    if (waitsForName(p)) put(notMatchedKey, p);
  }
  for (const list of rows.values()) list.sort((a, b) => photoTime(a) - photoTime(b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return rows;
}
