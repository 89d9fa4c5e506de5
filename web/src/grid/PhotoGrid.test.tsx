// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import {
  PhotoGrid,
  cameraName,
  codeCounts,
  gridLines,
  heldScreenPhotos,
  pickPhoto,
  waitingSplit,
  type Picked,
  type PhotoGridProps,
} from "./PhotoGrid";
import {
  photosByRow,
  notMatchedKey,
  type GroupReading,
  type Photo,
  type SubjectRow,
  type SubjectsView,
} from "../job/view";
import { shownRows } from "../job/rows";
import { withLinuxWords } from "../testing/platformWords";
import { act, useState } from "react";
import { all, click, draw, press } from "../testing/dom";
import { ClockProvider, clockOf } from "../clock";
import type { HourCycle } from "../words";
import { movedRecord, photoRecord, subjectsViewRecord } from "../testing/records";
import type { UnknownCodeDto } from "../ipc/bindings";

withLinuxWords();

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

const photo = (id: string, subjects: string[], at: number, over: Partial<Photo> = {}): Photo =>
  photoRecord({
    id: `Day/${id}.jpg`,
    tile: `zev-thumb://t/${id}`,
    thumbnail: `zev-thumb://m/${id}`,
    large: `zev-thumb://l/${id}`,
    body: "B1",
    model: "EOS",
    shotAtMs: at,
    width: 240,
    height: 320,
    status: "assigned",
    subjects: subjects.map((key, i) => ({ ref: "issued" as const, id: i, key })),
    ...over,
  });

const viewOf = (rows: SubjectRow[]): SubjectsView => subjectsViewRecord({ rows, everyone: rows.length });

// The grid drawn, alone or (`scrolled`) in the job page's scrolling list.
async function drawnGrid(
  view: SubjectsView,
  photos: Photo[],
  more: Partial<PhotoGridProps> = {},
  clock = clockOf("by-region"),
  scrolled = false,
): Promise<HTMLElement> {
  const byRow = photosByRow(photos);
  const filters = { completion: "everyone", absence: "everyone", marks: [] } as const;
  const grid = (
    <ClockProvider value={clock}>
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
        checking={0}
        {...more}
      />
    </ClockProvider>
  );
  const { host } = await draw(scrolled ? <div className="jobpage-list">{grid}</div> : grid);
  return host;
}

async function drawGrid(...args: Parameters<typeof drawnGrid>): Promise<string> {
  return (await drawnGrid(...args)).innerHTML;
}

describe("a large job", () => {
  it("draws only the rows in view of 20,000 photos", async () => {
    const rows = Array.from({ length: 5000 }, (_, i) => row(i));
    const photos = Array.from({ length: 20000 }, (_, i) => photo(`P${i}`, [`s${i % 5000}`], i * 1000));
    const started = performance.now();
    const html = await drawGrid(viewOf(rows), photos);
    const ms = performance.now() - started;
    const tiles = html.match(/class="frame[" ]/g)?.length ?? 0;
    const rowsDrawn = html.match(/role="row"/g)?.length ?? 0;
    console.log(
      `20,000 photos: first tiles drawn in ${ms.toFixed(0)} ms, ${rowsDrawn} rows and ${tiles} tiles in the document`,
    );
    expect(tiles).toBeGreaterThan(0);
    expect(tiles).toBeLessThan(300);
    expect(rowsDrawn).toBeLessThan(100);
    // The rows drawn are the first ones, in order.
    expect(html.indexOf("Name 00000")).toBeGreaterThan(0);
    expect(html.indexOf("Name 00000")).toBeLessThan(html.indexOf("Name 00001"));
    expect(html).not.toContain("Name 04999");
  });
});

describe("a resized window", () => {
  it("fits the strips to their new width before the frame is drawn", async () => {
    // The resize observers the grid makes, answered by the test; and the
    // strips' width, which the test sets (the test DOM lays nothing out).
    const observers: ResizeObserverCallback[] = [];
    const was = globalThis.ResizeObserver;
    globalThis.ResizeObserver = class {
      constructor(callback: ResizeObserverCallback) {
        observers.push(callback);
      }
      observe() {}
      unobserve() {}
      disconnect() {}
    };
    let width = 1000;
    const widthOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth");
    Object.defineProperty(HTMLElement.prototype, "clientWidth", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("strip") ? width : 0;
      },
    });
    try {
      const photos = Array.from({ length: 10 }, (_, i) => photo(`P${i}`, ["s1"], i));
      const host = await drawnGrid(viewOf([row(1)]), photos, {}, clockOf("by-region"), true);
      const shown = () => host.querySelectorAll(".subject:not(.wide) .strip .frame").length;
      expect(shown()).toBe(10);
      expect(observers.length).toBeGreaterThan(0);
      // Made narrow: two tiles and "+8" fit. The observer's answer has
      // redrawn the strip when it returns, before the browser draws.
      // As in the browser, not in a test's act().
      width = 142;
      globalThis.IS_REACT_ACT_ENVIRONMENT = false;
      for (const answer of observers) answer([], {} as ResizeObserver);
      globalThis.IS_REACT_ACT_ENVIRONMENT = true;
      expect(shown()).toBe(2);
      expect(host.querySelector(".strip .more")?.textContent).toContain("8");
    } finally {
      globalThis.IS_REACT_ACT_ENVIRONMENT = true;
      globalThis.ResizeObserver = was;
      if (widthOf) Object.defineProperty(HTMLElement.prototype, "clientWidth", widthOf);
      else delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
    }
  });
});

describe("strips of two widths", () => {
  it("fits the not-matched row to its own strip, which no name shares", async () => {
    // The test DOM lays nothing out: a name's strip is 142 px wide (two
    // tiles and "+N"), the not-matched row's strip, beside no name, 600.
    const widthOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth");
    Object.defineProperty(HTMLElement.prototype, "clientWidth", {
      configurable: true,
      get(this: HTMLElement) {
        if (!this.classList.contains("strip")) return 0;
        return this.closest(".subject.wide") ? 600 : 142;
      },
    });
    try {
      const filed = Array.from({ length: 10 }, (_, i) => photo(`F${i}`, ["s1"], i));
      const waiting = Array.from({ length: 10 }, (_, i) => photo(`W${i}`, [], 100 + i, { status: "undecided" }));
      const host = await drawnGrid(viewOf([row(1)]), [...filed, ...waiting], {}, clockOf("by-region"), true);
      const shown = (q: string) => host.querySelectorAll(`${q} .strip .frame[data-photo]`).length;
      expect(shown(".subject:not(.wide)")).toBe(2);
      expect(host.querySelector(".subject:not(.wide) .strip .more")?.textContent).toBe("+8");
      // Ten tall tiles and their gaps take 459 px of the 600.
      expect(shown(".subject.wide")).toBe(10);
      expect(host.querySelector(".subject.wide .strip .more")).toBeNull();
    } finally {
      if (widthOf) Object.defineProperty(HTMLElement.prototype, "clientWidth", widthOf);
      else delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
    }
  });
});

describe("the rows drawn", () => {
  it("puts photos under each of their names, the waiting ones under Not matched, in time order", async () => {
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
    const html = await drawGrid(viewOf([row(1), row(2), row(3, { taps: 0 })]), photos);
    expect(html).toContain('aria-label="Not matched, 1 photo"');
    expect(html).toContain('aria-label="2 photos"');
    expect(html).toContain('<div class="nobody">Not tapped</div>');
    expect(html).toContain('data-photo="Day/a.jpg" data-on="s2"');
  });

  it("draws tap placeholders before any photo is scanned, the empty frame after", async () => {
    const six = viewOf([row(1, { taps: 6 })]);
    const before = await drawGrid(six, []);
    expect(before).toContain('aria-label="6 taps"');
    expect(before.match(/<i class="frame"><\/i>/g)?.length).toBe(4);
    expect(before).toContain('<span class="more">+2</span>');
    const after = await drawGrid(six, [photo("x", ["s9"], 1)]);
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
    expect(
      lines.map((l) =>
        l.kind === "section" ? `${l.heading}${l.expanded ? "" : " (folded)"}` : l.kind === "row" ? l.row.key : l.kind,
      ),
    ).toEqual(["heading", "1A", "s1", "2B (folded)", "No Class", "s2"]);
  });

  it("with nothing to show, says why and offers to show everyone", async () => {
    const html = await drawGrid({ ...viewOf([]) }, []);
    expect(html).toContain('<p class="lone">Nobody matches what you typed.</p>');
    expect(html).toContain("Show everyone");
  });
});

describe("the grid's times", () => {
  it("follow the page's clock in the tiles' labels", async () => {
    const afternoon = Date.UTC(2026, 2, 4, 13, 5, 9);
    const label = async (cycle: HourCycle) => {
      const html = await drawGrid(viewOf([row(1)]), [photo("a", ["s1"], afternoon)], {}, clockOf(cycle, "en-US"));
      return html.match(/aria-label="(a\.jpg, [^"]*)"/)?.[1];
    };
    expect(await label("twenty-four-hour")).toBe("a.jpg, 13:05:09");
    expect(await label("twelve-hour")).toMatch(/^a\.jpg, 1:05:09\sPM$/);
  });
});

describe("the grid's keys and clicks", () => {
  // The grid as a job page holds it: the pick and the selected name are its state.
  function Held({ photos, looked, inspected = [] }: { photos: Photo[]; looked: string[]; inspected?: string[] }) {
    const [picked, setPicked] = useState<Picked | null>(null);
    const [selected, setSelected] = useState<string | null>(null);
    const view = viewOf([row(1), row(2)]);
    const filters = { completion: "everyone", absence: "everyone", marks: [] } as const;
    return (
      <PhotoGrid
        view={view}
        rows={shownRows(view.rows, filters, true, true)}
        elsewhere={[]}
        byRow={photosByRow(photos)}
        sheetHasPhotos
        journalsRead
        selected={selected}
        select={setSelected}
        picked={picked}
        pick={setPicked}
        opened={new Set()}
        setOpened={() => {}}
        tileScale={1}
        move={() => {}}
        look={(on, photo) => looked.push(`${on}:${photo}`)}
        inspectPicked={() => inspected.push(document.activeElement?.getAttribute("data-photo") ?? "")}
        clearFilters={() => {}}
        query=""
        filter={filters}
        checking={0}
      />
    );
  }
  const pressed = () => all(document, ".frame[aria-pressed=true]").map((f) => f.dataset.photo);
  const frame = (id: string) => document.querySelector<HTMLElement>(`.frame[data-photo="Day/${id}.jpg"]`)!;

  it("pick with Enter, Shift and the arrows, the command key's click and a plain one, and let go with Escape", async () => {
    const looked: string[] = [];
    const photos = [photo("a", ["s1"], 1), photo("b", ["s1"], 2), photo("c", ["s1"], 3), photo("d", ["s2"], 4)];
    const { host } = await draw(<Held photos={photos} looked={looked} />);
    const first = host.querySelector<HTMLElement>('.subject[data-subject="s1"]')!;
    await press("Enter", {}, first);
    expect(pressed()).toEqual(["Day/a.jpg"]);
    expect(document.activeElement).toBe(frame("a"));
    expect(first.getAttribute("aria-selected")).toBe("false");
    await press("ArrowRight", { shiftKey: true });
    await press("ArrowRight", { shiftKey: true });
    expect(pressed()).toEqual(["Day/a.jpg", "Day/b.jpg", "Day/c.jpg"]);
    expect(document.activeElement).toBe(frame("c"));
    // Space on a photo looks at it.
    await press(" ");
    expect(looked).toEqual(["s1:Day/c.jpg"]);
    // The command key's click takes one out; a plain click picks just it,
    // and selects its name.
    await click(frame("b"), { ctrlKey: true });
    expect(pressed()).toEqual(["Day/a.jpg", "Day/c.jpg"]);
    await click(frame("d"));
    expect(pressed()).toEqual(["Day/d.jpg"]);
    expect(host.querySelector('.subject[data-subject="s2"]')?.getAttribute("aria-selected")).toBe("true");
    await press("Escape", {}, frame("d"));
    expect(pressed()).toEqual([]);
    expect(document.activeElement).toBe(host.querySelector('.subject[data-subject="s2"]'));
  });
  it("show a photo in the inspector on a double-click or Return on its frame, with the run it is in", async () => {
    const inspected: string[] = [];
    const photos = [photo("a", ["s1"], 1), photo("b", ["s1"], 2), photo("c", ["s1"], 3), photo("d", ["s2"], 4)];
    const { host } = await draw(<Held photos={photos} looked={[]} inspected={inspected} />);
    await press("Enter", {}, host.querySelector('.subject[data-subject="s1"]')!);
    await press("ArrowRight", { shiftKey: true });
    // Return on a photo of the run shows the run; on another photo, it alone.
    await press("Enter");
    expect(pressed()).toEqual(["Day/a.jpg", "Day/b.jpg"]);
    frame("c").focus();
    await press("Enter");
    expect(pressed()).toEqual(["Day/c.jpg"]);
    // A double-click: two clicks that pick it, then the double-click.
    await click(frame("d"));
    await click(frame("d"));
    expect(inspected).toEqual(["Day/b.jpg", "Day/c.jpg"]);
    await act(async () => {
      frame("d").dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, button: 0 }));
    });
    expect(pressed()).toEqual(["Day/d.jpg"]);
    expect(inspected).toHaveLength(3);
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
    const unknown = (id: string, why: UnknownCodeDto, moved = false) =>
      photo(id, [], 1, {
        status: "unknown-tag",
        tagged: { tagged: "unknown", why },
        moved: moved ? movedRecord() : null,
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

describe("group cards", () => {
  const group = (key: string, value: string, scope: string | null = null): GroupReading => ({
    reading: "resolved",
    key: `\0group\0${key}`,
    field: "Class",
    dimension: "Class",
    value,
    scope: scope === null ? { kind: "job" } : { kind: "named", value: scope },
    scopeField: scope === null ? null : "School",
  });
  const reads = [group("a", "1A"), group("b", "2B"), group("c", "Chœur Élan"), group("d", "4D")];
  const photos = reads.map((g, i) => photo(`g${i}`, [], i, { group: g, subjects: [] }));
  const byRow = photosByRow(photos);
  const base: SubjectsView = {
    ...viewOf([row(1), row(2)]),
    groups: [
      { group: reads[1], narrowed: "other" },
      { group: reads[3], narrowed: "hidden" },
    ],
  };
  const drawn = (lines: ReturnType<typeof gridLines>) =>
    lines.map((l) =>
      l.kind === "card"
        ? `${l.label}@${l.grid}`
        : l.kind === "heading"
          ? l.id
          : l.kind === "section"
            ? `[${l.heading}]`
            : l.kind === "row"
              ? l.row.key
              : l.kind,
    );

  it("splits kept cards from the others and leaves hidden ones out", () => {
    expect(drawn(gridLines(base, base.rows, [], byRow, new Set()))).toEqual([
      "group-photos-heading",
      "Class: 1A@groups",
      "Class: Chœur Élan@groups",
      "other-group-photos-heading",
      "Class: 2B@other-groups",
      "names-heading",
      "s1",
      "s2",
    ]);
  });

  it("places a kept card in its section when the section has rows, and finds cards without accents", () => {
    const grouped: SubjectsView = {
      ...base,
      groupBy: "Class",
      sections: [
        {
          key: "a",
          value: "1A",
          scope: { kind: "job" },
          rows: ["s1"],
          groups: [reads[0].reading === "resolved" ? reads[0].key : ""],
        },
        {
          key: "c",
          value: "3C",
          scope: { kind: "job" },
          rows: [],
          groups: [reads[2].reading === "resolved" ? reads[2].key : ""],
        },
      ],
    };
    expect(drawn(gridLines(grouped, grouped.rows, [], byRow, new Set(), ""))).toEqual([
      "group-photos-heading",
      "Class: Chœur Élan@groups",
      "other-group-photos-heading",
      "Class: 2B@other-groups",
      "names-heading",
      "[1A]",
      "Class: 1A@section-0-names",
      "s1",
    ]);
    // A find text the rows do not match still finds the cards it names.
    const found = gridLines(grouped, [], [], byRow, new Set(), "ELAN");
    expect(drawn(found)).toEqual(["group-photos-heading", "Class: Chœur Élan@groups", "names-heading"]);
  });
});

describe("the not-matched section's cameras", () => {
  const waiting = [
    photo("t", [], 1, { status: "undecided" }),
    photo("c1", [], 2, { status: "uncalibrated", body: "B1", model: "EOS R6" }),
    photo("c2", [], 3, { status: "uncalibrated", body: "B2", model: "EOS R6" }),
    photo("c3", [], 4, { status: "uncalibrated", body: "B2", model: "EOS R6" }),
    photo("m", [], 5, { status: "uncalibrated", body: "B1", model: "EOS R6", moved: movedRecord() }),
    photo("l", [], 6, { status: "awaiting-phone-log", body: "B3", model: "Z6" }),
  ];

  it("counts the photos waiting on a clock or a phone's log for their camera, the rest are tiles", () => {
    const split = waitingSplit(waiting, true);
    expect(split.tiles.map((p) => p.id)).toEqual(["Day/t.jpg", "Day/m.jpg"]);
    expect(split.cameras.map((c) => [c.on, c.body, c.count])).toEqual([
      ["clock", "B1", 1],
      ["clock", "B2", 2],
      ["log", "B3", 1],
    ]);
    expect(split.total).toBe(6);
    // Two cameras of one model are told apart by their serial.
    expect(split.cameras.map((c) => cameraName(c, split.cameras))).toEqual(["EOS R6 (B1)", "EOS R6 (B2)", "Z6"]);
  });

  it("without a camera log on this device, clock-waiting photos stay tiles", () => {
    const split = waitingSplit(waiting, false);
    expect(split.tiles.length).toBe(5);
    expect(split.cameras.map((c) => c.on)).toEqual(["log"]);
  });

  it("draws the camera lines and counts them in the tally", async () => {
    const html = await drawGrid(viewOf([row(1)]), waiting);
    expect(html).toContain('<span class="tally">6</span>');
    expect(html).toContain("2 photos from the EOS R6 (B2) are not matched until its clock is calibrated.");
    expect(html).toContain(
      '<div class="not-matched-screen"><p id="held-B3">1 photo from the Z6 waits for the log of a phone it photographed.</p></div>',
    );
  });
});

describe("held screens", () => {
  // A photo of a phone's screen whose log has not arrived.
  const screenOf = (session: string) => ({ foreignScreen: { session, holding: true } }) as Partial<Photo>;

  it("draws each held screen of a camera waiting on a phone's log with its time, its photo and Dismiss Screen", async () => {
    const waiting = [photo("l", [], 6, { status: "awaiting-phone-log", body: "B3", model: "Z6" })];
    // The screen's photos: the camera's earliest one showing the session is
    // its plate; another camera's photo of the same screen is not.
    const screens = [
      photo("s2", [], 3, { status: "calibration-frame", body: "B3", model: "Z6", ...screenOf("0042") }),
      photo("s1", [], 2, { status: "calibration-frame", body: "B3", model: "Z6", ...screenOf("0042") }),
      photo("s0", [], 1, { status: "calibration-frame", body: "B9", model: "Z6", ...screenOf("0042") }),
    ];
    const byRow = photosByRow([...waiting, ...screens]);
    const filters = { completion: "everyone", absence: "everyone", marks: [] } as const;
    const view = viewOf([row(1)]);
    const { host } = await draw(
      <PhotoGrid
        view={view}
        rows={shownRows(view.rows, filters, true, true)}
        elsewhere={[]}
        byRow={byRow}
        sheetHasPhotos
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
        heldScreens={heldScreenPhotos(
          [...waiting, ...screens],
          [
            { session: "0042", body: "B3", shotAtMs: Date.UTC(2026, 0, 1, 9, 30, 0) },
            { session: "0043", body: "B9", shotAtMs: null },
            { session: "0044", body: "B3", shotAtMs: Date.UTC(2026, 0, 1, 9, 40, 0) },
          ],
        )}
        dismissScreen={() => {}}
        dismissing={new Set(["0044"])}
        inspected="Day/s1.jpg"
        showPhoto={() => {}}
        clearFilters={() => {}}
        query=""
        filter={filters}
        checking={0}
      />,
    );
    const html = host.innerHTML;
    expect(html.match(/class="held-screen"/g)?.length).toBe(2);
    // Two screens of one camera: each keeps its time beside its photo.
    expect(html).toMatch(/<span class="session" id="phone-B3-0042">Photographed at [^<]*30/);
    expect(html).toMatch(/<span class="session" id="phone-B3-0044">Photographed at [^<]*40/);
    expect(html).toContain('id="plate-0042" aria-label="Show screen photo s1.jpg" aria-pressed="true"');
    expect(html).not.toContain("plate-0044");
    expect(html.match(/Dismiss Screen…<\/button>/g)?.length).toBe(2);
    expect(html).toContain('disabled="" aria-describedby="held-B3">Dismiss Screen…');
  });

  it("hides a lone screen's time behind its photo", async () => {
    const waiting = [photo("l", [], 6, { status: "awaiting-phone-log", body: "B3", model: "Z6" })];
    const screen = photo("s1", [], 2, { status: "calibration-frame", body: "B3", model: "Z6", ...screenOf("0042") });
    const held = heldScreenPhotos(
      [...waiting, screen],
      [{ session: "0042", body: "B3", shotAtMs: Date.UTC(2026, 0, 1, 9, 30, 0) }],
    );
    expect(held[0].photo?.id).toBe("Day/s1.jpg");
    const html = await drawGrid(viewOf([row(1)]), [...waiting, screen], { heldScreens: held, inspected: null });
    expect(html).toMatch(/<span class="session" id="phone-B3-0042" hidden="">/);
    expect(html).toContain('id="plate-0042" aria-label="Show screen photo s1.jpg" aria-pressed="false"');
  });
});
