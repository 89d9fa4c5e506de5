import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { Band } from "./runner";
import { dropLead, droppedPaths, ScanBand, ScanProgressLine } from "./ScanBand";
import { withLinuxWords } from "../testing/platformWords";

withLinuxWords();

const acts = { choose: () => {}, resume: () => {}, pause: () => {}, cancel: () => {} };
const body = { body: "b1", model: "EOS R5", photos: 1 };
const scanning = (step: "read" | "pausing", cancelable = true): Band => ({
  kind: "scanning",
  step,
  done: 3,
  of: 12,
  bodies: [body],
  recent: [{ id: "b1/IMG_1.JPG", tile: "zev-thumb://localhost/7/k.tile.jpg", body: "b1" }],
  kept: false,
  cancelable,
  cancelTakesOff: 0,
});

describe("the drop well and the scan band", () => {
  it("offers to choose a folder for a job without one, and to scan a bound one", () => {
    const none = renderToStaticMarkup(<ScanBand band={{ kind: "no-folder" }} acts={acts} />);
    expect(none).toContain('<section class="dropwell" aria-labelledby="no-photos">');
    expect(none).toContain('<h2 id="no-photos">No photos yet</h2>');
    expect(none).toContain(">Choose Folder…</button>");
    const bound = renderToStaticMarkup(
      <ScanBand band={{ kind: "bound", folder: "/media/card/Export/" }} acts={acts} />,
    );
    expect(bound).toContain('aria-labelledby="not-scanned"');
    expect(bound).toContain("The photos in \u201cExport\u201d have not been read yet.");
    expect(bound).toContain(">Scan</button>");
    expect(
      renderToStaticMarkup(<ScanBand band={{ kind: "rest", photos: 3, bodies: [], finishedAtMs: 1 }} acts={acts} />),
    ).toBe("");
  });

  it("draws a running scan's count, meter, cameras and acts", () => {
    const html = renderToStaticMarkup(<ScanBand band={scanning("read")} acts={acts} />);
    expect(html).toContain('<p id="scan-reading">Scanning photos… <span class="of">3 of 12</span></p>');
    expect(html).toContain(
      'role="progressbar" aria-labelledby="scan-reading" aria-valuemin="0" aria-valuemax="12" aria-valuenow="3"',
    );
    expect(html).toContain('style="width:25%"');
    expect(html).toContain('<p class="detail">1 camera</p>');
    expect(html).toContain('<span class="read">1 photo read</span>');
    expect(html).toContain(
      '<img class="thumb" src="zev-thumb://localhost/7/k.tile.jpg" alt="" loading="lazy" aria-hidden="true"/>',
    );
    expect(html).toContain('aria-disabled="false">Pause</button>');
    expect(html).toContain('aria-disabled="false">Cancel</button>');
    // While pausing both acts are marked disabled; a scan that cannot be
    // canceled offers no Cancel.
    const pausing = renderToStaticMarkup(<ScanBand band={scanning("pausing", false)} acts={acts} />);
    expect(pausing).toContain('aria-disabled="true">Pause</button>');
    expect(pausing).not.toContain("Cancel</button>");
    expect(renderToStaticMarkup(<ScanProgressLine band={scanning("read")} />)).toContain("Scanning photos… 3 of 12");
  });

  it("keeps its acts in place as the scan meets cameras", () => {
    const before = (band: Band) => {
      const html = renderToStaticMarkup(<ScanBand band={band} acts={acts} />);
      return html.slice(0, html.indexOf('<div class="acts">'));
    };
    const first = scanning("read");
    const none = { ...first, bodies: [], recent: [] } as Band;
    const two = { ...first, bodies: [body, { body: "b2", model: "Z 6_2", photos: 4 }] } as Band;
    expect(before(none)).not.toBe("");
    expect(before(first)).toBe(before(none));
    expect(before(two)).toBe(before(none));
  });

  it("draws a scan cut short by a quit as paused, to continue", () => {
    const band: Band = {
      kind: "paused",
      done: 4,
      of: null,
      bodies: [body],
      interrupted: true,
      kept: false,
      cancelable: true,
      cancelTakesOff: 0,
    };
    const html = renderToStaticMarkup(<ScanBand band={band} acts={acts} />);
    expect(html).toContain('<p id="scan-reading">Paused <span class="of">· 4 photos read</span></p>');
    expect(html).not.toContain("aria-valuemax");
    expect(html).toContain('style="width:0%"');
    expect(html).toContain('class="primary">Continue</button>');
    expect(renderToStaticMarkup(<ScanProgressLine band={band} />)).toBe("");
  });
});

describe("the folder drop", () => {
  it.each([
    [["/media/card/Export"], "Drop to use \u201cExport\u201d for this job"],
    [["/media/card/Export/"], "Drop to use \u201cExport\u201d for this job"],
    [["/"], "Drop to use \u201c/\u201d for this job"],
    [["/a", "/b"], "Drop a folder"],
    [null, "Drop a folder"],
  ])("%o", (paths, lead) => {
    expect(dropLead(paths, "/")).toBe(lead);
  });

  it.each([
    ["file:///media/card/Export", ["/media/card/Export"]],
    ["file:///home/ann/Day%201\r\nfile://localhost/tmp/x\r\n", ["/home/ann/Day 1", "/tmp/x"]],
    ["# comment\nfile:///a\n\nhttps://example.com/b\nfile://host/c\nnot an address", ["/a"]],
    ["file:///bad%E0%A4%A", []],
  ])("paths of %j", (list, paths) => {
    expect(droppedPaths(list)).toEqual(paths);
  });
});
