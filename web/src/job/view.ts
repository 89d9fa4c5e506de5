import type * as wire from "../ipc/bindings";
// The two things a job's page reads from the back end, as the page reads
// them: the names on the job (`subjects`) and the photo sheet
// (`photo_sheet`), with the row keys the grid and the moves share.

export type Flag = wire.FlagKindDto;
export const flagKinds: readonly Flag[] = ["absent", "needs-review", "eyes-closed", "reshoot-requested"];

export type Order = wire.SubjectOrderDto;
export type GroupStep = wire.GroupDto;

// What is asked of `subjects`.
// What the page asks for, its grouping always named (null for none).
export type Asked = wire.Asked & { groupBy: string | null };
export const firstAsked: Asked = Object.freeze<Asked>({ query: "", within: [], order: "given-name", groupBy: null });

export type SubjectRow = wire.SubjectRowDto;

export type SectionScope = wire.SectionScopeDto;
export type Section = wire.SectionDto;

export type JournalsRead = wire.JournalsRead;

export type FilterOption = wire.FilterOptionDto;

export type SubjectsView = wire.SubjectsView;

export type GroupReading = wire.GroupReadingDto;

export type PhotoMoved = wire.MovedDto;

// A name a photo is filed under: a roster subject, or one added at a
// camera (whose row key is null while it names nobody on this list).
export type SubjectRef = wire.SubjectRefDto;

export type Photo = wire.PhotoDto;

export type PhotosView = wire.PhotosView;

export type HeldScreen = wire.HeldScreenDto;

export type PhotoSheet = wire.PhotoSheet;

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
  for (const list of rows.values())
    list.sort((a, b) => photoTime(a) - photoTime(b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return rows;
}
