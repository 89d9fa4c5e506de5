import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  accountsWords,
  forgetPlatformWords,
  jobsWords,
  keychainWords,
  providerWords,
  sessionStanding,
  signInWords,
  storePlatformWords,
  uploadLeftActs,
  uploadLeftQuestion,
  uploadLeftWords,
  type KeychainRefusal,
  type ProviderRefusal,
  type SignInFault,
} from "../words";
import { menuEntries, popUpAt, shiftIntoView, warnedRetry, leftReaders, type MenuRow } from "../elements/sheets";
import { localDate } from "../dates";
import type { Finished } from "../ipc/bindings";
import { rowOf, spokenFor, toggledTab } from "../main/MainWindow";

const nouns = (keychainCanBeUnlocked: boolean) => ({
  platform: "linux",
  fileManager: "Files",
  dock: "taskbar",
  keychain: "keyring",
  keychainCanBeUnlocked,
  keychainMayAsk: true,
  appDataFolder: ".local/share",
  pathSeparators: "/",
  appIconCanChange: false,
});

beforeEach(() => storePlatformWords(nouns(true)));
afterEach(() => forgetPlatformWords());

describe("keychain sentences", () => {
  it.each<[KeychainRefusal, string]>([
    [
      { fault: "refused", detail: { status: -25293 } },
      "The keyring would not answer (error -25293). Signing in to this computer again, or unlocking its keyring, is usually what clears it.",
    ],
    [
      { fault: "wrong-size", detail: { filed: 16, expected: 32 } },
      "Something else has written over what Zev keeps here: 16 bytes where 32 were expected. Zev has left it alone, since replacing it would make everything already stored under it unreadable.",
    ],
    [{ fault: "unreadable", detail: { status: 4 } }, "Something is stored here and Zev cannot read it back (error 4)."],
    [{ fault: "no-entropy" }, "This computer would not supply the randomness a new key is made from."],
    [{ fault: "not-a-key" }, "What is stored here is not a key this computer can sign with."],
    [{ fault: "did-not-finish" }, "The keyring did not answer, so whether that took effect is not known."],
    [{ fault: "unentitled" }, "This copy of Zev cannot use the keyring. Install Zev again from zev.app."],
    [
      { fault: "not-moved", detail: { status: -34018 } },
      "Zev could not finish moving what it keeps in the keyring (error -34018). Nothing was lost. Quit Zev and open it again.",
    ],
    [
      { fault: "not-moved", detail: { status: null } },
      "Zev could not finish moving what it keeps in the keyring. Nothing was lost. Quit Zev and open it again.",
    ],
    [
      { fault: "unsupported" },
      "No keyring is running and unlocked on this computer, so Zev has nowhere to keep its keys. Sign in to your desktop with its keyring unlocked (GNOME Keyring or KWallet), then open Zev again.",
    ],
  ])("%j", (refusal, sentence) => {
    expect(keychainWords(refusal, "computer")).toBe(sentence);
  });

  it("keeps the designed sentence for a missing keychain away from Linux", () => {
    storePlatformWords({ ...nouns(true), platform: "mac", keychain: "keychain" });
    expect(keychainWords({ fault: "unsupported" }, "Mac")).toBe(
      "Zev stores its keys on macOS and Windows only in this version.",
    );
  });

  it("has no unlocking clause where the keychain cannot be unlocked", () => {
    storePlatformWords(nouns(false));
    expect(keychainWords({ fault: "refused", detail: { status: 7 } }, "PC")).toBe(
      "The keyring would not answer (error 7). Signing in to this PC again is usually what clears it.",
    );
  });
});

describe("platform refusals", () => {
  it.each<[ProviderRefusal["code"], string]>([
    ["credentials-refused", "That username or password was not accepted."],
    ["client-refused", "GotPhoto is not accepting sign-ins from Zev right now. Try again later."],
    ["provider-unavailable", "GotPhoto is not accepting sign-ins from Zev right now. Try again later."],
    ["provider-untrusted", "GotPhoto is not accepting sign-ins from Zev right now. Try again later."],
    ["never-sent", "Could not reach GotPhoto. Check the connection and try again."],
    ["no-reply", "Could not reach GotPhoto. Check the connection and try again."],
    ["unreadable", "This app is too old to connect. Update it and try again."],
    ["unrecognized", "This app is too old to connect. Update it and try again."],
    ["studios-not-read", "GotPhoto is having some issues. Try again later."],
  ])("%s", (code, sentence) => {
    expect(providerWords({ code }, "GotPhoto")).toBe(sentence);
  });
});

describe("sign-in faults", () => {
  const keychain: KeychainRefusal = { fault: "did-not-finish" };
  const tail = "The keyring did not answer, so whether that took effect is not known.";
  it.each<[SignInFault, string, boolean]>([
    [
      { fault: "refused", detail: { code: "never-sent" } },
      "Could not reach GotPhoto. Check the connection and try again.",
      true,
    ],
    [
      { fault: "refused", detail: { code: "no-reply" } },
      "Could not reach GotPhoto. Check the connection and try again.",
      true,
    ],
    [
      { fault: "no-studio" },
      "That login works, but it does not reach a studio yet. Ask whoever administers the account.",
      true,
    ],
    [
      { fault: "assistant" },
      "You are an Assistant in this studio, and Assistants use Zev on a phone or tablet. Ask the studio owner if you need to work on this computer.",
      true,
    ],
    [
      { fault: "could-not-prepare", detail: keychain },
      `This computer could not prepare the request, so nothing was sent. ${tail}`,
      true,
    ],
    [
      { fault: "accounts", detail: { fault: "refused", detail: keychain } },
      `This computer could not read the logins it keeps. ${tail}`,
      true,
    ],
    [
      { fault: "accounts", detail: { fault: "damaged" } },
      "Something is stored where this computer keeps its logins and Zev cannot read it. Signing in would write over it, so nothing was changed.",
      true,
    ],
    [
      { fault: "not-kept", detail: keychain },
      `That login was accepted and this computer could not store it, so it is not signed in. ${tail}`,
      true,
    ],
    [
      { fault: "renewing-elsewhere" },
      "Zev is open twice on this computer, and the other one is renewing this sign-in. Close one of them, then try again.",
      false,
    ],
    [
      { fault: "not-released", detail: keychain },
      `This computer would not let go of that login, so it is still signed in here. ${tail}`,
      true,
    ],
    [{ fault: "no-login" }, "Type the GotPhoto login you use on the web.", true],
  ])("%j", (fault, text, isFault) => {
    expect(signInWords(fault, "computer", "GotPhoto")).toEqual({ text, fault: isFault });
  });

  it("accounts words stand alone too", () => {
    expect(accountsWords({ fault: "damaged" }, "PC")).toContain("where this PC keeps its logins");
  });
});

describe("session standing", () => {
  it("says nothing, a notice for an ended session, and the fault's words for a failure", () => {
    expect(sessionStanding({ said: "nothing" }, "computer", "GotPhoto")).toBeNull();
    expect(sessionStanding({ said: "ended" }, "computer", "GotPhoto")).toEqual({
      text: "Your GotPhoto sign-in has run out. Sign in to keep working.",
      fault: false,
    });
    expect(
      sessionStanding(
        { said: "failed", detail: { fault: "refused", detail: { code: "credentials-refused" } } },
        "computer",
        "GotPhoto",
      ),
    ).toEqual({ text: "That username or password was not accepted.", fault: true });
  });
});

describe("jobs refusals", () => {
  it.each([
    ["could-not-reach", "Zev could not reach GotPhoto just now, so this list may be out of date."],
    [
      "would-not-accept-the-login",
      "GotPhoto would not accept this login, so this list may be out of date. Sign out and in again under Account.",
    ],
    [
      "nothing-here-mends-it",
      "GotPhoto answered this computer in a way Zev cannot use, so this list may be out of date. Diagnostics has the info to send to the support team.",
    ],
  ])("%s", (refusal, text) => {
    expect(jobsWords(refusal, "computer", "GotPhoto")).toEqual({ text, fault: true });
  });
});

describe("the upload-left question", () => {
  it.each([
    [
      { toFix: 2, failed: 1 },
      { door: "change-folder" } as const,
      "2 photos still need fixing in GotPhoto and 1 did not upload. After this, Zev cannot show you which ones.",
    ],
    [
      { toFix: 1, failed: 0 },
      { door: "finish", control: "done" } as const,
      "1 photo still needs fixing in GotPhoto. After this, Zev stops showing you which one.",
    ],
    [
      { toFix: 0, failed: 3 },
      { door: "cancel-scan" } as const,
      "3 photos did not upload. After this, Zev cannot show you which ones.",
    ],
  ])("%j at %j", (left, door, text) => {
    expect(uploadLeftWords(left, "GotPhoto", door)).toBe(text);
  });

  it("names its question and answers by the door", () => {
    expect(uploadLeftQuestion({ door: "finish", control: "remove-from-device" })).toBe(
      "Stop showing the photos to fix?",
    );
    expect(uploadLeftQuestion({ door: "cancel-scan" })).toBe("Lose the list of photos to fix?");
    expect(uploadLeftActs({ door: "finish", control: "remove-from-device" })).toEqual({
      answer: "Discard",
      cancel: "Cancel",
    });
    expect(uploadLeftActs({ door: "finish", control: "done" }).answer).toBe("Done");
    expect(uploadLeftActs({ door: "change-folder" })).toEqual({ answer: "Change Folder", cancel: "Cancel" });
    expect(uploadLeftActs({ door: "cancel-scan" })).toEqual({ answer: "Cancel Scan", cancel: "Keep Scanning" });
  });

  it("retries with the left record after a yes, and stops after a no", async () => {
    const left = { toFix: 1, failed: 0 };
    const calls: unknown[] = [];
    const finish = async (warned: unknown): Promise<Finished> => {
      calls.push(warned);
      return warned ? { outcome: "removed" } : { outcome: "the-upload-left-work", detail: left };
    };
    expect(await warnedRetry(finish, leftReaders.finishJob, async () => true)).toEqual({ outcome: "removed" });
    expect(calls).toEqual([null, left]);
    calls.length = 0;
    expect(await warnedRetry(finish, leftReaders.finishJob, async () => false)).toBeNull();
    expect(calls).toEqual([null]);
  });

  it("reads the left record where each command puts it", () => {
    const left = { toFix: 0, failed: 2 };
    expect(leftReaders.cancelScan({ outcome: "the-upload-left-work", left })).toEqual(left);
    expect(
      leftReaders.bindFolder({
        outcome: "refused",
        detail: { refusal: "the-upload-left-work", detail: { left, folder: "/f" } },
      }),
    ).toEqual(left);
    expect(leftReaders.bindFolder({ outcome: "refused", detail: { refusal: "a-scan-is-running" } })).toBeNull();
  });
});

describe("pop-up menus", () => {
  it("names items by the path of their indexes and sends nulls for what is absent", () => {
    const rows: MenuRow[] = [
      { kind: "header", title: "Sort" },
      { kind: "separator" },
      {
        kind: "submenu",
        title: "More",
        rows: [
          { kind: "item", title: "A", choose: () => {} },
          { kind: "item", title: "B", choose: () => {}, enabled: false, checked: true, subtitle: "why" },
        ],
      },
    ];
    expect(menuEntries(rows)).toEqual([
      { kind: "header", title: "Sort" },
      { kind: "separator" },
      {
        kind: "submenu",
        title: "More",
        entries: [
          { kind: "item", id: "2.0", title: "A", enabled: true },
          { kind: "item", id: "2.1", title: "B", enabled: false, checked: true, subtitle: "why" },
        ],
      },
    ]);
  });

  it("runs the chosen row's action, and nothing when dismissed or failed", async () => {
    const ran: string[] = [];
    const rows: MenuRow[] = [
      { kind: "item", title: "A", choose: () => ran.push("a") },
      { kind: "item", title: "B", choose: () => ran.push("b") },
    ];
    await popUpAt(rows, 1, 2, async () => "1");
    await popUpAt(rows, 1, 2, async () => null);
    await popUpAt(rows, 1, 2, async () => {
      throw new Error("no");
    });
    expect(ran).toEqual(["b"]);
  });
});

describe("notice dock and spoken messages", () => {
  it.each([
    [{ top: 10, bottom: 20 }, { top: 0, bottom: 100 }, 0],
    [{ top: 90, bottom: 130 }, { top: 0, bottom: 100 }, 30],
    [{ top: 50, bottom: 250 }, { top: 0, bottom: 100 }, 50],
    [{ top: -20, bottom: 10 }, { top: 0, bottom: 100 }, -20],
  ])("line %j in dock %j shifts %d", (line, dock, shift) => {
    expect(shiftIntoView(line, dock)).toBe(shift);
  });

  it("keeps a message current for 65 ms a character, at least a second", () => {
    expect(spokenFor("x".repeat(100))).toBe(6500);
    expect(spokenFor("x".repeat(10))).toBe(1000);
  });
});

describe("the main window's small rules", () => {
  it("writes the local date with a four-digit year", () => {
    expect(localDate(new Date(2026, 0, 5))).toBe("2026-01-05");
    expect(localDate(new Date(987, 11, 31))).toBe("0987-12-31");
  });

  it("toggles the inspector back to the tab it was last open on", () => {
    expect(toggledTab("photo", "photo")).toBeNull();
    expect(toggledTab(null, "photo")).toBe("photo");
    expect(toggledTab(null, null)).toBe("job");
  });

  it("finds a job's row by id in a jobs reply, and nothing otherwise", () => {
    const view = {
      rows: [
        { id: 3, lead: "Oak" },
        { id: 7, lead: "Elm" },
      ],
      query: "",
    };
    expect(rowOf(view, 7)).toEqual({ id: 7, lead: "Elm" });
    expect(rowOf(view, 9)).toBeNull();
    expect(rowOf(null, 7)).toBeNull();
  });
});
