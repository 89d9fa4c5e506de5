import { describe, expect, it } from "vitest";
import {
  installedOffer,
  toldOffer,
  updateOutcomeWords,
  updateRefusalWords,
  updateStepWords,
  type InstallRefusal,
  type Offer,
} from "./update";
import { ReadOrder } from "./uploads";
import { storePlatformWords } from "../words";
import { wordsOf } from "../testing/cases";

storePlatformWords({
  platform: "linux",
  fileManager: "Files",
  dock: "taskbar",
  keychain: "keyring",
  keychainCanBeUnlocked: false,
  keychainMayAsk: false,
  appDataFolder: ".local/share",
  pathSeparators: "/",
  appIconCanChange: false,
});

describe("update sentences", () => {
  it("words each outcome, naming the menu that checks", () => {
    expect(updateOutcomeWords({ outcome: "available", version: "2.1.0" })).toEqual({
      text: "Zev 2.1.0 is available. Installing it downloads the new version, then quits and reopens Zev.",
      fault: false,
    });
    expect(updateOutcomeWords({ outcome: "up-to-date" })).toEqual({ text: "Zev is up to date.", fault: false });
    expect(updateOutcomeWords({ outcome: "could-not-check" }).text).toBe(
      "Could not check for a newer version of Zev. Try again from the Help menu once you are online.",
    );
  });

  it("has a sentence and mark for every refusal the back end writes", () => {
    const words = wordsOf<InstallRefusal>({
      "nothing-to-install": true,
      "a-scan-is-running": true,
      "could-not-download": true,
      "could-not-install": true,
    });
    const marks = Object.fromEntries(words.map((w) => [w, updateRefusalWords(w as InstallRefusal).fault]));
    expect(marks).toEqual({
      "nothing-to-install": true,
      "a-scan-is-running": false,
      "could-not-download": true,
      "could-not-install": true,
    });
    expect(updateRefusalWords("nothing-to-install").text).toBe(
      "There is nothing to install. Check for a newer version again from the Help menu.",
    );
  });

  it.each([
    [null, "Downloading Zev 2.1.0…"],
    [{ step: "downloading", downloaded: 1_500_000, total: null }, "Downloading Zev 2.1.0… 1.5\u00a0MB so far"],
    [
      { step: "downloading", downloaded: 1_500_000, total: 12_000_000 },
      "Downloading Zev 2.1.0… 1.5\u00a0MB of 12.0\u00a0MB",
    ],
    [{ step: "installing" }, "Installing Zev 2.1.0… Zev will quit and reopen in a moment."],
  ] as const)("step %j", (step, words) => expect(updateStepWords(step, "2.1.0")).toBe(words));
});

describe("the offer", () => {
  const installing: Offer = { state: "installing", version: "2.1.0", step: null };
  it("keeps a running install over a later check", () => {
    expect(toldOffer(installing, { outcome: "up-to-date" })).toBe(installing);
    expect(toldOffer(null, { outcome: "up-to-date" })).toEqual({ state: "told", outcome: { outcome: "up-to-date" } });
  });
  it("lands an install's answer only on that version's install", () => {
    const refused = { outcome: "refused", detail: { refusal: "a-scan-is-running" } } as const;
    expect(installedOffer(installing, "2.1.0", refused)).toEqual({
      state: "refused",
      version: "2.1.0",
      refusal: "a-scan-is-running",
    });
    expect(installedOffer(installing, "2.1.0", "failed")).toEqual({
      state: "told",
      outcome: { outcome: "available", version: "2.1.0" },
    });
    expect(installedOffer(installing, "2.2.0", refused)).toBe(installing);
    expect(installedOffer(null, "2.1.0", "failed")).toBeNull();
  });
});

describe("uploads readings", () => {
  it("drop a reply older than the last one landed", () => {
    const order = new ReadOrder();
    const first = order.ask();
    const second = order.ask();
    expect(order.lands(second)).toBe(true);
    expect(order.lands(first)).toBe(false);
    expect(order.lands(order.ask())).toBe(true);
  });
});
