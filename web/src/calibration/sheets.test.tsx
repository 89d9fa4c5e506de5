import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { advanced, type ReadRun } from "./CalibrationSection";
import { at, ref } from "./fixture";
import { choiceChanged, pickList, PickSheet, toggled, type PickSheetProps } from "./PickSheet";
import { photoIsWide, ReadSheet, type ReadPhoto, type ReadSheetProps } from "./ReadSheet";
import type { PassKey } from "./view";

const NB = "\u00a0";
const key: PassKey = {
  device: "dev-1",
  atMs: at("2026-05-04T09:00:00"),
  body: "R5-0001",
  model: "EOS R5",
  phone: "Sam",
};
const a = ref("A/IMG_2.JPG", "2026-05-04T09:00:02");
const b = ref("A/IMG_10.JPG", "2026-05-04T09:00:02");
const c = ref("A/IMG_3.JPG", "2026-05-04T08:59:00");

describe("the pick sheet", () => {
  it("lists candidates and standing photos once, by shot instant and then id", () => {
    expect(pickList([a, b], [c, a]).map((p) => p.id)).toEqual(["A/IMG_3.JPG", "A/IMG_10.JPG", "A/IMG_2.JPG"]);
  });

  it("counts the choice as changed only while it differs from what stands", () => {
    const standing = [a];
    let chosen: Set<string> = new Set([a.id]);
    expect(choiceChanged(chosen, standing)).toBe(false);
    chosen = toggled(chosen, b.id);
    expect(choiceChanged(chosen, standing)).toBe(true);
    chosen = toggled(chosen, b.id);
    expect(choiceChanged(chosen, standing)).toBe(false);
    chosen = toggled(chosen, a.id);
    expect(choiceChanged(chosen, standing)).toBe(true);
  });

  const props = (over: Partial<PickSheetProps>): PickSheetProps => ({
    open: true,
    pass: key,
    standing: [a],
    candidates: null,
    wholeDay: false,
    hourCycle: "twenty-four-hour",
    onUse: () => {},
    onWholeDay: () => {},
    onCancel: () => {},
    locales: "en-US",
    ...over,
  });

  it.each([
    [null, false, "Looking for photos near the pass…"],
    [[], false, "This camera took no photos near the pass. Show the whole day to look further."],
    [[], true, "This camera took no photos on this day."],
  ])("says where the list stands: %j, whole day %s", (candidates, wholeDay, hint) => {
    const html = renderToStaticMarkup(<PickSheet {...props({ candidates, wholeDay, standing: [] })} />);
    expect(html).toContain(`<p class="hint" role="status">${hint}</p>`);
    expect(html).toContain(wholeDay ? ">Show only photos near the pass</button>" : ">Show the whole day</button>");
  });

  it("draws the camera's photos with the standing ones chosen and Use off until the choice changes", () => {
    const html = renderToStaticMarkup(<PickSheet {...props({ candidates: [b, c] })} />);
    expect(html).toContain('<dialog class="sheet picking" aria-labelledby="pick-title">');
    expect(html).toContain(
      "EOS R5 · R5-0001, around the 09:00:00 pass on Sam&#x27;s phone. Choose every photo that shows the phone&#x27;s screen.",
    );
    expect(html).toContain(
      'role="listbox" aria-multiselectable="true" aria-label="Photos from this camera between 08:59 and 09:00"',
    );
    expect(html).toContain('role="option" aria-selected="false" aria-label="IMG_3.JPG" tabindex="0"');
    expect(html).toContain(
      'class="pick-cell chosen" role="option" aria-selected="true" aria-label="IMG_2.JPG" tabindex="-1"',
    );
    expect(html).toContain('<span class="caption time">09:00:02</span>');
    expect(html).toContain('<button type="button" class="primary" disabled="">Use These Photos</button>');
  });
});

describe("the read-by-eye sheet", () => {
  const photo: ReadPhoto = {
    id: "A/IMG_7.JPG",
    shotAtMs: at("2026-05-04T23:50:00.400"),
    large: "zev-thumb://localhost/large",
    thumbnail: null,
    width: 480,
    height: 360,
    orientation: 1,
    model: "EOS R5",
    body: "R5-0001",
  };
  const props = (over: Partial<ReadSheetProps> = {}): ReadSheetProps => ({
    open: true,
    photo,
    choices: [
      { device: "dev-1", label: "Sam's phone" },
      { device: "dev-2", label: "Kim's phone" },
    ],
    defaultDevice: "dev-2",
    following: false,
    hourCycle: "twenty-four-hour",
    onUse: () => {},
    onDesignate: () => {},
    onSkip: () => {},
    onPickAnother: () => {},
    onCancel: () => {},
    locales: "en-US",
    ...over,
  });

  it("starts from the camera's own time and the pass's phone", () => {
    const html = renderToStaticMarkup(<ReadSheet {...props()} />);
    expect(html).toContain('<dialog class="sheet reading" aria-labelledby="read-title">');
    expect(html).toContain("The code in IMG_7.JPG could not be read.");
    expect(html).toContain(
      '<img class="thumb wide" src="zev-thumb://localhost/large" alt="IMG_7.JPG, a photograph of a phone&#x27;s screen"/>',
    );
    expect(html).toContain("<dd><code>IMG_7.JPG</code> · EOS R5 · R5-0001</dd>");
    expect(html).toContain("<code>23:50:00</code> on May 4, 2026");
    expect(html).toContain('id="shown-time" type="time" step="1" value="23:50:00"');
    expect(html).toContain('<option value="dev-2" selected="">Kim&#x27;s phone</option>');
    // The shot's own time moves nothing; only the lost fraction of a second.
    expect(html).toContain(
      `<p class="would"><span class="offset">Camera 0.4${NB}s fast</span>: every photo from this camera on this day would be moved 0.4${NB}s earlier.</p>`,
    );
    expect(html).toContain('<button type="submit" class="primary">Use This Time</button>');
    expect(html).not.toContain(">Skip</button>");
    expect(renderToStaticMarkup(<ReadSheet {...props({ following: true })} />)).toContain(">Skip</button>");
  });

  it("keeps its two quiet ways apart with a mark between them", () => {
    const html = renderToStaticMarkup(<ReadSheet {...props()} />);
    expect(html).toContain(
      '<p class="hint"><button type="button" class="quiet">Pick a different photo</button>' +
        '<span class="hint-gap" aria-hidden="true">·</span>' +
        '<button type="button" class="quiet">It&#x27;s the screen, but I can&#x27;t read it</button></p>',
    );
  });

  it("offers nothing to use without a phone to choose", () => {
    const html = renderToStaticMarkup(<ReadSheet {...props({ choices: [], defaultDevice: null })} />);
    expect(html).toContain('<select id="whose-phone" disabled="">');
    expect(html).toContain('<button type="submit" class="primary" disabled="">Use This Time</button>');
  });

  it.each([
    [480, 360, 1, true],
    [480, 360, 6, false],
    [360, 480, 8, true],
    [360, 480, 1, false],
    [null, 480, 1, false],
  ])("%s×%s turned %s is wide: %s", (width, height, orientation, wide) => {
    expect(photoIsWide({ width, height, orientation })).toBe(wide);
  });
});

describe("a run of photos to read", () => {
  it("walks the photos in order and says the held sentence once, at the end", () => {
    const held = { text: "IMG_2.JPG read, 3 photos kept as photos of the screen.", fault: false };
    let run: ReadRun | null = { photo: a, pass: key, rest: [b, c], held };
    const said = [];
    const seen = [];
    while (run !== null) {
      seen.push(run.photo.id);
      const next = advanced(run);
      if (next.say) said.push(next.say);
      run = next.run;
    }
    expect(seen).toEqual([a.id, b.id, c.id]);
    expect(said).toEqual([held]);
  });
});
