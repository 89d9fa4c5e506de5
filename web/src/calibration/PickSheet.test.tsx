// @vitest-environment happy-dom
import { act, useLayoutEffect } from "react";
import { describe, expect, it } from "vitest";
import type { PhotoRefDto } from "../ipc/bindings";
import { all, answeringBridge, click, draw, settle, textOf } from "../testing/dom";
import { CalibrationSection } from "./CalibrationSection";
import { at, found, pass as passOf, ref, row, view } from "./fixture";
import { PickSheet, type PickSheetProps } from "./PickSheet";
import type { PassKey } from "./view";

const pass = (atMs: string): PassKey => ({
  device: "dev-1",
  atMs: at(atMs),
  body: "R5-0001",
  model: "EOS R5",
  phone: "Sam",
});
const first = pass("2026-05-04T09:00:00");
const second = pass("2026-05-04T11:00:00");
const a = ref("A/IMG_1.JPG", "2026-05-04T09:00:01");
const b = ref("A/IMG_2.JPG", "2026-05-04T09:00:02");
const c = ref("A/IMG_7.JPG", "2026-05-04T11:00:01");

// What each drawing of the sheet shows, read as it is drawn (before any
// effect of the sheet's own has run): the chosen photos and whether Use is on.
type Seen = { chosen: string[]; useOn: boolean };
function Reader({ seen }: { seen: Seen[] }) {
  useLayoutEffect(() => {
    seen.push({
      chosen: all(document, "dialog.picking [role=option][aria-selected=true]").map(
        (o) => o.getAttribute("aria-label") ?? "",
      ),
      useOn: !(document.querySelector("dialog.picking button.primary") as HTMLButtonElement | null)?.disabled,
    });
  });
  return null;
}

const props = (over: Partial<PickSheetProps>): PickSheetProps => ({
  open: true,
  pass: first,
  standing: [a, b],
  candidates: [a, b],
  wholeDay: false,
  hourCycle: "twenty-four-hour",
  onUse: () => {},
  onWholeDay: () => {},
  onCancel: () => {},
  locales: "en-US",
  ...over,
});

describe("the pick sheet opened again", () => {
  it("is drawn from its first frame with the new pass's standing photos chosen and Use off", async () => {
    const seen: Seen[] = [];
    const sheet = (over: Partial<PickSheetProps>) => (
      <>
        <PickSheet {...props(over)} />
        <Reader seen={seen} />
      </>
    );
    const drawn = await draw(sheet({}));
    // The first pass's photos set aside: nothing chosen when it closes.
    for (const cell of all(document, "dialog.picking [role=option]")) await click(cell);
    await drawn.redraw(sheet({ open: false }));
    // Opened at the second pass, whose standing photo is c, with the list
    // the first pass's candidates still in it.
    seen.length = 0;
    await drawn.redraw(sheet({ pass: second, standing: [c], candidates: [a, b] }));
    expect(seen[0]).toEqual({ chosen: ["IMG_7.JPG"], useOn: false });
    await drawn.redraw(sheet({ pass: second, standing: [c], candidates: [c] }));
    expect(seen.at(-1)).toEqual({ chosen: ["IMG_7.JPG"], useOn: false });
  });
});

describe("the pick sheet opened from the section at another pass", () => {
  it("draws no list until that pass's candidates have come, never the last pass's", async () => {
    const s1 = ref("A/IMG_1.JPG", "2026-05-04T09:00:01");
    const x1 = ref("A/IMG_2.JPG", "2026-05-04T09:00:30");
    const s2 = ref("A/IMG_7.JPG", "2026-05-04T11:00:01");
    const calibration = view(
      [
        passOf("dev-1", "Sam", "2026-05-04T09:00:00", [row("R5-0001", "EOS R5", found([s1], -90_000))]),
        passOf("dev-1", "Sam", "2026-05-04T11:00:00", [row("R5-0001", "EOS R5", found([s2], -90_000))]),
      ],
      0,
    );
    let second: (photos: PhotoRefDto[]) => void = () => {};
    answeringBridge({
      calibration_candidates: ({ atMs }) =>
        atMs === at("2026-05-04T09:00:00") ? [s1, x1] : new Promise<PhotoRefDto[]>((r) => (second = r)),
    });
    const section = (
      <CalibrationSection
        job={1}
        sheet={{ photos: { photos: [], heldScreens: [] }, calibration }}
        open
        setOpen={() => {}}
        reread={() => {}}
        askDismiss={() => {}}
        dismissing={new Set()}
      />
    );
    await draw(section, { bridged: true });
    const changes = () => all(document, ".calib-row button").filter((b) => textOf(b) === "Change…");
    await click(changes()[0]);
    expect(all(document, "dialog.picking [role=option]").map((o) => o.getAttribute("aria-label"))).toEqual([
      "IMG_1.JPG",
      "IMG_2.JPG",
    ]);
    await click(all(document, "dialog.picking button.secondary")[0]);
    // Every photo drawn into the sheet while the second pass's candidates
    // are on their way.
    const drawnIn: string[] = [];
    const watch = new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n instanceof HTMLElement)
            for (const o of [n, ...all(n, "[role=option]")])
              if (o.matches("[role=option]")) drawnIn.push(o.getAttribute("aria-label") ?? "");
    });
    watch.observe(document.body, { subtree: true, childList: true });
    await click(changes()[1]);
    watch.disconnect();
    expect(drawnIn).toEqual([]);
    expect(textOf(document.querySelector("dialog.picking .hint[role=status]"))).toBe(
      "Looking for photos near the pass…",
    );
    await act(async () => second([s2]));
    await settle();
    expect(all(document, "dialog.picking [role=option]").map((o) => o.getAttribute("aria-label"))).toEqual([
      "IMG_7.JPG",
    ]);
  });
});
