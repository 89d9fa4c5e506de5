import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MessageLine, PracticeCouldNotOpen, StartupFailure } from "./elements";
import { fetchSymbol, forgetSymbols, placement } from "./symbols";
import { SYMBOLS } from "./SystemSymbol";
import { colourVariables, type SystemColors } from "../colours";

describe("message line", () => {
  it("draws a notice, a fault, an act and a dismiss button", () => {
    const notice = renderToStaticMarkup(<MessageLine id="m" said={{ text: "Saved", fault: false }} />);
    expect(notice).toMatch(/^<p id="m" class="message notice">/);
    expect(notice).not.toContain("<button");
    expect(notice).toContain("Saved");

    const fault = renderToStaticMarkup(
      <MessageLine
        id="m"
        said={{ text: "Broke", fault: true }}
        act={{ label: "Retry", onPress: () => {} }}
        onDismiss={() => {}}
      />,
    );
    expect(fault).toMatch(/^<p id="m" class="message fault">/);
    expect(fault).toContain('<span class="system-symbol sigil" aria-hidden="true">');
    expect(fault).toContain('<button type="button" class="act" aria-describedby="m">Retry</button>');
    expect(fault).toContain('<button type="button" class="dismiss" aria-label="Dismiss">');
  });

  it("a symbol not yet drawn keeps its strut and a blank", () => {
    const html = renderToStaticMarkup(<MessageLine said={{ text: "x", fault: false }} />);
    expect(html).toContain('<span class="system-symbol-strut">\u200b</span><i class="blank"></i>');
  });
});

describe("start-up failure", () => {
  it("draws the one sentence in a window or a pane", () => {
    const sentence = "Zev could not start up properly. Quitting and opening it again is worth trying first.";
    const pane = renderToStaticMarkup(<StartupFailure pane />);
    expect(pane).toBe(
      `<div class="window pane"><main class="stage"><p class="lone refused">${sentence}</p></main></div>`,
    );
    const window = renderToStaticMarkup(<StartupFailure />);
    expect(window).toBe(
      `<div class="titlebar"></div><div class="window"><main class="stage"><p class="lone refused">${sentence}</p></main></div>`,
    );
  });
});

describe("practice that could not open", () => {
  it("offers a way on: try again, or back to the jobs", () => {
    const html = renderToStaticMarkup(<PracticeCouldNotOpen device="computer" onTryAgain={() => {}} />);
    expect(html).toContain(
      '<p class="lone refused">Practice could not be opened on this computer. Your real jobs are not affected.</p>',
    );
    expect(html).toContain('<button type="button" class="primary">Try Again</button>');
    expect(html).toContain("Or close this window: your jobs are in the main window, as you left them.");
  });
});

describe("system symbols", () => {
  afterEach(() => forgetSymbols());

  it("lists 52 distinct names", () => {
    expect(new Set(SYMBOLS).size).toBe(52);
  });

  it("widens the box to keep off-centre ink in the middle", () => {
    const p = placement({
      url: "u",
      pixelsWide: 30,
      pixelsHigh: 30,
      pixelScale: 1,
      ink: { left: 2, top: 0, right: 20, bottom: 29 },
    });
    expect(p.width).toBe(37);
    expect(p.maskX).toBe(7);
    expect(p.height).toBe(30);
    const scaled = placement({
      url: "u",
      pixelsWide: 40,
      pixelsHigh: 40,
      pixelScale: 2,
      ink: { left: 4, top: 4, right: 35, bottom: 35 },
    });
    expect(scaled).toEqual({ width: 20, height: 20, maskWidth: 20, maskHeight: 20, maskX: 0, maskY: 0 });
  });

  it("one request per key; a failure is asked again, a null answer is kept", async () => {
    const image = {
      url: "u",
      pixelsWide: 1,
      pixelsHigh: 1,
      pixelScale: 1,
      ink: { left: 0, top: 0, right: 0, bottom: 0 },
    };
    const ask = vi.fn().mockResolvedValue(image);
    const key = { name: "flag.fill", size: 13, weight: 400, scale: 2 };
    const [a, b] = await Promise.all([fetchSymbol(key, ask), fetchSymbol(key, ask)]);
    expect(a).toBe(image);
    expect(b).toBe(image);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(ask).toHaveBeenCalledWith("flag.fill", 13, 400, 2);

    const failing = vi.fn().mockRejectedValueOnce("busy").mockResolvedValue(null);
    const other = { ...key, name: "xmark" };
    await expect(fetchSymbol(other, failing)).rejects.toBe("busy");
    expect(await fetchSymbol(other, failing)).toBeNull();
    expect(await fetchSymbol(other, failing)).toBeNull();
    expect(failing).toHaveBeenCalledTimes(2);
  });
});

describe("system colours", () => {
  const swatch = (p: string) => ({
    accent: `${p}1`,
    accentInk: `${p}2`,
    selection: `${p}3`,
    selectionInk: `${p}4`,
    textHighlight: `${p}5`,
  });
  const colors: SystemColors = {
    light: { key: swatch("lk"), unemphasized: swatch("lu") },
    dark: { key: swatch("dk"), unemphasized: swatch("du") },
  };

  it("a window in the background takes the unemphasized set but keeps the key accent", () => {
    expect(colourVariables(colors, { dark: false, key: false, forced: false })).toEqual({
      "--accent": "lk1",
      "--accent-ink": "lk2",
      "--chosen": "lu1",
      "--chosen-ink": "lu2",
      "--select": "lu3",
      "--select-ink": "lu4",
      "--text-highlight": "lu5",
    });
    expect(colourVariables(colors, { dark: true, key: true, forced: false })?.["--select"]).toBe("dk3");
  });

  it("no reply, or forced colours, removes them all", () => {
    expect(colourVariables(null, { dark: false, key: true, forced: false })).toBeNull();
    expect(colourVariables(colors, { dark: false, key: true, forced: true })).toBeNull();
  });
});
