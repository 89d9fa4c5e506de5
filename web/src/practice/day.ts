// The made-up photo day the practice window rehearses on: one job, its
// roster, the phone's taps and the camera's photos, laid out against the
// moment the practice started. Pictures are drawn here, never read.

import type { PhotoDto } from "../ipc/bindings";

export const JOB_ID = 1;
export const JOB_NAME = "Willow Creek Elementary";
export const ODD_PHOTO = "IMG_2047.JPG";
export const ZARA = "subject:107";
export const TWICE_TAPPED = "subject:104";
export const ARRANGEMENT = ["Institution", "Group", "Teacher"] as const;
export const FOLDER = "/Practice/Willow Creek Picture Day";
export const BODY = "practice-camera";
export const MODEL = "Canon EOS R6";
export const DEVICE = "practice-photographer";
export const PHONE = "Jordan Lee";
export const ACTOR = Object.freeze({ id: "per_practicephotographer", name: "Jordan Lee" });

export type Look = { background: string; accessory: "glasses" | "curl" | "bow" | "headband" | "flower" } | null;
export type Subject = { id: number; given: string; family: string; group: string; teacher: string; look: Look };

const look = (background: string, accessory: NonNullable<Look>["accessory"]): Look => ({ background, accessory });

export const ROSTER: readonly Subject[] = Object.freeze([
  { id: 101, given: "Maya", family: "Chenn", group: "Grade 1", teacher: "Ms Rivera", look: null },
  { id: 102, given: "Sofia", family: "Reyes", group: "Grade 1", teacher: "Ms Rivera", look: null },
  {
    id: 104,
    given: "Noah",
    family: "Williams",
    group: "Grade 1",
    teacher: "Ms Rivera",
    look: look("#e6dfe8", "glasses"),
  },
  { id: 105, given: "Liam", family: "O'Brien", group: "Grade 1", teacher: "Ms Rivera", look: look("#dfe8f1", "curl") },
  { id: 106, given: "Ava", family: "Thompson", group: "Grade 1", teacher: "Ms Rivera", look: null },
  { id: 107, given: "Zara", family: "Ahmed", group: "Grade 1", teacher: "Ms Rivera", look: look("#f5e1dc", "bow") },
  {
    id: 108,
    given: "Kai",
    family: "Nakamura",
    group: "Grade 1",
    teacher: "Ms Rivera",
    look: look("#e3efe2", "headband"),
  },
  { id: 109, given: "Grace", family: "Kim", group: "Grade 1", teacher: "Ms Rivera", look: look("#f4ead2", "flower") },
  { id: 103, given: "Ethan", family: "Brooks", group: "Grade 2", teacher: "Mr Patel", look: null },
  { id: 110, given: "Isla", family: "Murphy", group: "Grade 2", teacher: "Mr Patel", look: null },
  { id: 111, given: "Mateo", family: "Garcia", group: "Grade 2", teacher: "Mr Patel", look: null },
  { id: 112, given: "Amelia", family: "Novak", group: "Grade 2", teacher: "Mr Patel", look: null },
  { id: 113, given: "Oliver", family: "Mensah", group: "Grade 2", teacher: "Mr Patel", look: null },
  { id: 114, given: "Hana", family: "Sato", group: "Grade 2", teacher: "Mr Patel", look: null },
  { id: 115, given: "Lucas", family: "Silva", group: "Grade 2", teacher: "Mr Patel", look: null },
  { id: 116, given: "Ruby", family: "Evans", group: "Grade 2", teacher: "Mr Patel", look: null },
]);

export const keyOf = (id: number) => `subject:${id}`;
export const refOf = (id: number) => ({ ref: "issued" as const, id, key: keyOf(id) });
export const subjectByKey = (key: string): Subject | undefined => ROSTER.find((s) => keyOf(s.id) === key);
export const fullName = (s: Subject) => `${s.given} ${s.family}`;
// The groups in roster order.
export const GROUPS: readonly string[] = [...new Set(ROSTER.map((s) => s.group))];

// The taps in order: whose, and how many minutes before the start.
export const TAPS: readonly { subject: number; minutes: number }[] = Object.freeze([
  { subject: 105, minutes: 52 },
  { subject: 104, minutes: 47 },
  { subject: 107, minutes: 41 },
  { subject: 108, minutes: 36 },
  { subject: 104, minutes: 30 },
  { subject: 109, minutes: 24 },
]);

const MINUTE = 60_000;

export type Clock = {
  startedAtMs: number;
  // Minutes to add to local time to reach UTC at the start (as Date's
  // getTimezoneOffset answers).
  zoneOffsetMinutes: number;
};

export function clockAt(startedAtMs: number): Clock {
  return { startedAtMs, zoneOffsetMinutes: new Date(startedAtMs).getTimezoneOffset() };
}

// A camera keeps local wall time carried as UTC; the phone the true instant.
export const cameraTime = (c: Clock, minutes: number) =>
  c.startedAtMs - c.zoneOffsetMinutes * MINUTE - minutes * MINUTE;
export const phoneInstant = (c: Clock, minutes: number) => c.startedAtMs - minutes * MINUTE;

// ---------------------------------------------------------------- pictures

type Pose = "arms-down" | "waving";
const skin = "#d9a77f";
const accessories: Record<NonNullable<Look>["accessory"], string> = {
  glasses:
    '<g fill="none" stroke="#2b2b2b" stroke-width="3"><circle cx="137" cy="132" r="11"/><circle cx="163" cy="132" r="11"/><path d="M148 132h4"/></g>',
  curl: '<path d="M150 86c-14-12 8-26 14-10" fill="none" stroke="#6b4226" stroke-width="6" stroke-linecap="round"/>',
  bow: '<path d="M170 92l18-12v24zM170 92l-18-12v24z" fill="#d8436b"/><circle cx="170" cy="92" r="5" fill="#b02a50"/>',
  headband: '<path d="M118 112c10-30 54-30 64 0" fill="none" stroke="#2f7de1" stroke-width="7"/>',
  flower:
    '<g fill="#f29bc0"><circle cx="178" cy="96" r="6"/><circle cx="188" cy="100" r="6"/><circle cx="184" cy="110" r="6"/><circle cx="172" cy="108" r="6"/></g><circle cx="180" cy="103" r="4" fill="#f7d154"/>',
};

// A 300 by 450 drawing of a subject's look in one pose, as a data address.
export function picture(subject: Subject, pose: Pose): string {
  const background = subject.look?.background ?? "#ece8e1";
  const arm =
    pose === "waving"
      ? '<path d="M196 230l40-70" stroke="' + skin + '" stroke-width="16" stroke-linecap="round"/>'
      : '<path d="M196 230l14 90" stroke="' + skin + '" stroke-width="16" stroke-linecap="round"/>';
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="450" viewBox="0 0 300 450">' +
    `<rect width="300" height="450" fill="${background}"/>` +
    '<path d="M95 450c0-120 20-220 55-220s55 100 55 220z" fill="#5b6f8f"/>' +
    `<path d="M104 230l-14 90" stroke="${skin}" stroke-width="16" stroke-linecap="round"/>` +
    arm +
    `<rect x="138" y="168" width="24" height="30" fill="${skin}"/>` +
    `<circle cx="150" cy="130" r="42" fill="${skin}"/>` +
    '<path d="M108 124c0-34 84-34 84 0c-8-18-76-18-84 0z" fill="#4a3426"/>' +
    '<circle cx="137" cy="132" r="4" fill="#2b2b2b"/><circle cx="163" cy="132" r="4" fill="#2b2b2b"/>' +
    '<path d="M138 150q12 10 24 0" fill="none" stroke="#7a3b2e" stroke-width="3" stroke-linecap="round"/>' +
    (subject.look ? accessories[subject.look.accessory] : "") +
    "</svg>";
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

// ---------------------------------------------------------------- the shoot

type TapEdge = { edge: "tap"; atMs: number; names: { names: "named"; subjects: ReturnType<typeof refOf>[] } };
type SessionEdge = { edge: "session"; atMs: number };

export type ShotPhoto = {
  id: string;
  subject: number;
  picture: string;
  shotAtMs: number;
  status: "assigned" | "undecided";
  matched: number[];
  tap: number | null;
};

export type Day = {
  clock: Clock;
  photos: ShotPhoto[];
  // Each photo's sheet row before anything the person changes.
  rows: Map<string, PhotoDto>;
};

const tapEdge = (c: Clock, i: number): TapEdge => ({
  edge: "tap",
  atMs: cameraTime(c, TAPS[i].minutes),
  names: { names: "named" as const, subjects: [refOf(TAPS[i].subject)] },
});

// The day's photos in shooting order, with their sheet rows.
export function practiceDay(clock: Clock): Day {
  const photos: ShotPhoto[] = [];
  const rows = new Map<string, PhotoDto>();
  const who = (id: number) => ROSTER.find((s) => s.id === id)!;
  TAPS.forEach((tap, i) => {
    const at = cameraTime(clock, tap.minutes);
    (["arms-down", "waving"] as const).forEach((pose, j) => {
      const id = `IMG_${2001 + i * 2 + j}.JPG`;
      const shotAtMs = at + (pose === "arms-down" ? 20_000 : 35_000);
      const picture_ = picture(who(tap.subject), pose);
      photos.push({
        id,
        subject: tap.subject,
        picture: picture_,
        shotAtMs,
        status: "assigned",
        matched: [tap.subject],
        tap: i,
      });
      const next = i + 1 < TAPS.length ? cameraTime(clock, TAPS[i + 1].minutes) : null;
      const before: TapEdge | SessionEdge = i > 0 ? tapEdge(clock, i - 1) : { edge: "session", atMs: at - 6 * MINUTE };
      const after: TapEdge | SessionEdge =
        next !== null ? tapEdge(clock, i + 1) : { edge: "session", atMs: at + 6 * MINUTE };
      rows.set(id, {
        ...common(id, picture_, shotAtMs),
        status: "assigned",
        subjects: [refOf(tap.subject)],
        matched: [refOf(tap.subject)],
        tapAtMs: at,
        gapBeforeMs: shotAtMs - at,
        gapAfterMs: next === null ? null : next - shotAtMs,
        nearby: [],
        falls: { before, tap: tapEdge(clock, i), after, bandMs: 2000, resumes: [] },
      });
    });
  });
  const zaraTap = TAPS.findIndex((t) => t.subject === 107);
  const kaiTap = TAPS.findIndex((t) => t.subject === 108);
  const oddAt = cameraTime(clock, TAPS[kaiTap].minutes) - 900;
  const oddPicture = picture(who(107), "waving");
  photos.push({
    id: ODD_PHOTO,
    subject: 107,
    picture: oddPicture,
    shotAtMs: oddAt,
    status: "undecided",
    matched: [],
    tap: null,
  });
  const nearby = (i: number) => ({
    atMs: cameraTime(clock, TAPS[i].minutes),
    names: { names: "named" as const, subjects: [refOf(TAPS[i].subject)] },
    filed: false,
    doubtful: false,
  });
  rows.set(ODD_PHOTO, {
    ...common(ODD_PHOTO, oddPicture, oddAt),
    status: "undecided",
    subjects: [],
    matched: [],
    tapAtMs: null,
    gapBeforeMs: null,
    gapAfterMs: null,
    nearby: [nearby(zaraTap), nearby(kaiTap)],
    falls: null,
  });
  return { clock, photos, rows };
}

function common(id: string, pic: string, shotAtMs: number) {
  return {
    id,
    sourcePaths: [],
    tile: pic,
    thumbnail: pic,
    large: pic,
    body: BODY,
    model: MODEL,
    shotAtMs,
    correctedAtMs: shotAtMs,
    offsetMs: 0,
    orientation: 6,
    width: 6000,
    height: 4000,
    group: null,
    matchedGroup: null,
    tagged: null,
    tapped: [],
    moved: null,
    device: DEVICE,
    phone: PHONE,
    calibration: null,
    foreignScreen: null,
  };
}
