import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import {
  actLabel,
  capacity,
  overAlbumLimit,
  leftSomething,
  splitAlbums,
  treeKey,
  treeRows,
  type Album,
  type Person,
  type Scheme,
  type Survey,
  type TreeStanding,
} from "./sheet";
import { UploadSheet } from "./UploadSheet";
import type { SheetCalls } from "./flow";
import type { FixShown, LeftShown, RowShown, UploadRow } from "../ipc/bindings";
import { voiced } from "../testing/voice";

const scheme = (over: Partial<Scheme> = {}): Scheme => ({
  fields: [],
  albums: [],
  toSend: 10,
  toUpload: 1,
  toUpdate: 0,
  toDelete: 0,
  intoEveryone: [],
  already: 0,
  fits: true,
  changes: 1,
  print: "p",
  ...over,
});
const survey = (over: Partial<Survey> = {}): Survey => ({
  photos: 3,
  names: 3,
  uploadedUnder: null,
  schemes: [],
  opensOn: 0,
  raws: [],
  storage: { used: 0, allowed: 1, free: 1, unlimited: false },
  tiles: [],
  selling: false,
  ahead: null,
  ...over,
});
const album = (name: string, over: Partial<Album> = {}): Album => ({
  name,
  existing: false,
  forEveryone: false,
  groupPhotos: null,
  photos: 1,
  individual: 1,
  new: 1,
  updated: 0,
  here: 0,
  elsewhere: 0,
  people: [],
  ...over,
});

describe("the act", () => {
  it.each([
    ["a plain upload", survey(), scheme(), false, "Upload"],
    ["jobs ahead", survey({ ahead: { jobs: 2, bytes: 5 } }), scheme(), false, "Add to Queue"],
    ["a selling job", survey({ selling: true }), scheme(), false, "Upload…"],
    ["selling, jobs ahead", survey({ selling: true, ahead: { jobs: 1, bytes: 0 } }), scheme(), false, "Add to Queue…"],
    ["no photos", survey({ photos: 0 }), scheme(), false, null],
    ["no changes", survey(), scheme({ changes: 0 }), false, null],
    ["no changes, something left", survey(), scheme({ changes: 0 }), true, "Upload"],
    ["does not fit", survey(), scheme({ fits: false }), false, null],
    ["into an album for everyone", survey(), scheme({ intoEveryone: ["All"] }), false, null],
  ])("%s", (_name, s, sc, left, label) => {
    expect(actLabel(s, sc, left)).toBe(label);
  });

  const photos = { uploaded: 1, confirmed: null };
  const leftFrame: LeftShown = { frame: "a", why: null, people: [], group: false };
  const toFix: FixShown = {
    frame: "a",
    photo: "a.jpg",
    name: "Ann",
    fix: { fix: "maybe-duplicate" },
    group: false,
    listed: 0,
  };
  const row = (standing: RowShown): UploadRow => ({
    job: 1,
    name: "J",
    listed: true,
    press: 1,
    standing,
    stopping: false,
    cleared: false,
  });
  it.each<[string, RowShown, boolean]>([
    [
      "ended",
      { standing: "ended", atMs: 0, photos, toFix: [], fixed: [], notUploaded: [leftFrame], unconfirmed: [] },
      true,
    ],
    ["ended", { standing: "ended", atMs: 0, photos, toFix: [], fixed: [], notUploaded: [], unconfirmed: [] }, false],
    ["discarded", { standing: "discarded", atMs: 0, photos, toFix: [], fixed: [], failed: [leftFrame] }, true],
    ["interrupted", { standing: "interrupted", photos, toFix: [toFix], fixed: [] }, false],
  ])("the last upload %s left something", (_standing, standing, left) => {
    expect(leftSomething(row(standing))).toBe(left);
  });
});

it.each([
  [300, false],
  [301, true],
])("an album of %i individual photos is over the album limit: %s", (individual, over) => {
  expect(overAlbumLimit(scheme({ albums: [album("1A"), album("1B", { individual, photos: individual })] }))).toBe(over);
});

describe("the storage bar", () => {
  const GB = 1e9;
  it.each([
    // 2 GB used of 50, 1 GB ahead and 3 GB to send.
    [
      { used: 2 * GB, allowed: 50 * GB, free: 48 * GB },
      3 * GB,
      1 * GB,
      true,
      { used: "4.00%", ahead: "2.00%", upload: "6.00%", over: false },
    ],
    // Over: the upload is drawn at least 1.2% wide.
    [
      { used: 49.9 * GB, allowed: 50 * GB, free: 0.1 * GB },
      3 * GB,
      0,
      false,
      { used: "99.80%", ahead: null, upload: "1.20%", over: true },
    ],
    // Fits the free space but not what the jobs ahead leave.
    [
      { used: 0, allowed: 10 * GB, free: 5 * GB },
      2 * GB,
      4 * GB,
      true,
      { ahead: "40.00%", upload: "10.00%", over: true },
    ],
    [{ used: 5, allowed: 0, free: 0 }, 0, 0, true, { used: "0.00%", upload: "0.00%", over: false }],
  ])("%j", (storage, toSend, ahead, fits, bar) => {
    expect(capacity({ ...storage, unlimited: false }, toSend, ahead, fits)).toMatchObject(bar);
  });
});

describe("the album tree", () => {
  const people: Person[] = [
    { key: "k2", name: "ana 10", frames: [{ frame: "/d/a.jpg", state: "new" }], new: 1, updated: 0, elsewhere: null },
    { key: "k1", name: "Ana 9", frames: [], new: 0, updated: 0, elsewhere: null },
  ];
  const albums = [
    album("1A", {
      people,
      groupPhotos: { frames: [{ frame: "/d/g.jpg", state: "here" }], new: 0, updated: 0, elsewhere: null },
    }),
    album("1B", { existing: true }),
    album("Moved", { photos: 2, elsewhere: 2 }),
  ];

  it("splits new albums from existing ones and those wholly elsewhere", () => {
    const { fresh, existing } = splitAlbums(albums);
    expect(fresh.map((a) => a.name)).toEqual(["1A"]);
    expect(existing.map((a) => a.name)).toEqual(["1B", "Moved"]);
  });

  it("orders the group photos first, then people by name in numeric order", () => {
    const rows = treeRows([albums], new Set(["album:1a", "album:1a\u0000k2"]));
    expect(rows.map((r) => [r.kind, r.label, r.level, r.pos, r.size])).toEqual([
      ["album", "1A", 1, 1, 3],
      ["person", "Group Photos", 2, 1, 3],
      ["person", "Ana 9", 2, 2, 3],
      ["person", "ana 10", 2, 3, 3],
      ["photos", "", 3, 1, 1],
      ["album", "1B", 1, 2, 3],
      ["album", "Moved", 1, 3, 3],
    ]);
  });

  it("walks with the arrow keys and types ahead", () => {
    let standing: TreeStanding = { open: new Set(), active: null };
    let typed = { text: "", at: -Infinity };
    const press = (key: string, now = 0) => {
      const rows = treeRows([albums], standing.open);
      const next = treeKey(rows, standing, key, typed, now);
      standing = next.standing;
      typed = next.typed;
      return next.used;
    };
    press("ArrowDown");
    expect(standing.active).toBe("album:1a");
    press("ArrowRight");
    expect(standing.open.has("album:1a")).toBe(true);
    press("ArrowRight");
    expect(standing.active).toBe("album:1a\u0000\u0000group");
    press("ArrowLeft");
    expect(standing.active).toBe("album:1a");
    press("ArrowLeft");
    expect(standing.open.size).toBe(0);
    press("End");
    expect(standing.active).toBe("album:moved");
    press("ArrowDown");
    expect(standing.active).toBe("album:moved");
    // "1" wraps to 1A, then "1b" typed within a second goes to 1B.
    press("1", 5000);
    expect(standing.active).toBe("album:1a");
    press("b", 5500);
    expect(standing.active).toBe("album:1b");
    // A space that continues nothing is swallowed; other keys are left alone.
    expect(press(" ", 9000)).toBe(true);
    expect(standing.active).toBe("album:1b");
    expect(press("Tab", 9000)).toBe(false);
  });
});

describe("the sheet before its survey answers", () => {
  it("shows the title, the sweeping wait and Cancel only", () => {
    const calls = {} as SheetCalls;
    const html = renderToStaticMarkup(
      voiced(
        <UploadSheet
          open={false}
          job={{ id: 1, name: "Oak" }}
          waiting={null}
          phoneName={(d) => d}
          board={null}
          onClose={() => {}}
          calls={calls}
        />,
      ),
    );
    expect(html).toContain("Upload Oak to GotPhoto?");
    expect(html).toContain('class="meter sweeping"');
    expect(html).toContain("Checking GotPhoto for existing albums and photos…");
    expect(html).not.toContain("up-sheet-act");
  });
});
