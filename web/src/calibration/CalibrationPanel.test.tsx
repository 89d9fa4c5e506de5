import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { CalibrationPanel, cameraRow, type CalibrationPanelProps } from "./CalibrationPanel";
import { at, found, pass, ref, row, view } from "./fixture";
import { bodiesFiledByCode, rowReading, tallies, type BodyRow } from "./view";
import type { PhotoDto, PhotoSheet } from "../ipc/bindings";
import { photoRecord, photoSheetRecord, photosViewRecord } from "../testing/records";
import { voiced } from "../testing/voice";

const NB = "\u00a0";
const hm = (ms: number) => new Date(ms).toISOString().slice(11, 16);
const screen = ref("A/S1.JPG", "2026-05-04T09:00:01");
const second = ref("A/S2.JPG", "2026-05-04T09:00:03");
const named = ref("A/N1.JPG", "2026-05-04T09:00:05");

describe("a camera's row", () => {
  const none = {
    outcome: "none-decoded" as const,
    detail: { lookedAt: 3, fromMs: at("2026-05-04T08:55:00"), toMs: at("2026-05-04T09:05:00"), nearest: [] },
  };
  const foreign = { outcome: "foreign-code" as const, detail: { photo: screen, session: "4821" } };
  it.each<[string, BodyRow, Set<string>, string, string, string[], boolean]>([
    [
      "found",
      row("b", "m", found([screen], -1549)),
      new Set(),
      `\u22121.5${NB}s`,
      `1 photo · within 1${NB}s`,
      ["pick"],
      false,
    ],
    [
      "found with a second photo unread and a named one",
      row("b", "m", found([screen], 2000, { secondUndecoded: second, typed: true }), [named]),
      new Set(),
      `+2.0${NB}s`,
      `1 photo · within 1${NB}s · a second photo did not read · typed by eye`,
      ["try", "read", "pick"],
      true,
    ],
    [
      "contradicted",
      row("b", "m", { outcome: "contradicted", detail: { photos: [screen, second] } }),
      new Set(),
      "The photos of the screen disagree",
      "2 photos of the screen were read, and their readings cannot both be right. Choose the one to trust.",
      ["pick"],
      true,
    ],
    [
      "none decoded, with a named photo",
      row("b", "m", none, [named]),
      new Set(["b"]),
      "Screen photo named, no reading yet",
      "1 photo of the screen is named and none could be read. Read the time off the screen, or choose different photos.",
      ["read", "pick"],
      true,
    ],
    [
      "none decoded",
      row("b", "m", none),
      new Set(),
      "No photo of the screen found",
      "Looked at the 3 photos this camera took between 08:55 and 09:05. None shows a code.",
      ["pick"],
      true,
    ],
    [
      "none decoded, filed by code",
      row("b", "m", none),
      new Set(["b"]),
      "Filed by access code",
      "Its photos are filed by their access codes. A reading would check them against the taps.",
      ["pick"],
      false,
    ],
    [
      "nothing shot nearby",
      row("b", "m", { outcome: "nothing-shot-nearby" }),
      new Set(),
      "No photos near this pass",
      expect.stringContaining("took nothing"),
      ["pick"],
      false,
    ],
    [
      "foreign, held",
      row("b", "m", foreign),
      new Set(),
      "A screen of a phone whose log has not arrived",
      expect.stringContaining("not filed"),
      ["dismiss"],
      false,
    ],
    [
      "no pass on this phone",
      row("b", "m", { outcome: "no-pass-on-this-phone", detail: { photos: 12 } }),
      new Set(),
      "Not calibrated for this day",
      expect.stringMatching(/^12 photos from this camera cannot be matched/),
      ["pick"],
      true,
    ],
  ])("%s", (_, r, filed, lead, basis, acts, look) => {
    const reading = rowReading(r, filed, new Set(["4821"]), hm);
    expect(reading.lead).toBe(lead);
    expect(reading.basis).toEqual(basis);
    expect(reading.acts.map((a) => a.act)).toEqual(acts);
    expect(reading.look).toBe(look);
  });

  it("offers no dismissal once the foreign screen is dismissed", () => {
    const reading = rowReading(row("b", "m", foreign), new Set(), new Set(), hm);
    expect(reading.basis).toBe("Dismissed, so this camera's photos are filed by their access codes.");
    expect(reading.acts).toEqual([]);
  });
});

describe("the bodies filed by code and the tallies", () => {
  it("takes a body whose photos carry codes off the look count", () => {
    const filed = bodiesFiledByCode([
      { body: "A", status: "tagged" },
      { body: "A", status: "assigned", correctedAtMs: null },
      { body: "B", status: "tagged" },
      { body: "B", status: "assigned", correctedAtMs: 5 },
      { body: "C", status: "tagged" },
      { body: "C", status: "uncalibrated" },
    ]);
    expect([...filed]).toEqual(["A"]);
    const v = view(
      [
        pass("dev-1", "Sam", "2026-05-04T09:00:00", [
          row("A", "EOS R5", { outcome: "nothing-shot-nearby" }),
          row("B", "Z6", found([screen], 100)),
        ]),
        pass("dev-2", null, "2026-05-04T12:00:00", [
          row("A", "EOS R5", { outcome: "no-pass-on-this-phone", detail: { photos: 3 } }),
        ]),
      ],
      1,
    );
    expect(tallies(v, filed)).toEqual({ look: 0, passes: 1, cameras: 2, days: 1 });
    expect(tallies(v, new Set())).toEqual({ look: 1, passes: 1, cameras: 2, days: 1 });
  });
});

describe("the panel", () => {
  const props = (
    v: CalibrationPanelProps["view"],
    over: Partial<CalibrationPanelProps> = {},
  ): CalibrationPanelProps => ({
    view: v,
    open: true,
    onToggle: () => {},
    selected: null,
    onSelect: () => {},
    decoding: null,
    filedByCode: new Set(),
    heldScreens: new Set(),
    dismissing: new Set(),
    hourCycle: "twenty-four-hour",
    acts: { pick: () => {}, tryPhoto: () => {}, readByEye: () => {}, dismiss: () => {} },
    locales: "en-US",
    ...over,
  });
  const twoCameras = view(
    [
      pass("dev-1", "Sam", "2026-05-04T09:00:00", [
        row("R5-0001", "EOS R5", found([screen], -1549)),
        row("Z6", "Z6", found([ref("B/S1.JPG", "2026-05-04T09:00:09", "Z6", "Z6")], 2300)),
      ]),
      pass("dev-2", null, "2026-05-04T12:00:00", [
        row("R5-0001", "EOS R5", { outcome: "no-pass-on-this-phone", detail: { photos: 3 } }),
      ]),
    ],
    0,
  );

  it("draws every camera calibrated, with its offset, the day and the passes", () => {
    const html = renderToStaticMarkup(<CalibrationPanel {...props(twoCameras, { selected: "A/S1.JPG" })} />);
    expect(html).toContain('<details class="calib" aria-labelledby="calib-title" open="">');
    expect(html).toContain('<span class="tally">2 cameras on 1 day, all calibrated</span>');
    expect(html).not.toContain("tally attention");
    expect(html).toContain('<h3 class="calib-day">Monday, May 4</h3>');
    expect(html).toContain(
      '<span class="when">09:00:00</span><span class="phone">Sam&#x27;s phone</span><span class="note">Calibration pass · 2 cameras</span>',
    );
    // A pass on which no camera found anything shows no time.
    expect(html).toContain(
      '<span class="when">—</span><span class="phone">a phone</span><span class="note">No calibration pass was made on this phone on May 4</span>',
    );
    expect(html).toContain(
      `<span class="offset">\u22121.5${NB}s<span class="runs">Camera 1.5${NB}s fast</span></span>`,
    );
    expect(html).toContain(`<span class="offset">+2.3${NB}s<span class="runs">Camera 2.3${NB}s slow</span></span>`);
    // The serial shows only where it differs from the model.
    expect(html).toContain('<p class="cam">EOS R5<span class="serial">R5-0001</span></p>');
    expect(html).toContain('<p class="cam">Z6</p>');
    expect(html).toContain('aria-pressed="true" aria-label="S1.JPG, calibration photo" tabindex="0"');
  });

  it("says how many readings need a look, and marks a row being decoded", () => {
    const v = view(
      [
        pass("dev-1", "Sam", "2026-05-04T09:00:00", [
          row("R5-0001", "EOS R5", { outcome: "nothing-shot-nearby" }),
          row("Z6", "Z6", found([screen], 0, { secondUndecoded: second })),
        ]),
      ],
      1,
      {
        body: "Z6",
        devices: ["dev-1", "dev-2"],
      },
    );
    const html = renderToStaticMarkup(
      <CalibrationPanel
        {...props(v, { decoding: { device: "dev-1", atMs: at("2026-05-04T09:00:00"), body: "Z6" } })}
      />,
    );
    expect(html).toContain('<details class="calib look"');
    expect(html).toContain(
      '<span class="tally">1 pass on 1 day</span><span class="tally attention">1 reading needs a look</span>',
    );
    expect(html).toContain("The Z6 was photographed against two different phones&#x27; screens");
    expect(html).toContain('<div class="calib-row look read decoding" data-body="Z6">');
    expect(html).toContain('<span class="offset">Reading the code…</span>');
    expect(html).toContain('aria-disabled="true">Try This Photo…</button>');
    expect(html).toContain('<span class="thumb none" aria-hidden="true">?</span>');
    expect(html).toContain('aria-disabled="false">Pick the Photos…</button>');
  });
});

describe("the job page's slot", () => {
  const sheet = (v: ReturnType<typeof view>, photos: Pick<PhotoDto, "body" | "status">[] = []) =>
    photoSheetRecord({
      photos: photosViewRecord({ photos: photos.map((p, i) => photoRecord({ id: `p${i}`, ...p })) }),
      calibration: v,
    });
  const nothingNear = view(
    [pass("dev-1", "Sam", "2026-05-04T09:00:00", [row("A", "EOS R5", { outcome: "nothing-shot-nearby" })])],
    1,
  );
  it("unfolds only for a look the codes do not settle, and draws nothing without a day", async () => {
    const { calibrationSlot } = await import("./slot");
    expect(calibrationSlot.needsLook(sheet(nothingNear))).toBe(true);
    expect(calibrationSlot.needsLook(sheet(nothingNear, [{ body: "A", status: "tagged" }]))).toBe(false);
    expect(calibrationSlot.needsLook(null)).toBe(false);
    const slot = (s: PhotoSheet) =>
      renderToStaticMarkup(
        voiced(
          <calibrationSlot.Panel
            job={1}
            sheet={s}
            open={false}
            setOpen={() => {}}
            reread={() => {}}
            askDismiss={() => {}}
            dismissing={new Set()}
          />,
        ),
      );
    expect(slot(sheet({ days: [], refused: null, attention: 0 }))).toBe("");
    expect(slot(sheet(nothingNear))).toContain('<details class="calib look" aria-labelledby="calib-title">');
  });
});

describe("showing a camera", () => {
  it.each<[string, { body: string; look: boolean }[], string, number]>([
    [
      "its first row wanting a look",
      [
        { body: "A", look: false },
        { body: "B", look: false },
        { body: "A", look: true },
      ],
      "A",
      2,
    ],
    [
      "else its first row",
      [
        { body: "B", look: true },
        { body: "A", look: false },
        { body: "A", look: false },
      ],
      "A",
      1,
    ],
    ["no row of that camera", [{ body: "B", look: true }], "A", -1],
  ])("lands on %s", (_, rows, body, index) => {
    expect(cameraRow(rows, body)).toBe(index);
  });
});
