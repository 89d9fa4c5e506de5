import { afterEach, describe, expect, it } from "vitest";
import { forgetPlatformWords, storePlatformWords, type Platform } from "../words";
import {
  appIconLede,
  appIconRefusals,
  appIconRefusalWords,
  installRefusals,
  keepAwakeNotKept,
  practiceWords,
  sleepWords,
  tipNames,
  tipsWords,
  updateCheckingWords,
  updateOutcomeWords,
  updateRefusalWords,
  updateStepWords,
} from "./words";

const NBSP = "\u00a0";

function onPlatform(platform: Platform) {
  storePlatformWords({
    platform,
    fileManager: platform === "mac" ? "Finder" : "File Explorer",
    dock: platform === "mac" ? "Dock" : "taskbar",
    keychain: "keychain",
    keychainCanBeUnlocked: true,
    keychainMayAsk: false,
    appDataFolder: platform === "mac" ? "Library/Application Support" : "AppData",
    pathSeparators: "/",
    appIconCanChange: platform !== "linux",
  });
}
afterEach(() => forgetPlatformWords());

describe("update sentences", () => {
  it.each([
    ["windows", "Help"],
    ["mac", "Zev"],
  ] as const)("on %s name the %s menu", (platform, menu) => {
    onPlatform(platform);
    expect(updateOutcomeWords({ outcome: "could-not-check" }).text).toBe(
      `Could not check for a newer version of Zev. Try again from the ${menu} menu once you are online.`,
    );
    expect(updateRefusalWords("nothing-to-install").text).toContain(`from the ${menu} menu.`);
    expect(updateCheckingWords({ state: "checks", endpoint: "https://u.example/m" })).toEqual({
      value: "https://u.example/m",
      detail: `checked at launch, and from Check for Updates… in the ${menu} menu`,
    });
  });

  it("word every refusal with its own sentence and mark", () => {
    onPlatform("windows");
    const said = installRefusals.map(updateRefusalWords);
    expect(new Set(said.map((s) => s.text)).size).toBe(installRefusals.length);
    expect(said.map((s) => s.fault)).toEqual([true, false, true, true]);
    expect(updateOutcomeWords({ outcome: "available", version: "2.1.0" })).toEqual({
      text: "Zev 2.1.0 is available. Installing it downloads the new version, then quits and reopens Zev.",
      fault: false,
    });
  });

  it.each([
    [null, "Downloading Zev 2.1.0…"],
    [{ step: "downloading", downloaded: 12_345_678, total: null }, `Downloading Zev 2.1.0… 12.3${NBSP}MB so far`],
    [
      { step: "downloading", downloaded: 5_000_000, total: 40_000_000 },
      `Downloading Zev 2.1.0… 5.0${NBSP}MB of 40.0${NBSP}MB`,
    ],
    [{ step: "installing" }, "Installing Zev 2.1.0… Zev will quit and reopen in a moment."],
  ] as const)("say the download step %j", (step, text) => {
    expect(updateStepWords(step, "2.1.0")).toBe(text);
  });

  it("give every build that is not checked its reason", () => {
    onPlatform("mac");
    for (const state of ["dev-pinned", "debug-build", "no-key"] as const) {
      const row = updateCheckingWords({ state });
      expect(row.value).toBe("not checked");
      expect(row.detail.length).toBeGreaterThan(20);
    }
  });
});

describe("settings sentences", () => {
  it("name the platform's dock and file manager in the icon lede", () => {
    onPlatform("mac");
    expect(appIconLede("Mac")).toBe(
      "The app icon Zev uses in the Dock while it is open. Everywhere else, such as Finder and the app switcher, keeps the default. Kept on this Mac only.",
    );
    onPlatform("windows");
    expect(appIconLede("PC")).toBe(
      "The app icon Zev uses in the taskbar and in its window while it is open. File Explorer, the Start menu and your shortcuts keep the default. Kept on this PC only.",
    );
  });

  it("word every icon refusal as a fault naming the dock", () => {
    onPlatform("mac");
    for (const refusal of appIconRefusals) {
      const said = appIconRefusalWords(refusal);
      expect(said.fault).toBe(true);
      expect(said.text).toContain("Dock");
    }
    expect(appIconRefusalWords("could-not-keep").text).toContain("Library/Application Support");
    expect(keepAwakeNotKept()).toEqual({
      text: "Your choice could not be saved, so this setting was left as it was. Check that Zev can write to its own folder in Library/Application Support and try again.",
      fault: true,
    });
  });

  it.each([
    [true, true, "Uploads continue even if the screen turns off. Closing the lid stops it."],
    [true, false, "Uploads continue even if the screen turns off."],
    [false, true, "Uploads stop if the computer goes to sleep."],
    [false, false, "Uploads stop if the computer goes to sleep."],
  ])("say what sleep does when kept awake %s with a lid %s", (kept, lid, text) => {
    expect(sleepWords(kept, lid, "computer")).toBe(text);
  });
});

describe("tips and practice sentences", () => {
  it("give every tip and the practice offer a sentence of its own", () => {
    const texts = [...tipNames, "practice" as const].map((t) => tipsWords(t, "GotPhoto", 2));
    expect(new Set(texts).size).toBe(tipNames.length + 1);
    for (const text of texts) expect(text).toMatch(/^[A-Z].*\.$/);
    expect(tipsWords("finish", "GotPhoto", 0)).toBe(
      "When every photo has a name, Upload to GotPhoto… puts each one in its person's gallery.",
    );
  });

  it.each([
    [1, "This photo needs"],
    [0, "These photos need"],
    [3, "These photos need"],
  ])("word the attention tip for %i photos", (waiting, start) => {
    expect(tipsWords("attention", "GotPhoto", waiting).startsWith(start)).toBe(true);
  });

  it("put the provider, device and name into the lessons", () => {
    const p = practiceWords("GotPhoto", "Mac");
    expect(p.standing).toContain("or GotPhoto.");
    expect(p.intro).toContain("On this Mac, Zev reads");
    expect(p.step(2, 7)).toBe("Practice · Step 2 of 7");
    expect(p.wrong("Noah Williams")).toBe(
      "That put it under Noah Williams, but it looks like Zara Ahmed's. Move it again, to Zara Ahmed.",
    );
    expect(p.finish).toContain("Press Upload to GotPhoto… at the top");
    expect(p.undo).toContain("choose Remove Name, which puts the photo back under Not matched.");
  });
});
