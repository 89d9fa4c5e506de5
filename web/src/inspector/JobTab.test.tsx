import { renderToStaticMarkup } from "react-dom/server";
import { voiced } from "../testing/voice";
import { describe, expect, it } from "vitest";
import { JobTab, updatedWords, type JobTabInputs, type JobTabProps } from "./JobTab";
import type { Band } from "../scan/runner";
import type { JobHolding } from "../jobs/words";
import type { Photo, PhotoSheet, SubjectsView } from "../job/view";
import type { CalibrationView } from "../calibration/view";
import { withLinuxWords } from "../testing/platformWords";
import { photoRecord, subjectsViewRecord } from "../testing/records";

withLinuxWords();

const plain = (html: string) =>
  html
    .replace(/<[^>]*>/g, "")
    .replace(/&#x27;/g, "'")
    .replace(/&amp;/g, "&");
const now = Date.now();
const minutesAgo = (m: number) => now - m * 60_000;

const photo = (over: Partial<Photo>): Photo =>
  photoRecord({ id: "p.jpg", body: "cam-1", model: "R6", status: "assigned", ...over });
const tagged = photo({
  status: "tagged",
  subjects: [{ ref: "issued", id: 1, key: "subject:1" }],
  tagged: { tagged: "subjects", subjects: [{ ref: "issued", id: 1, key: "subject:1" }] },
});
const byTap = photo({ id: "q.jpg", subjects: [{ ref: "issued", id: 2, key: "subject:2" }] });

const found = {
  outcome: "found",
  detail: { photos: [], offsetMs: 1000, windowMs: 500, typed: false, secondUndecoded: null },
};
const calibration = (outcomes: unknown[], attention = 0): CalibrationView =>
  ({
    days: [
      {
        day: "2026-12-18",
        passes: [
          {
            device: "d",
            phone: null,
            atMs: 0,
            zoneKnown: true,
            bodies: outcomes.map((outcome, i) => ({ body: `cam-${i + 1}`, model: "R6", outcome, designated: [] })),
          },
        ],
      },
    ],
    refused: null,
    attention,
  }) as CalibrationView;
const sheetOf = (
  photos: Photo[],
  cal: CalibrationView | null,
  journals: "read" | "nothing-here" = "read",
): PhotoSheet =>
  ({
    state: { folder: "/photos" } as PhotoSheet["state"],
    photos: { photos, journals: { journals }, namesPulledAtMs: null, checking: 0, uncalibrated: [], heldScreens: [] },
    calibration: cal as CalibrationView,
  }) as PhotoSheet;
const view = (everyone: number, journals: SubjectsView["journals"] = { state: "read", unnamed: 0 }) =>
  subjectsViewRecord({ everyone, journals });

const rest: Band = {
  kind: "rest",
  photos: 1234,
  bodies: [{ body: "cam-1", model: "R6", photos: 1234 }],
  finishedAtMs: minutesAgo(5),
};
const scanning = (step: "read" | "pausing" = "read", of: number | null = 10): Band => ({
  kind: "scanning",
  step,
  done: 3,
  of,
  bodies: [{ body: "cam-1", model: "R6", photos: 3 }],
  recent: [],
  kept: false,
  cancelable: true,
  cancelTakesOff: 0,
});
const paused: Band = {
  kind: "paused",
  done: 3,
  of: 10,
  bodies: [],
  interrupted: false,
  kept: false,
  cancelable: true,
  cancelTakesOff: 0,
};

const acts = {
  choose: () => {},
  change: () => {},
  rescan: () => {},
  resume: () => {},
  pause: () => {},
  askCancel: () => {},
};

type Drawn = {
  head: string;
  facts: Record<string, string>;
  buttons: Record<string, string[]>;
  disabled: string[];
  html: string;
};

function draw(
  over: Partial<JobTabInputs> & { view?: SubjectsView | null; photos?: Photo[]; hasFolder?: boolean } = {},
): Drawn {
  const { view: v = null, photos, hasFolder, ...inputs } = over;
  const sheet = inputs.sheet ?? null;
  const props: JobTabProps = {
    job: 1,
    view: v,
    showHidden: () => {},
    hasFolder: hasFolder ?? sheet !== null,
    sheetPhotos: photos ?? sheet?.photos.photos ?? [],
    notMatched: 0,
    jobTab: {
      row: { band: "active", day: { year: 2026, month: 12, day: 18, daysAgo: 0 }, expected: null },
      holding: null,
      pulling: false,
      committed: null,
      sheet,
      band: rest,
      acts,
      showCalibration: () => {},
      ...inputs,
    },
  };
  const html = renderToStaticMarkup(voiced(<JobTab {...props} />));
  const facts: Record<string, string> = {};
  const buttons: Record<string, string[]> = {};
  for (const m of html.matchAll(/<dt>(.*?)<\/dt><dd[^>]*>(.*?)<\/dd>/g)) {
    const term = plain(m[1]);
    const kept = [...m[2].matchAll(/<button[^>]*>(.*?)<\/button>/g)];
    buttons[term] = kept.map((b) => plain(b[1]));
    facts[term] = plain(m[2].replace(/<button[^>]*>.*?<\/button>/g, "")).trim();
  }
  const disabled = [...html.matchAll(/<button[^>]*disabled=""[^>]*>(.*?)<\/button>/g)].map((b) => plain(b[1]));
  return {
    head: plain(/<p class="inspector-head bare">(.*?)<\/p>/.exec(html)?.[1] ?? ""),
    facts,
    buttons,
    disabled,
    html,
  };
}

const holding = (over: Partial<JobHolding>): JobHolding =>
  ({
    job: 1,
    state: "held",
    pulledAtMs: null,
    closedAtMs: null,
    closedBy: null,
    offer: null,
    openable: true,
    colleaguesTaps: false,
    ...over,
  }) as JobHolding;

describe("JobTab job rows", () => {
  it('heading is Active/Past; Day shows the date or "Date not set"', () => {
    const active = draw();
    expect(active.head).toBe("Active");
    expect(active.facts["Day"]).toBe(
      new Intl.DateTimeFormat(undefined, { dateStyle: "medium" }).format(new Date(2026, 11, 18, 12)),
    );
    const past = draw({ row: { band: "past", day: null, expected: null } });
    expect(past.head).toBe("Past");
    expect(past.facts["Day"]).toBe("Date not set");
  });

  it.each([
    { case: "estimate equal to the list", expected: 24, view: view(24), rows: { Names: "24" } },
    {
      case: "estimate apart from the list",
      expected: 1500,
      view: view(1480),
      rows: { Expected: (1500).toLocaleString(), Names: (1480).toLocaleString() },
    },
    { case: "no estimate", expected: 0, view: view(3), rows: { Names: "3" } },
    { case: "no view yet", expected: 30, view: null, rows: { Expected: "30" } },
  ])("names: $case", ({ expected, view: v, rows }) => {
    const { facts } = draw({ row: { band: "active", day: null, expected }, view: v });
    const names = Object.fromEntries(Object.entries(facts).filter(([k]) => k === "Names" || k === "Expected"));
    expect(names).toEqual(rows);
  });

  it.each([
    { case: "pulling", holding: holding({ pulledAtMs: minutesAgo(3) }), pulling: true, said: "Syncing…" },
    { case: "no holding", holding: null, pulling: false, said: "Not synced on this computer yet" },
    {
      case: "unreadable holding",
      holding: holding({ state: "unknown" }),
      pulling: false,
      said: "This computer could not read its names just now",
    },
    { case: "never pulled", holding: holding({ pulledAtMs: null }), pulling: false, said: "On this computer" },
    { case: "pulled", holding: holding({ pulledAtMs: minutesAgo(5) }), pulling: false, said: "Synced 5 minutes ago" },
  ])("updated: $case", ({ holding: h, pulling, said }) => {
    expect(updatedWords(h, pulling, "computer", now)).toBe(said);
    expect(draw({ holding: h, pulling }).facts["Updated"]).toBe(said);
  });

  it.each([
    { journals: { state: "read", unnamed: 0 } as const, said: "Read" },
    { journals: { state: "nothing-here" } as const, said: "Not on this computer yet" },
    { journals: { state: "could-not-be-read" } as const, said: "Could not be read" },
  ])("cameras' logs: $journals.state", ({ journals, said }) => {
    expect(draw({ view: view(3, journals) }).facts["Cameras' logs"]).toBe(said);
  });
});

describe("JobTab photo rows", () => {
  const sheet = sheetOf([byTap], calibration([found]));
  it.each([
    {
      case: "no folder",
      band: { kind: "no-folder" } as Band,
      sheet: null,
      folder: ["None yet", ["Choose Folder…"]],
      photos: undefined,
      cameras: undefined,
    },
    {
      case: "bound",
      band: { kind: "bound", folder: "/photos" } as Band,
      sheet,
      folder: ["", ["Folders…", "Add Folder…"]],
      photos: ["Not scanned yet", ["Scan"]],
      cameras: undefined,
    },
    {
      case: "scanning",
      band: scanning(),
      sheet,
      folder: ["", ["Folders…"]],
      photos: ["Scanning… 3 of 10", ["Pause", "Cancel"]],
      cameras: "1",
    },
    {
      case: "scanning, count unknown",
      band: scanning("read", null),
      sheet,
      folder: ["", ["Folders…"]],
      photos: ["Scanning…", ["Pause", "Cancel"]],
      cameras: "1",
    },
    {
      case: "paused",
      band: paused,
      sheet,
      folder: ["", ["Folders…"]],
      photos: ["Paused · 3 of 10 photos", ["Continue", "Cancel"]],
      cameras: "0",
    },
    {
      case: "at rest",
      band: rest,
      sheet,
      folder: ["", ["Folders…", "Re-scan", "Add Folder…"]],
      photos: [`${(1234).toLocaleString()} photos · scanned 5 minutes ago`, []],
      cameras: "1",
    },
  ])("$case", ({ band, sheet: s, folder, photos, cameras }) => {
    const drawn = draw({ band, sheet: s });
    expect([drawn.facts["Folder"], drawn.buttons["Folder"]]).toEqual(folder);
    expect(photos === undefined ? undefined : [drawn.facts["Photos"], drawn.buttons["Photos"]]).toEqual(photos);
    expect(drawn.facts["Cameras"]).toBe(cameras);
    expect("Hidden" in drawn.facts).toBe(s !== null);
  });

  it("disables Pause and Cancel while the scan is pausing", () => {
    expect(draw({ band: scanning("pausing"), sheet }).disabled).toEqual(["Pause", "Cancel"]);
  });

  it("Filed row appears at rest after codes are read; provenance note until codes are written", () => {
    const coded = sheetOf([tagged, byTap], calibration([found]));
    const note = "Access codes are read as the photos carry them.";
    const unwritten = draw({ sheet: coded });
    expect(unwritten.facts["Filed"]).toContain("1 by tap · 1 by access code");
    expect(unwritten.facts["Filed"]).toContain(note);
    expect(draw({ sheet: coded, committed: 2 }).facts["Filed"]).toBe("1 by tap · 1 by access code");
    expect(draw({ sheet: coded, band: paused }).facts).not.toHaveProperty("Filed");
    expect(draw({ sheet: sheetOf([byTap], calibration([found])) }).facts).not.toHaveProperty("Filed");
  });
});

describe("JobTab clocks row", () => {
  const tag = (over: Partial<Photo> = {}) => photo({ ...tagged, ...over });
  it.each([
    {
      case: "no folder",
      band: { kind: "no-folder" } as Band,
      sheet: null,
      said: "Nothing to calibrate until there are photos",
      show: false,
    },
    { case: "scanning", band: scanning(), sheet: sheetOf([], null), said: "Scanning…", show: false },
    {
      case: "bound",
      band: { kind: "bound", folder: "/p" } as Band,
      sheet: sheetOf([], null),
      said: "Looked for once the photos are scanned",
      show: false,
    },
    {
      case: "paused",
      band: paused,
      sheet: sheetOf([], null),
      said: "Looked for once the photos are scanned",
      show: false,
    },
    {
      case: "no calibration yet",
      band: rest,
      sheet: sheetOf([byTap], null),
      said: "Looked for once the photos are scanned",
      show: false,
    },
    {
      case: "no pass, codes read, logs not here",
      band: rest,
      sheet: sheetOf([tag()], { days: [], refused: null, attention: 0 }, "nothing-here"),
      said: "Not needed: filed by access code",
      show: false,
    },
    {
      case: "no pass, logs here",
      band: rest,
      sheet: sheetOf([tag()], { days: [], refused: null, attention: 0 }),
      said: "No calibration pass in the cameras' logs yet",
      show: false,
    },
    {
      case: "all calibrated",
      band: rest,
      sheet: sheetOf([byTap], calibration([found, found])),
      said: "All calibrated · 1 pass on 1 day",
      show: true,
    },
    {
      case: "a look needed",
      band: rest,
      sheet: sheetOf([byTap], calibration([found, { outcome: "contradicted", detail: { photos: [] } }], 1)),
      said: "1 reading needs a look · 1 pass on 1 day",
      show: true,
    },
    {
      case: "the look relieved by codes",
      band: rest,
      sheet: sheetOf([tag({ body: "cam-2" })], calibration([found, { outcome: "nothing-shot-nearby" }], 1)),
      said: "All calibrated · 1 pass on 1 day",
      show: true,
    },
  ])("$case", ({ band, sheet, said, show }) => {
    const drawn = draw({ band, sheet });
    expect(drawn.facts["Clocks"]).toBe(said);
    expect(drawn.buttons["Clocks"]).toEqual(show ? ["Show calibration"] : []);
  });

  it("tone is fine or attention", () => {
    expect(draw({ sheet: sheetOf([byTap], calibration([found])) }).html).toContain('<span class="fine">All calibrated');
    expect(
      draw({ sheet: sheetOf([byTap], calibration([{ outcome: "contradicted", detail: { photos: [] } }], 1)) }).html,
    ).toContain('<span class="attention">1 reading');
  });

  it("no Show calibration button without a calibration section", () => {
    expect(draw({ sheet: sheetOf([byTap], calibration([found])), showCalibration: null }).buttons["Clocks"]).toEqual(
      [],
    );
  });
});
