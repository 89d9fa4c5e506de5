import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { forgetPlatformWords, storePlatformWords } from "../words";
import { PhotoGrid, codeCounts, gridLines, pickPhoto, type Picked } from "./PhotoGrid";
import { photosByRow, notMatchedKey, type Photo, type SubjectRow, type SubjectsView } from "../job/view";
import { shownRows } from "../job/rows";

beforeEach(() =>
  storePlatformWords({
    platform: "linux",
    fileManager: "Files",
    dock: "taskbar",
    keychain: "keyring",
    keychainCanBeUnlocked: true,
    keychainMayAsk: true,
    appDataFolder: ".local/share",
    pathSeparators: "/",
    appIconCanChange: false,
  }),
);
afterEach(() => forgetPlatformWords());

const row = (i: number, over: Partial<SubjectRow> = {}): SubjectRow => ({
  key: `s${i}`,
  name: `Name ${String(i).padStart(5, "0")}`,
  sortKey: `name ${String(i).padStart(5, "0")}`,
  detail: "",
  taps: 1,
  latestTapAtMs: null,
  flags: [],
  rank: null,
  ...over,
});

const photo = (id: string, subjects: string[], at: number, over: Partial<Photo> = {}): Photo => ({
  id: `Day/${id}.jpg`,
  tile: `zev-thumb://t/${id}`,
  thumbnail: `zev-thumb://m/${id}`,
  large: `zev-thumb://l/${id}`,
  body: "B1",
  model: "EOS",
  shotAtMs: at,
  correctedAtMs: null,
  orientation: 1,
  width: 240,
  height: 320,
  status: "assigned",
  subjects: subjects.map((key, i) => ({ ref: "issued" as const, id: i, key })),
  group: null,
  tagged: null,
  moved: null,
  calibration: null,
  ...over,
});

const viewOf = (rows: SubjectRow[]): SubjectsView => ({
  job: 1,
  query: "",
  within: [],
  withinLabel: "",
  order: "given-name",
  arrangement: [],
  offeredFlags: [],
  menu: [],
  roots: [],
  rows,
  groupBy: null,
  groupScope: null,
  sections: [],
  elsewhere: [],
  everyone: rows.length,
  pulledAtMs: 1,
  journals: { state: "read", unnamed: 0 },
  refusal: null,
});

function draw(view: SubjectsView, photos: Photo[]) {
  const byRow = photosByRow(photos);
  const filters = { completion: "everyone", absence: "everyone", marks: [] } as const;
  return renderToStaticMarkup(
    <PhotoGrid
      view={view}
      rows={shownRows(view.rows, filters, true, true)}
      elsewhere={[]}
      byRow={byRow}
      sheetHasPhotos={photos.length > 0}
      journalsRead
      selected={null}
      select={() => {}}
      picked={null}
      pick={() => {}}
      opened={new Set()}
      setOpened={() => {}}
      tileScale={1}
      move={() => {}}
      look={() => {}}
      clearFilters={() => {}}
      query=""
      filter={filters}
      device="computer"
      checking={0}
    />,
  );
}

describe("a large job", () => {
  it("draws only the rows in view of 20,000 photos", () => {
    const rows = Array.from({ length: 5000 }, (_, i) => row(i));
    const photos = Array.from({ length: 20000 }, (_, i) => photo(`P${i}`, [`s${i % 5000}`], i * 1000));
    const started = performance.now();
    const html = draw(viewOf(rows), photos);
    const ms = performance.now() - started;
    const tiles = html.match(/class="frame[" ]/g)?.length ?? 0;
    const rowsDrawn = html.match(/role="row"/g)?.length ?? 0;
    console.log(`20,000 photos: first tiles drawn in ${ms.toFixed(0)} ms, ${rowsDrawn} rows and ${tiles} tiles in the document`);
    expect(tiles).toBeGreaterThan(0);
    expect(tiles).toBeLessThan(300);
    expect(rowsDrawn).toBeLessThan(100);
    // The rows drawn are the first ones, in order.
    expect(html.indexOf("Name 00000")).toBeGreaterThan(0);
    expect(html.indexOf("Name 00000")).toBeLessThan(html.indexOf("Name 00001"));
    expect(html).not.toContain("Name 04999");
  });
});

describe("the rows drawn", () => {
  it("puts photos under each of their names, the waiting ones under Not matched, in time order", () => {
    const photos = [
      photo("b", ["s1"], 2000),
      photo("a", ["s1", "s2"], 1000),
      photo("w", [], 500, { status: "undecided" }),
      photo("c", [], 400, { status: "calibration-frame" }),
      photo("n", [], 300, { status: null }),
    ];
    const byRow = photosByRow(photos);
    expect(byRow.get("s1")?.map((p) => p.id)).toEqual(["Day/a.jpg", "Day/b.jpg"]);
    expect(byRow.get("s2")?.map((p) => p.id)).toEqual(["Day/a.jpg"]);
    expect(byRow.get(notMatchedKey)?.map((p) => p.id)).toEqual(["Day/w.jpg"]);
    const html = draw(viewOf([row(1), row(2), row(3, { taps: 0 })]), photos);
    expect(html).toContain('aria-label="Not matched, 1 photo"');
    expect(html).toContain('aria-label="2 photos"');
    expect(html).toContain('<div class="nobody">Not tapped</div>');
    expect(html).toContain('data-photo="Day/a.jpg" data-on="s2"');
  });

  it("draws tap placeholders before any photo is scanned, the empty frame after", () => {
    const six = viewOf([row(1, { taps: 6 })]);
    const before = draw(six, []);
    expect(before).toContain('aria-label="6 taps"');
    expect(before.match(/<i class="frame"><\/i>/g)?.length).toBe(4);
    expect(before).toContain('<span class="more">+2</span>');
    const after = draw(six, [photo("x", ["s9"], 1)]);
    expect(after).toContain('<i class="frame none"></i>');
  });

  it("with sections, names are drawn under their headings and folded sections hide them", () => {
    const view: SubjectsView = {
      ...viewOf([row(1), row(2), row(3)]),
      groupBy: "Class",
      sections: [
        { key: "b", value: "2B", scope: { kind: "job" }, rows: ["s3"], groups: [] },
        { key: "n", value: null, scope: { kind: "job" }, rows: ["s2"], groups: [] },
        { key: "a", value: "1A", scope: { kind: "job" }, rows: ["s1"], groups: [] },
      ],
    };
    const lines = gridLines(view, view.rows, [], new Map(), new Set(["Class\0b"]));
    expect(lines.map((l) => (l.kind === "section" ? `${l.heading}${l.expanded ? "" : " (folded)"}` : l.kind === "row" ? l.row.key : l.kind))).toEqual([
      "heading",
      "1A",
      "s1",
      "2B (folded)",
      "No Class",
      "s2",
    ]);
  });

  it("with nothing to show, says why and offers to show everyone", () => {
    const html = draw({ ...viewOf([]) }, []);
    expect(html).toContain('<p class="lone">Nobody matches what you typed.</p>');
    expect(html).toContain("Show everyone");
  });
});

describe("picking", () => {
  const order = ["a", "b", "c", "d"];
  const at = (on: string, ids: string[], anchor: string): Picked => ({ on, ids, anchor });
  it.each([
    ["a plain click picks just it", at("r", ["a", "b"], "a"), "c", "one", at("r", ["c"], "c")],
    ["Shift runs from the anchor", at("r", ["b"], "b"), "d", "run", at("r", ["b", "c", "d"], "b")],
    ["Shift runs backwards too", at("r", ["c"], "c"), "a", "run", at("r", ["a", "b", "c"], "c")],
    ["the command key adds in row order", at("r", ["c"], "c"), "a", "add", at("r", ["a", "c"], "a")],
    ["the command key toggles off", at("r", ["a", "c"], "a"), "a", "add", at("r", ["c"], "c")],
    ["toggling the last off leaves nothing", at("r", ["a"], "a"), "a", "add", null],
    ["a pick in another row starts afresh", at("q", ["a"], "a"), "b", "run", at("r", ["b"], "b")],
    ["a run whose anchor is not in the row starts afresh", at("r", ["x"], "x"), "b", "run", at("r", ["b"], "b")],
  ] as const)("%s", (_case, before, photoId, how, after) => {
    expect(pickPhoto(before as Picked, "r", order, photoId, how)).toEqual(after);
  });
});

describe("waiting photos' access codes", () => {
  it("are counted by why, moved and checking ones aside", () => {
    const unknown = (id: string, why: string, moved = false) =>
      photo(id, [], 1, {
        status: "unknown-tag",
        tagged: { tagged: "unknown", why },
        moved: moved ? { from: [], atMs: 1, changedSince: false, confirmed: false } : null,
      });
    expect(
      codeCounts([
        unknown("a", "not-read"),
        unknown("b", "stale"),
        unknown("c", "checking"),
        unknown("d", "not-on-this-machine"),
        unknown("e", "no-key"),
        unknown("f", "no-longer-matches"),
        unknown("g", "names-nobody"),
        unknown("h", "unreadable"),
        unknown("i", "not-read", true),
        photo("j", [], 1, { status: "undecided" }),
      ]),
    ).toEqual({ notRead: 2, notHere: 1, noKey: 1, namingNobody: 2, unreadable: 1 });
  });
});
