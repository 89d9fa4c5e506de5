import { renderToStaticMarkup } from "react-dom/server";
import { voiced } from "../testing/voice";
import { describe, expect, it } from "vitest";
import { EntryWhat, Inspector, type InspectorProps, type PhotoScreens } from "./Inspector";
import { NamesList } from "./PhotoTab";
import type { ReactElement } from "react";
import { found, pass, ref, row, view } from "../calibration/fixture";
import { clockFormats } from "../words";

withLinuxWords();

const plain = (html: string) =>
  html
    .replace(/<[^>]*>/g, "")
    .replace(/&#x27;/g, "'")
    .replace(/&amp;/g, "&");
import type { Photo, SectionScope as SectionScopeDto, SubjectRef } from "../job/view";
import { photoRecord, resolvedGroup } from "../testing/records";
import { withLinuxWords } from "../testing/platformWords";

const photo = (over: Partial<Photo>): Photo =>
  photoRecord({
    id: "day/IMG_1.jpg",
    tile: "t",
    thumbnail: "t",
    large: "l",
    body: "cam-1",
    model: "EOS R6",
    shotAtMs: Date.UTC(2026, 11, 18, 9, 0, 0),
    correctedAtMs: Date.UTC(2026, 11, 18, 9, 0, 30),
    offsetMs: 30_000,
    width: 6000,
    height: 4000,
    status: "assigned",
    ...over,
  });

const jobTabInputs = {
  row: {},
  holding: null,
  pulling: false,
  committed: null,
  sheet: null,
  band: { kind: "no-folder" },
  acts: {
    choose: () => {},
    change: () => {},
    rescan: () => {},
    resume: () => {},
    pause: () => {},
    askCancel: () => {},
  },
  showCalibration: null,
} as const;

const noScreens: PhotoScreens = { calibration: null, dismissing: new Set(), dismiss: () => {} };

const draw = (photos: Photo[], screens: PhotoScreens = noScreens, more: Partial<InspectorProps> = {}) => {
  const props: InspectorProps = {
    tab: "photo",
    setTab: () => {},
    job: 1,
    jobTitle: "Oak",
    view: null,
    selected: null,
    names: new Map(),
    pickable: new Set(),
    pick: () => {},
    photos,
    formats: clockFormats("twenty-four-hour", "en-GB"),
    acts: { move: () => {}, moveTo: () => {}, removeName: () => {}, hide: () => {} },
    nearby: { shown: null, press: () => {}, undo: () => {} },
    flags: {
      writable: false,
      busy: () => false,
      press: () => {},
      rowsFor: () => [],
      absent: null,
      confirmAbsent: () => {},
      cancelAbsent: () => {},
    },
    showHidden: () => {},
    jobTab: jobTabInputs,
    hasFolder: true,
    sheetPhotos: photos,
    notMatched: 0,
    screens,
    ...more,
  };
  const html = renderToStaticMarkup(voiced(<Inspector {...props} />));
  const facts: Record<string, string> = {};
  for (const m of html.matchAll(/<dt[^>]*>(.*?)<\/dt><dd[^>]*>(.*?)<\/dd>/g)) facts[plain(m[1])] = plain(m[2]);
  const ways = [
    ...(/<div class="ways">(.*?)<\/div>/.exec(html)?.[1] ?? "").matchAll(/<button[^>]*>(.*?)<\/button>/g),
  ].map((m) => plain(m[1]));
  return { html, facts, ways };
};

describe("PhotoTab details", () => {
  it("swaps width and height for rotated orientations", () => {
    const { html, facts } = draw([photo({ orientation: 6 })]);
    expect(facts["Size"]).toBe("4000 \u00d7 6000");
    expect(facts["Orientation"]).toBe("Portrait");
    // Its place held at the shape it is shown in before it loads.
    expect(html).toMatch(/<img class="thumb" [^>]*width="4000" height="6000"/);
  });
  it("mixed bodies: no Camera row, clock shown as a range", () => {
    const { facts } = draw([
      photo({ id: "a.jpg", shotAtMs: Date.UTC(2026, 11, 18, 9, 5, 0) }),
      photo({ id: "b.jpg", body: "cam-2", shotAtMs: Date.UTC(2026, 11, 18, 9, 1, 0) }),
    ]);
    expect(facts).not.toHaveProperty("Camera");
    expect(facts["Camera's clock"]).toBe("09:01:00 to 09:05:00");
  });
  it("stacks several photos' tiles, each wide as drawn", () => {
    const { html } = draw([photo({ id: "a.jpg", orientation: 6 }), photo({ id: "b.jpg" })]);
    const stack = /<div class="stack">(.*?)<\/div>/.exec(html)![1];
    expect([...stack.matchAll(/<img class="([^"]*)"/g)].map((m) => m[1])).toEqual(["thumb", "thumb wide"]);
  });
  it("blank Corrected when only some picks have an offset", () => {
    const { facts } = draw([photo({ id: "a.jpg" }), photo({ id: "b.jpg", correctedAtMs: null })]);
    expect(facts["Corrected"]).toBe("");
  });
  it("buttons for a single pick; Remove Name needs a subject", () => {
    const ways = (p: Photo) => draw([p]).ways;
    expect(ways(photo({}))).toEqual(["Move to…", "Hide Photo"]);
    expect(ways(photo({ subjects: [{ ref: "issued", id: 1, key: "subject:1" }] }))).toEqual([
      "Move to…",
      "Remove Name",
      "Hide Photo",
    ]);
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
    const names = new Map([
      ["subject:1", "Ana"],
      ["subject:2", "Ben"],
    ]);
    const { html } = draw([p], noScreens, { names, pickable: new Set(["subject:1", "subject:2"]) });
    const text = plain(html);
    expect(text).toContain(
      `Assigned toAnaMoved here at ${formats.day.format(at)}, ${formats.clock.format(at)}; it was matched to no one`,
    );
    expect(text).toContain("Matched toBenThe match has changed since the move: it now says Ben.");
  });
});

describe("PhotoTab clock screens and footnotes", () => {
  const footnote = (html: string) =>
    [...html.matchAll(/<p class="inspector-footnote"[^>]*>(.*?)<\/p>/g)].map((m) => plain(m[1]));
  const clock: Partial<Photo> = { status: "calibration-frame", correctedAtMs: null, offsetMs: null };
  const shown = Date.UTC(2026, 11, 18, 8, 59, 58);

  it("calibration photo: Screen showed row, phone note and single-photo footnote", () => {
    const { html, facts, ways } = draw([
      photo({ ...clock, calibration: { passAtMs: shown, shownMs: shown, device: "dev-1", phone: "Sam" } }),
    ]);
    expect(facts["Screen showed"]).toBe("08:59:58on Sam's phone");
    expect(plain(/<p class="meta">(.*?)<\/p>/.exec(html)![1])).toBe("Calibration photo Clock");
    expect(footnote(html)).toEqual([
      "One photo pins the clock to within a second, because the screen shows whole seconds. Photos of the same screen a moment apart narrow it.",
    ]);
    expect(ways).toEqual([]);
  });

  it("held foreign screen: Dismiss Screen button aria-describedby the footnote", () => {
    const asked: unknown[] = [];
    const screenPhoto = photo({ ...clock, model: "Z6", foreignScreen: { session: "4821", holding: true } });
    const held = draw([screenPhoto], { calibration: null, dismissing: new Set(), dismiss: (...a) => asked.push(a) });
    expect(plain(/<p class="meta">(.*?)<\/p>/.exec(held.html)![1])).toBe(
      "A screen of a phone whose log has not arrived Clock",
    );
    expect(held.facts).not.toHaveProperty("Corrected");
    expect(held.facts).not.toHaveProperty("Screen showed");
    expect(held.html).toContain(
      '<p class="inspector-footnote" id="photo-footnote">This camera&#x27;s photos are not filed by their access codes alone until that log arrives.',
    );
    expect(held.ways).toEqual(["Dismiss Screen…"]);
    expect(held.html).toContain(
      '<button type="button" class="secondary" aria-describedby="photo-footnote">Dismiss Screen…</button>',
    );
    // Disabled while dismissing; removed once dismissed.
    const busy = draw([screenPhoto], { calibration: null, dismissing: new Set(["4821"]), dismiss: () => {} });
    expect(busy.html).toContain('aria-describedby="photo-footnote" disabled="">Dismiss Screen…');
    const dismissed = draw([photo({ ...clock, foreignScreen: { session: "4821", holding: false } })]);
    expect(dismissed.ways).toEqual([]);
    expect(footnote(dismissed.html)).toEqual(["Dismissed, so this camera's photos are filed by their access codes."]);
  });

  it("corrected-time footnote names the shared source pass, picking the nearest match", () => {
    const early = pass("dev-1", "Sam", "2026-12-18T08:00:00", [
      row("cam-1", "EOS R6", found([ref("S1", "2026-12-18T08:00:00", "cam-1")], 30_000)),
    ]);
    const late = pass("dev-1", "Sam", "2026-12-18T12:00:00", [
      row("cam-1", "EOS R6", found([ref("S2", "2026-12-18T12:00:00", "cam-1")], 30_000)),
    ]);
    const other = pass("dev-1", "Sam", "2026-12-18T09:00:00", [
      row("cam-1", "EOS R6", found([ref("S3", "2026-12-18T09:00:00", "cam-1")], 12_000)),
    ]);
    const screens = { calibration: view([early, other, late], 0), dismissing: new Set<string>(), dismiss: () => {} };
    // 09:00:30 is closer to 08:00 than to 12:00; the 09:00 pass has a different offset.
    const one = draw([photo({})], screens);
    expect(footnote(one.html)).toEqual([
      "The corrected instant is the camera's clock moved by the offset read at the 08:00:00 pass. It is what the photo is matched on.",
    ]);
    // Different source passes: no footnote.
    const apart = draw(
      [photo({ id: "a.jpg" }), photo({ id: "b.jpg", correctedAtMs: Date.UTC(2026, 11, 18, 11, 30, 0) })],
      screens,
    );
    expect(footnote(apart.html)).toEqual([]);
  });
});

describe("PhotoTab groups and name links", () => {
  const meta = (html: string) => [...html.matchAll(/<p class="meta">(.*?)<\/p>/g)].map((m) => plain(m[1]));
  const homeroom = (scope: SectionScopeDto = { kind: "job" }) =>
    resolvedGroup({
      key: "group:homeroom:4B",
      field: "homeroom",
      dimension: "Homeroom",
      value: "4B",
      scope,
      scopeField: "Grade",
    });
  const at = Date.UTC(2025, 0, 2, 10, 0, 0);
  const formats = clockFormats("twenty-four-hour", "en-GB");
  const when = `${formats.day.format(at)}, ${formats.clock.format(at)}`;
  const ana: SubjectRef = { ref: "issued", id: 1, key: "subject:1" };
  const names = new Map([
    ["subject:1", "Ana"],
    ["subject:2", "Ben"],
  ]);

  it.each<[string, Partial<Photo>, string[], string | undefined]>([
    ["filed to a group", { group: homeroom() }, ["Assigned to Homeroom: 4B"], undefined],
    [
      "its group gone from the names",
      { group: { reading: "unresolved", why: "anchor-absent" } },
      ["Not matched: this group is not on this job's names now"],
      undefined,
    ],
    ["its group not read yet", { group: { reading: "not-read" } }, ["Group photo"], undefined],
    [
      "moved off its group",
      { moved: { from: [], fromGroup: homeroom(), atMs: at, changedSince: false, confirmed: false } },
      ["Group removed"],
      `Group removedMoved from Homeroom: 4B, ${when}`,
    ],
    [
      "moved to a group from a name",
      { group: homeroom(), moved: { from: [ana], fromGroup: null, atMs: at, changedSince: false, confirmed: false } },
      ["Assigned to Homeroom: 4B"],
      `Homeroom: 4B${"Moved from Ana, "}${when}`,
    ],
    [
      "its tap a group, its access code a name",
      { group: homeroom(), status: "tag-disagrees", tagged: { tagged: "subjects", subjects: [ana] } },
      ["Assigned to Homeroom: 4B", "Its access code names Ana. It stays a group photo."],
      undefined,
    ],
    [
      "its name removed",
      { moved: { from: [ana], fromGroup: null, atMs: at, changedSince: false, confirmed: false } },
      ["Name removed"],
      `Name removedMoved from Ana, ${when}`,
    ],
  ])("%s", (_, over, lines, assignedRow) => {
    const { html, facts } = draw([photo(over)], noScreens, { names });
    expect(meta(html)).toEqual(lines);
    expect(facts["Assigned to"]).toBe(assignedRow);
  });

  it("group photo gets Remove Group; multi-select moved off groups shows Group removed", () => {
    expect(draw([photo({ group: homeroom() })]).ways).toEqual(["Move to…", "Remove Group", "Hide Photo"]);
    const moved = { from: [], fromGroup: homeroom(), atMs: at, changedSince: false, confirmed: false };
    const { facts } = draw([photo({ id: "a.jpg", moved }), photo({ id: "b.jpg", moved })]);
    expect(facts["Assigned to"]).toBe("Group removed");
    // Differing group readings across the selection: no shared value.
    const mixed = draw([photo({ id: "a.jpg", group: { reading: "not-read" } }), photo({ id: "b.jpg" })]);
    expect(mixed.facts).not.toHaveProperty("Assigned to");
  });

  it.each<[SectionScopeDto, string]>([
    [{ kind: "named", value: "Grade 4" }, "Homeroom: 4B · Grade 4"],
    [{ kind: "unassigned" }, "Homeroom: 4B · No Grade"],
    [{ kind: "job" }, "Homeroom: 4B"],
  ])("the matched group reads with its scope %o", (scope, text) => {
    const moved = { from: [], fromGroup: null, atMs: at, changedSince: false, confirmed: false };
    const { facts } = draw([photo({ subjects: [ana], matchedGroup: homeroom(scope), moved })], noScreens, { names });
    expect(facts["Matched to"]).toBe(text);
  });

  it("Assigned to names are link buttons only for pickable keys", () => {
    const picked: string[] = [];
    const subjects: SubjectRef[] = [
      ana,
      { ref: "issued", id: 2, key: "subject:2" },
      { ref: "issued", id: 3, key: "subject:3" },
    ];
    const { html } = draw([photo({ subjects })], noScreens, {
      names,
      pickable: new Set(["subject:1"]),
      pick: (k) => picked.push(k),
    });
    // Ben is known but not pickable; subject:3 has no name.
    expect(meta(html)).toEqual(["Assigned to Ana and Ben"]);
    const line = /<p class="meta">(.*?)<\/p>/.exec(html)![1];
    expect([...line.matchAll(/<button type="button" class="inline">(.*?)<\/button>/g)].map((m) => m[1])).toEqual([
      "Ana",
    ]);
    // No separate row of name buttons.
    expect(html.match(/class="inline"/g)).toHaveLength(1);
    // Clicking calls pick with the key.
    const list = NamesList({
      named: [
        { key: "subject:1", name: "Ana" },
        { key: "subject:2", name: "Ben" },
      ],
      pickable: new Set(["subject:1"]),
      pick: (k) => picked.push(k),
    });
    const parts = (list.props as { children: ReactElement<{ onClick?: () => void; children?: unknown }>[] }).children;
    const buttons = parts.filter((e) => e.type === "button");
    expect(buttons.map((b) => b.props.children)).toEqual(["Ana"]);
    buttons[0].props.onClick!();
    expect(picked).toEqual(["subject:1"]);
    expect(
      meta(draw([photo({ subjects: [{ ref: "issued", id: 3, key: "subject:3" }] })], noScreens, { names }).html),
    ).toEqual(["Assigned to somebody this list does not name"]);
  });
});

describe("NameTab moved-on entry", () => {
  // Ana is pickable, Ben is known but filtered out of the grid, and the
  // third key is unknown.
  const names = new Map([
    ["k-ana", "Ana Berg"],
    ["k-ben", "Ben Graf"],
  ]);
  const pickable = new Set(["k-ana"]);
  const movedOn = (to: { key: string; name: string }[]) => ({
    undone: false,
    kind: { entry: "moved-on" as const, to },
  });
  it.each([
    [
      "names each of them, only the drawn one a button",
      [
        { key: "k-ana", name: "Ana Berg" },
        { key: "k-ben", name: "Ben Graf" },
        { key: "k-gone", name: "Cy Old" },
      ],
      "The camera moved to Ana Berg and Ben Graf",
      ["Ana Berg"],
    ],
    [
      "a name on the list but not drawn is plain text",
      [{ key: "k-ben", name: "Ben Graf" }],
      "The camera moved to Ben Graf",
      [],
    ],
    ["naming nobody on this list says its own words", [{ key: "k-gone", name: "Cy Old" }], "The camera moved on", []],
  ])("%s", (_, to, text, buttons) => {
    const html = renderToStaticMarkup(
      <EntryWhat entry={movedOn(to)} names={names} pickable={pickable} pick={() => {}} />,
    );
    expect(plain(html)).toBe(text);
    expect([...html.matchAll(/<button[^>]*>([^<]*)<\/button>/g)].map((m) => m[1])).toEqual(buttons);
  });
});
