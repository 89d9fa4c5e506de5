import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Inspector, type InspectorProps } from "./Inspector";
import { clockFormats } from "../words";

useLinuxWords();

const plain = (html: string) => html.replace(/<[^>]*>/g, "").replace(/&#x27;/g, "'").replace(/&amp;/g, "&");
import type { Photo } from "../job/view";
import { useLinuxWords } from "../testing/platformWords";

const photo = (over: Record<string, unknown>): Photo =>
  ({
    id: "day/IMG_1.jpg",
    tile: "t",
    thumbnail: "t",
    large: "l",
    sourcePaths: [],
    body: "cam-1",
    model: "EOS R6",
    shotAtMs: Date.UTC(2026, 11, 18, 9, 0, 0),
    correctedAtMs: Date.UTC(2026, 11, 18, 9, 0, 30),
    offsetMs: 30_000,
    orientation: 1,
    width: 6000,
    height: 4000,
    status: "assigned",
    subjects: [],
    matched: [],
    group: null,
    matchedGroup: null,
    tagged: null,
    tapped: [],
    moved: null,
    tapAtMs: null,
    device: null,
    phone: null,
    calibration: null,
    falls: null,
    nearby: [],
    ...over,
  }) as unknown as Photo;

const jobTabInputs = {
  row: {},
  holding: null,
  pulling: false,
  committed: null,
  sheet: null,
  band: { kind: "no-folder" },
  acts: { choose: () => {}, change: () => {}, rescan: () => {}, resume: () => {}, pause: () => {}, askCancel: () => {} },
  showCalibration: null,
} as const;

const draw = (photos: Photo[]) => {
  const props: InspectorProps = {
    tab: "photo",
    setTab: () => {},
    job: 1,
    jobTitle: "Oak",
    device: "computer",
    view: null,
    selected: null,
    names: new Map(),
    pick: () => {},
    photos,
    formats: clockFormats("twenty-four-hour", "en-GB"),
    acts: { move: () => {}, moveTo: () => {}, removeName: () => {}, hide: () => {} },
    nearby: { shown: null, press: () => {}, undo: () => {} },
    flags: { writable: false, busy: () => false, press: () => {}, rowsFor: () => [], absent: null, confirmAbsent: () => {}, cancelAbsent: () => {} },
    showHidden: () => {},
    jobTab: jobTabInputs,
    hasFolder: true,
    sheetPhotos: photos,
    notMatched: 0,
  };
  const html = renderToStaticMarkup(<Inspector {...props} />);
  const facts: Record<string, string> = {};
  for (const m of html.matchAll(/<dt[^>]*>(.*?)<\/dt><dd[^>]*>(.*?)<\/dd>/g)) facts[plain(m[1])] = plain(m[2]);
  const ways = [...(/<div class="ways">(.*?)<\/div>/.exec(html)?.[1] ?? "").matchAll(/<button[^>]*>(.*?)<\/button>/g)].map((m) => plain(m[1]));
  return { html, facts, ways };
};

describe("PhotoTab details", () => {
  it("swaps width and height for rotated orientations", () => {
    const { html, facts } = draw([photo({ orientation: 6 })]);
    expect(facts["Size"]).toBe("4000 \u00d7 6000");
    expect(facts["Orientation"]).toBe("Portrait");
    expect(html).toContain('<img class="thumb"');
  });
  it("mixed bodies: no Camera row, clock shown as a range", () => {
    const { facts } = draw([
      photo({ id: "a.jpg", shotAtMs: Date.UTC(2026, 11, 18, 9, 5, 0) }),
      photo({ id: "b.jpg", body: "cam-2", shotAtMs: Date.UTC(2026, 11, 18, 9, 1, 0) }),
    ]);
    expect(facts).not.toHaveProperty("Camera");
    expect(facts["Camera's clock"]).toBe("09:01:00 to 09:05:00");
  });
  it("blank Corrected when only some picks have an offset", () => {
    const { facts } = draw([photo({ id: "a.jpg" }), photo({ id: "b.jpg", correctedAtMs: null })]);
    expect(facts["Corrected"]).toBe("");
  });
  it("buttons for a single pick; Remove Name needs a subject", () => {
    const ways = (p: Photo) => draw([p]).ways;
    expect(ways(photo({}))).toEqual(["Move to…", "Hide Photo"]);
    expect(ways(photo({ subjects: [{ ref: "issued", id: 1, key: "subject:1" }] }))).toEqual(["Move to…", "Remove Name", "Hide Photo"]);
  });
});

describe("PhotoTab assignment rows", () => {
  it("moved photo: origin line plus changed-match note", () => {
    const at = Date.UTC(2025, 0, 2, 10, 0, 0);
    const p = photo({
      subjects: [{ ref: "issued", id: 1, key: "subject:1" }],
      matched: [{ ref: "issued", id: 2, key: "subject:2" }],
      moved: { from: [], fromGroup: null, atMs: at, changedSince: true, confirmed: false },
    });
    const formats = clockFormats("twenty-four-hour", "en-GB");
    const html = renderToStaticMarkup(
      <Inspector
        {...({
          tab: "photo",
          setTab: () => {},
          names: new Map([
            ["subject:1", "Ana"],
            ["subject:2", "Ben"],
          ]),
          photos: [p],
          formats,
          acts: { move: () => {}, moveTo: () => {}, removeName: () => {}, hide: () => {} },
          nearby: { shown: null, press: () => {}, undo: () => {} },
          pick: () => {},
        } as unknown as InspectorProps)}
      />,
    );
    const text = plain(html);
    expect(text).toContain(`Assigned toAnaMoved here at ${formats.day.format(at)}, ${formats.clock.format(at)}; it was matched to no one`);
    expect(text).toContain("Matched toBenThe match has changed since the move: it now says Ben.");
  });
});
