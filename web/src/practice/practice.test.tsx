// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { practiceWords } from "../welcome/words";
import { forgetPlatformWords } from "../words";
import { PracticeWindow, startPractice } from "./practice";
import { all, click, draw, settle, textOf, type } from "../testing/dom";

afterEach(() => {
  forgetPlatformWords();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const linuxWords = JSON.stringify({
  platform: "linux",
  fileManager: "Files",
  dock: "dock",
  keychain: "keyring",
  keychainCanBeUnlocked: true,
  keychainMayAsk: false,
  appDataFolder: ".local/share",
  pathSeparators: "/",
  appIconCanChange: false,
});

describe("the practice page", () => {
  it("keeps its window drawn in front while it has the focus, and in the background when it loses it", async () => {
    startPractice(linuxWords);
    await draw(<PracticeWindow provider="GotPhoto" deviceNoun="computer" />, { bridged: true, voice: null });
    const focused = vi.spyOn(document, "hasFocus");
    const drawnAs = () => document.documentElement.dataset.window;
    for (const [event, inFront, look] of [
      ["focus", true, "key"],
      ["blur", false, "background"],
      ["focus", true, "key"],
    ] as const) {
      focused.mockReturnValue(inFront);
      window.dispatchEvent(new Event(event));
      await settle();
      expect(drawnAs(), event).toBe(look);
    }
  });

  it("draws its first lesson through its own back end, with no shell and no storage at all", async () => {
    vi.stubGlobal("localStorage", undefined);
    expect(window.localStorage).toBeUndefined();
    // The words the shell hands over in the practice address; outside the
    // shell the page answers its commands itself.
    startPractice(
      JSON.stringify({
        platform: "linux",
        fileManager: "Files",
        dock: "dock",
        keychain: "keyring",
        keychainCanBeUnlocked: true,
        keychainMayAsk: false,
        appDataFolder: ".local/share",
        pathSeparators: "/",
        appIconCanChange: false,
      }),
    );
    const { host } = await draw(<PracticeWindow provider="GotPhoto" deviceNoun="computer" />, {
      bridged: true,
      voice: null,
    });
    const w = practiceWords("GotPhoto", "computer");
    expect(host.textContent).toContain("Practice · Step 1 of 8");
    expect(host.textContent).toContain(w.intro);
    const buttons = all(host, "button").map(textOf);
    expect(buttons).toContain("Continue");
    expect(buttons).toContain("Exit Practice");
    expect(buttons).not.toContain("Start Over");
    // Continue goes on to the next lesson.
    await click(all(host, "button").find((b) => textOf(b) === "Continue")!);
    expect(host.textContent).toContain("Practice · Step 2 of 8");
    // The job page's way back to the jobs list says on the lesson panel that
    // it leads outside practice, until the lesson moves on.
    const outside = () => host.querySelector(".practice-lesson .practice-outside");
    expect(outside()).toBeNull();
    await click(host.querySelector(".practice-job button.back")!);
    expect(textOf(outside())).toBe(w.notInPractice);
  });

  it("picks the photo a nearby tap moved, under a name the search had hidden", async () => {
    startPractice(linuxWords);
    const { host } = await draw(<PracticeWindow provider="GotPhoto" deviceNoun="computer" />, {
      bridged: true,
      voice: null,
    });
    const until = async (found: () => Element | null | undefined) => {
      for (let i = 0; i < 50 && !found(); i++) await settle();
      return found() ?? null;
    };
    await click(all(host, "button").find((b) => textOf(b) === "Continue")!);
    // A name typed for the names lesson is left in the search.
    await type(
      (await until(() => host.querySelector<HTMLInputElement>("#find-a-subject"))) as HTMLInputElement,
      "noah",
    );
    await until(() => (all(host, ".subject[data-subject]").length === 1 ? host : null));
    const odd = () => host.querySelector('.frame[data-photo="IMG_2047.JPG"]');
    await click((await until(odd))!);
    await click((await until(() => host.querySelector("#inspector-tab-photo")))!);
    await click((await until(() => host.querySelector('.nearby-row[data-key="subject:107"]')))!);
    // Picked where it landed (the test DOM lays out no rows to scroll to):
    // the inspector shows it with Remove Name, which the next lesson asks for.
    const remove = () => all(host, ".inspector button").find((b) => textOf(b) === "Remove Name");
    await until(remove);
    expect(await until(remove)).not.toBeNull();
    expect(textOf(host.querySelector("#photo-head"))).toBe("IMG_2047.JPG");
  });
});
