import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { lookAt, nextAsk, nextInSelection, photoToView, stagePictures, viewerKey, type KeyPress } from "./viewer";
import { PhotoViewer } from "./PhotoViewer";
import type { Photo } from "../job/view";

describe("the photo the viewer shows", () => {
  it.each([
    ["an empty selection", null, "a", null],
    ["the last viewed while still picked", { ids: ["a", "b", "c"], anchor: "a" }, "c", "c"],
    ["the anchor when the last viewed left", { ids: ["a", "b"], anchor: "b" }, "z", "b"],
    ["the first when the anchor left too", { ids: ["a", "b"], anchor: "z" }, null, "a"],
  ])("%s", (_, selection, last, expected) => {
    expect(photoToView(selection, last)).toBe(expected);
  });

  it("walks several picked photos and stops at either end", () => {
    const ids = ["a", "b", "c"];
    expect(nextInSelection(ids, "b", "ArrowRight")).toBe("c");
    expect(nextInSelection(ids, "b", "ArrowDown")).toBe("c");
    expect(nextInSelection(ids, "b", "ArrowUp")).toBe("a");
    expect(nextInSelection(ids, "c", "ArrowRight")).toBeNull();
    expect(nextInSelection(ids, "a", "ArrowLeft")).toBeNull();
  });
});

describe("the viewer's keys", () => {
  const press = (key: string, over: Partial<KeyPress> = {}): KeyPress => ({
    key,
    repeat: false,
    shiftKey: false,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...over,
  });
  it.each([
    [press("Escape"), { act: "close" }],
    [press(" "), { act: "close" }],
    // Holding Space closes once: its repeats are swallowed.
    [press(" ", { repeat: true }), { act: "held" }],
    [press("Escape", { repeat: true }), { act: "held" }],
    [press("ArrowLeft", { shiftKey: true }), { act: "arrow", key: "ArrowLeft", shift: true }],
    [press("ArrowDown"), { act: "arrow", key: "ArrowDown", shift: false }],
    [press("Escape", { ctrlKey: true }), null],
    [press("ArrowRight", { metaKey: true }), null],
    [press(" ", { altKey: true }), null],
    [press("a"), null],
  ])("%o", (e, expected) => {
    expect(viewerKey(e)).toEqual(expected);
  });
});

describe("the stage", () => {
  const photo = { large: "L", thumbnail: "T", tile: "S" };
  it.each([
    ["all load", [], "L", "T"],
    ["the large one fails: the thumbnail, the tile under it", ["L"], "T", "S"],
    ["all fail: the tile", ["L", "T", "S"], "S", "T"],
  ])("%s", (_, failed, shown, under) => {
    expect(stagePictures(photo, new Set(failed))).toEqual({ shown, under });
  });
  it("skips empty addresses and draws nothing under the only picture", () => {
    expect(stagePictures({ large: "", thumbnail: "", tile: "S" }, new Set())).toEqual({ shown: "S", under: null });
  });

  it("draws the sheet with its label, close button and both pictures", () => {
    const p = { id: "day/IMG_1.jpg", large: "L", thumbnail: "T", tile: "S" } as Photo;
    // A closed dialog is drawn without its body opened; the markup still
    // holds the parts.
    const html = renderToStaticMarkup(
      <PhotoViewer
        open
        photo={p}
        label="IMG_1.jpg, 10:00:00"
        closeLabel="Close"
        onArrow={() => {}}
        onClosed={() => {}}
      />,
    );
    expect(html).toContain('class="sheet viewer" aria-labelledby="viewer-title"');
    expect(html).toContain('<h2 id="viewer-title" aria-live="polite">IMG_1.jpg, 10:00:00</h2>');
    expect(html).toContain('class="secondary viewer-close">Close</button>');
    expect(html).toMatch(
      /<img class="viewer-photo viewer-under" src="T" alt="" draggable="false"\/><img class="viewer-photo" src="L"/,
    );
  });
});

describe("a look", () => {
  const picked = { on: "s1", ids: ["a", "b", "c"], anchor: "b" };
  it("at a picked photo keeps the pick and opens there", () => {
    expect(lookAt(picked, "s1", "c", null)).toEqual({ picked, at: "c" });
  });
  it("at a photo not picked, or in another row, picks it alone", () => {
    expect(lookAt(picked, "s1", "z", null)).toEqual({ picked: { on: "s1", ids: ["z"], anchor: "z" }, at: "z" });
    expect(lookAt(picked, "s2", "a", null)).toEqual({ picked: { on: "s2", ids: ["a"], anchor: "a" }, at: "a" });
  });
  it("without a photo opens at the focused picked one, else the anchor; nothing without a pick", () => {
    expect(lookAt(picked, null, null, "a")).toEqual({ picked, at: "a" });
    expect(lookAt(picked, null, null, "z")).toEqual({ picked, at: "b" });
    expect(lookAt(null, null, null, "a")).toBeNull();
  });
  it("asks in order within one load of the page", () => {
    const first = nextAsk();
    const second = nextAsk();
    expect(second.page).toBe(first.page);
    expect(second.seq).toBe(first.seq + 1);
    expect(first.page).toBeGreaterThanOrEqual(0);
    expect(first.page).toBeLessThanOrEqual(0xffffffff);
  });
});
