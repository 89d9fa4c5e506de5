import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { forgetPlatformWords, storePlatformWords } from "../words";
import {
  colleaguesDetail,
  colleaguesWords,
  keyStanding,
  peersHeldReadings,
  peersLastPassReadings,
  peersRefreshedWords,
  pendingUsageWords,
  retentionWords,
  scanCountsReading,
  signsAsReading,
  unopenedReason,
  unopenedWhys,
  updateCheckingWords,
  type Diagnostics,
  type Pass,
  type PeersReadout,
} from "./words";

const nouns = (platform: string) => ({
  platform,
  fileManager: "Files",
  dock: "taskbar",
  keychain: "keyring",
  keychainCanBeUnlocked: false,
  keychainMayAsk: true,
  appDataFolder: ".local/share",
  pathSeparators: "/",
  appIconCanChange: false,
});

beforeEach(() => storePlatformWords(nouns("linux")));
afterEach(() => forgetPlatformWords());

const pass = (p: Partial<Pass>): Pass => ({
  erased: 0,
  held: 0,
  couldNotBeRead: false,
  peersRemoved: 0,
  peersHeld: 0,
  peersCouldNotBeRead: false,
  scansRemoved: 0,
  scansHeld: 0,
  scansCouldNotBeRead: false,
  ...p,
});

describe("the launch's tidy-up", () => {
  it.each([
    [null, "Still running.", true],
    [
      { state: "no-key", detail: { fault: "unentitled" } },
      "No. This computer could not read the key its names are kept under, so nothing was checked.",
      false,
    ],
    [
      { state: "ran", detail: pass({ couldNotBeRead: true, peersCouldNotBeRead: true }) },
      "No. This computer could not read what it is keeping, so nothing was checked.",
      false,
    ],
    [
      { state: "ran", detail: pass({ scansCouldNotBeRead: true }) },
      "No. This computer could not read everything it is keeping, so not all of it was checked.",
      false,
    ],
    [{ state: "ran", detail: pass({}) }, "Yes · 0 jobs' names deleted.", true],
    [
      { state: "ran", detail: pass({ erased: 1, peersRemoved: 1, scansRemoved: 2 }) },
      "Yes · 1 job's names deleted · 1 job's camera logs deleted · 2 jobs' previews deleted.",
      true,
    ],
    [
      { state: "ran", detail: pass({ erased: 1200, held: 1, peersHeld: 3, scansHeld: 1 }) },
      "Yes · 1,200 jobs' names deleted · 1 job still holding its own · 3 jobs' camera logs still here · 1 job's previews still here.",
      false,
    ],
  ] as const)("%j reads %s", (status, text, fine) => {
    expect(retentionWords(status as Parameters<typeof retentionWords>[0], "computer", "en")).toEqual({ text, fine });
  });
});

describe("readings of the machine", () => {
  it("words the colleague directory, the usage counts and the device key", () => {
    expect(colleaguesWords(null)).toBe("None yet. Other people's taps show as someone else");
    expect(colleaguesDetail(null, 0)).toBe("asked for whenever this app is opened");
    expect(colleaguesWords({ people: 1, former: 0, issuedAtMs: 0, expiresAtMs: 0 }, "en")).toBe("1 name");
    expect(colleaguesWords({ people: 1234, former: 2, issuedAtMs: 0, expiresAtMs: 0 }, "en")).toBe(
      "1,234 names, 2 no longer here",
    );
    expect(
      colleaguesDetail({ people: 1, former: 0, issuedAtMs: 0, expiresAtMs: Date.UTC(2026, 0, 31, 12) }, 0, "en-US"),
    ).toMatch(/, good until 1\/31\/26$/);
    expect(pendingUsageWords(0)).toBe("None");
    expect(pendingUsageWords(4294967295, "en")).toBe("4,294,967,295");
    expect(signsAsReading({ state: "not-yet" }, "computer")).toEqual({ label: "Signs as", value: "not set up yet" });
    expect(signsAsReading({ state: "filed", message: "p256.AAA" }, "computer").value).toBe("p256.AAA");
    expect(signsAsReading({ state: "refused", message: { fault: "unsupported" } }, "computer").value).toBe("none");
  });

  it("names the menu that checks for updates by the platform", () => {
    expect(updateCheckingWords({ state: "checks", endpoint: "https://u.zev.app/latest.json" })).toEqual({
      value: "https://u.zev.app/latest.json",
      detail: "checked at launch, and from Check for Updates… in the Help menu",
    });
    storePlatformWords(nouns("mac"));
    expect(updateCheckingWords({ state: "checks", endpoint: "e" }).detail).toBe(
      "checked at launch, and from Check for Updates… in the Zev menu",
    );
    expect(updateCheckingWords({ state: "no-key" })).toEqual({
      value: "not checked",
      detail:
        "this build carries no key to verify a download against, so it was not made by the release script; Check for Updates… is dimmed",
    });
  });

  it("reads a scan's counts with no, none, singular and grouped counts", () => {
    const scan = {
      job: 4242,
      photos: 0,
      unreadable: 0,
      skippedBackups: 1,
      skippedOther: 2,
      unreadableDirs: 0,
      tilesFromFullDecode: 1,
      reviewMs: null,
    };
    expect(scanCountsReading(scan, "en")).toEqual({
      label: "Job 4242",
      value:
        "no photos · none unreadable · 1 _original backup skipped · 2 other files skipped · no folders that could not be listed · 1 tile read from the whole file",
      saidLabel: "Job 4 2 4 2",
    });
    expect(scanCountsReading({ ...scan, photos: 1, unreadable: 3, reviewMs: 90_000 }, "en").value).toMatch(
      /^1 photo · 3 unreadable · .* · looked over for .+ before the first commit$/,
    );
  });

  it("closes with the key standing", () => {
    const report = (rosterKey: Diagnostics["rosterKey"], deviceKey: Diagnostics["deviceKey"]) =>
      ({ rosterKey, deviceKey }) as Diagnostics;
    expect(keyStanding(report({ state: "created" }, { state: "not-yet" }), "computer")).toEqual({
      text: "Roster key: created this launch and filed in the keyring.",
      fault: false,
    });
    expect(keyStanding(report({ state: "preexisting" }, { state: "filed", message: "k" }), "computer")).toEqual({
      text: "Roster key: already in the keyring, left untouched.",
      fault: false,
    });
    const refused = keyStanding(
      report({ state: "refused", message: { fault: "unsupported" } }, { state: "not-yet" }),
      "computer",
    );
    expect(refused.fault).toBe(true);
    expect(refused.text.startsWith("Zev cannot store this job's names. ")).toBe(true);
    const cannot = keyStanding(
      report({ state: "created" }, { state: "refused", message: { fault: "unsupported" } }),
      "computer",
    );
    expect(cannot.fault).toBe(true);
    expect(cannot.text.startsWith("This computer cannot sign in. ")).toBe(true);
  });
});

describe("other cameras", () => {
  const counted = (peers: number, frozen: number): PeersReadout => ({
    held: { state: "counted", detail: { jobs: 0, peers, frozen, stateWasLost: false } },
    lastPass: null,
    unopenable: { state: "no-pass-since-launch" },
  });

  it("reads what is held and what a refresh came to", () => {
    expect(peersHeldReadings({ state: "pending" })).toEqual([
      { label: "Files from other cameras", value: "Still reading." },
    ]);
    expect(peersHeldReadings({ state: "refused" })[0].value).toBe("Could not be asked for");
    expect(peersHeldReadings({ state: "read", readout: counted(0, 0) }).map((r) => r.value)).toEqual([
      "None",
      "None yet",
      "None",
      "Whole",
    ]);
    expect(peersRefreshedWords({ state: "read", readout: counted(0, 0) }, "computer").text).toBe(
      "Read again. No files from other cameras, none stopped.",
    );
    expect(peersRefreshedWords({ state: "read", readout: counted(1500, 2) }, "computer", "en").text).toBe(
      "Read again. 1,500 files from other cameras, 2 stopped.",
    );
    expect(peersRefreshedWords({ state: "refused" }, "computer").text).toBe(
      "This computer could not be asked. Try again.",
    );
  });

  it("reads a machine with no device key as holding none, where it once threw", () => {
    const keyless: PeersReadout = { ...counted(0, 0), held: { state: "this-machine-has-no-key" } };
    expect(peersHeldReadings({ state: "read", readout: keyless })).toEqual([
      { label: "Files from other cameras", value: "None yet" },
    ]);
    expect(peersRefreshedWords({ state: "read", readout: keyless }, "computer").text).toBe(
      "Read again. No files from other cameras, none stopped.",
    );
  });

  it("reads the last pass, or its absence", () => {
    expect(peersLastPassReadings(counted(0, 0), 0, "computer").map((r) => `${r.label}: ${r.value}`)).toEqual([
      "Waiting on a batch: None",
      "Mailbox that would not open: No mailbox opened since Zev started",
      "Resumed: No mailbox opened since Zev started",
      "Page ceiling: No mailbox opened since Zev started",
      "Oldest reading: Not since Zev started",
    ]);
    const now = Date.UTC(2026, 5, 1);
    const readout: PeersReadout = {
      ...counted(3, 0),
      lastPass: {
        stranded: [{ job: 12, batchIndex: 3, deviceId: "d7" }],
        resumedWhole: false,
        endedAtThePageCeiling: true,
        observedAtMs: now,
      },
      unopenable: {
        state: "would-not-open",
        detail: { job: 12, why: { outcome: "not-asked", detail: "the-roster-names-no-studio" }, observedAtMs: now },
      },
    };
    const rows = peersLastPassReadings(readout, now, "computer");
    expect(rows[0]).toMatchObject({ label: "Job 12, waiting for batch 3", value: "d7", saidValue: "d 7" });
    expect(rows[1].value.startsWith("This job's names name no studio to address its mailbox with · job 12 · ")).toBe(
      true,
    );
    expect(rows[1].saidValue).toContain("job 1 2");
    expect(rows.slice(2, 4).map((r) => r.value)).toEqual([
      "Started over, reading everything again",
      "Reached, with a mailbox still answering",
    ]);
  });

  it("has a reason for every word a mailbox would not open with", () => {
    expect(unopenedWhys).toHaveLength(8);
    for (const why of unopenedWhys) {
      const [outcome, detail] = why.split(":");
      expect(unopenedReason({ outcome, detail } as Parameters<typeof unopenedReason>[0], "computer")).not.toContain(
        detail,
      );
    }
    expect(unopenedReason({ outcome: "not-opened", detail: "could-not-be-stored" }, "computer")).toBe(
      "This computer could not store what it fetched",
    );
  });
});
