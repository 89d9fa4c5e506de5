import { describe, expect, it } from "vitest";
import { placeTypedTime, sentTime, shotTimeText, typedOffsetMs } from "./typed";

const at = (iso: string) => Date.parse(`${iso}Z`);

describe("a typed time", () => {
  // Forms the back end answers "not-a-time" for: the page offers none of them.
  it.each([
    [""],
    ["9:05"],
    ["9:05:00"],
    ["09:5"],
    ["0905"],
    ["09.05"],
    ["09:05:0"],
    ["09:05:00.5"],
    ["09:05:00:00"],
    [" 09:05"],
    ["09:05 "],
    ["24:00"],
    ["23:60"],
    ["23:59:60"],
    ["9a:05"],
    ["\uff10\uff19:05"],
    ["-1:05"],
  ])("%j cannot be placed", (text) => {
    expect(placeTypedTime(text, at("2026-05-04T09:00:00"))).toBeNull();
    expect(typedOffsetMs(text, at("2026-05-04T09:00:00"))).toBeNull();
  });

  it.each([
    ["14:05", "2026-05-04T14:04:58.500", "2026-05-04T14:05:00", 1500],
    ["14:05:03", "2026-05-04T14:05:04.549", "2026-05-04T14:05:03", -1549],
    // Across midnight both ways: the nearer day is taken.
    ["00:10", "2026-05-04T23:50:00", "2026-05-05T00:10:00", 20 * 60_000],
    ["23:50", "2026-05-05T00:10:00", "2026-05-04T23:50:00", -20 * 60_000],
    // Exactly twelve hours either way stays on the shot's day.
    ["21:00", "2026-05-04T09:00:00", "2026-05-04T21:00:00", 12 * 3_600_000],
    ["00:00:00", "2026-05-04T12:00:00", "2026-05-04T00:00:00", -12 * 3_600_000],
  ])("%s against a shot at %s is placed at %s", (text, shot, placed, offset) => {
    expect(placeTypedTime(text, at(shot))).toBe(at(placed));
    expect(typedOffsetMs(text, at(shot))).toBe(offset);
  });

  it("is sent with seconds, and starts from the camera's own time", () => {
    expect(sentTime("14:05")).toBe("14:05:00");
    expect(sentTime("14:05:09")).toBe("14:05:09");
    expect(shotTimeText(at("2026-05-04T07:03:09.900"))).toBe("07:03:09");
    expect(shotTimeText(at("1969-12-31T23:59:59.500"))).toBe("23:59:59");
  });
});
