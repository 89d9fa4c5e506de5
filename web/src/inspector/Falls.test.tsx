import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { FallsRuler, rulerGeometry, tapLabel } from "./Falls";
import type { Falls } from "../ops/entries";

const named = (...keys: string[]) => ({
  names: "named" as const,
  subjects: keys.map((key, i) => ({ ref: "issued" as const, id: i + 1, key })),
});
const falls = (after: Falls["after"], more: Partial<Falls> = {}): Falls => ({
  before: { edge: "session", atMs: 40_000 },
  tap: { atMs: 100_000, names: named("a") },
  after,
  bandMs: 2_000,
  resumes: [],
  ...more,
});
const names = new Map([
  ["a", "Noah"],
  ["b", "Mia"],
]);
const round = (r: Record<string, unknown>) =>
  JSON.parse(JSON.stringify(r, (_k, v) => (typeof v === "number" ? Math.round(v * 10) / 10 : v)));

describe("rulerGeometry and FallsRuler", () => {
  it.each([
    // 20 s window: before mark -10 s, 1.2 s margins, photo +5 s; ruler spans -11.2..21.2 s.
    [
      "next tap at +20 s",
      falls({ edge: "tap", atMs: 120_000, names: named("b") }),
      105_000,
      { before: 3.7, tap: 34.6, after: 96.3, dot: 50, band: 6.2, runEnd: 96.3 },
    ],
    // Open-ended: window 5 + 10 = 15 s, ruler -8.4..15.9 s, line stops at the photo.
    [
      "open-ended session",
      falls({ edge: "session", atMs: null }),
      105_000,
      { before: 3.7, tap: 34.6, after: 96.3, dot: 55.1, band: 8.2, runEnd: 55.1 },
    ],
    // Photo clamped to 1.5x the 10 s window (15 s), ruler end 15.6 s.
    [
      "clamps a photo well beyond the window",
      falls({ edge: "session", atMs: 110_000 }),
      400_000,
      { before: 2.8, tap: 26.4, after: 73.6, dot: 97.2, band: 9.4, runEnd: 73.6 },
    ],
  ])("%s", (_what, f, corrected, expected) => {
    const { resumes: _r, ...g } = rulerGeometry(f, corrected);
    expect(round(g)).toEqual(expected);
  });
  it("tapLabel: known names, unknown subjects, undone taps", () => {
    expect(tapLabel(named("a", "b", "z"), names).drawn).toBe("Noah, Mia, and 1 more");
    expect(tapLabel(named("z"), names)).toEqual({ drawn: "Not on this list", spoken: "somebody not on this list" });
    expect(tapLabel({ names: "undone" }, names)).toEqual({ drawn: "Undone", spoken: "an undone tap" });
  });
  it("aria label covers distance, marks and an app restart", () => {
    const html = renderToStaticMarkup(
      <FallsRuler
        falls={falls({ edge: "session", atMs: null }, { resumes: [103_000] })}
        corrected={105_000}
        attention={false}
        names={names}
        time={(ms) => `${ms / 1000}s`}
      />,
    );
    const spoken = /aria-label="([^"]*)"/
      .exec(html)?.[1]
      .replace(/&#x27;/g, "'")
      .replace(/&nbsp;|\u00a0/g, " ");
    expect(spoken).toBe(
      "Taken 5 s after Noah's tap. Recording started at 40s, then Noah at 100s, then no later tap. Zev restarted on the phone at 103s, so a tap may be missing.",
    );
    expect(html).not.toContain("mark after");
    expect(html).toContain('class="mark resume"');
  });
});
