// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { practiceWords } from "../welcome/words";
import { forgetPlatformWords } from "../words";
import { PracticeWindow, startPractice } from "./practice";
import { act } from "react";
import { all, click, draw, press, settle, textOf, type } from "../testing/dom";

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

  describe("taken up again with Resume", () => {
    const resumed = async (step: string) => {
      localStorage.setItem(
        "app.zev.practice",
        JSON.stringify({ startedAtMs: Date.now() - 30 * 60_000, lesson: { step, wrong: null }, done: {} }),
      );
      startPractice(linuxWords);
      const { host } = await draw(<PracticeWindow provider="GotPhoto" deviceNoun="computer" />, {
        bridged: true,
        voice: null,
      });
      await click(all(host, "button").find((b) => textOf(b) === "Resume")!);
      return host;
    };
    const until = async (found: () => Element | null | undefined) => {
      for (let i = 0; i < 50 && !found(); i++) await settle();
      return found() ?? null;
    };
    const tab = () => document.querySelector("aside.inspector [role=tab][aria-selected=true]")?.id ?? null;
    afterEach(() => localStorage.clear());

    it.each([
      ["match", "inspector-tab-subject", null],
      ["attention", "inspector-tab-subject", null],
      // Nearby taps, which the lesson names, are on the unplaced photo's tab.
      ["move", "inspector-tab-photo", "IMG_2047.JPG"],
      ["keys", "inspector-tab-subject", null],
      ["finish", null, null],
    ])("at %s shows the inspector as the lessons leave it", async (step, shown, photo) => {
      const host = await resumed(step);
      await until(() => host.querySelector(".practice-job .subject[data-subject]"));
      if (photo) await until(() => (textOf(host.querySelector("#photo-head")) === photo ? host : null));
      expect(tab()).toBe(shown);
      expect(textOf(host.querySelector("#photo-head"))).toBe(photo);
    });

    // The details lesson's sentence names two ways; each shows the photo
    // on the inspector's photo tab, even with the inspector put away.
    it.each<[string, (frame: HTMLElement) => Promise<void>]>([
      [
        "a double-click",
        async (frame) => {
          await click(frame);
          await click(frame);
          await act(async () => {
            frame.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, button: 0 }));
          });
        },
      ],
      [
        "Return",
        async (frame) => {
          frame.focus();
          await press("Enter");
        },
      ],
    ])("at the details lesson answers %s on the odd photo", async (_, how) => {
      const host = await resumed("attention");
      const w = practiceWords("GotPhoto", "computer");
      expect(textOf(host.querySelector(".practice-says"))).toBe(w.attention);
      const frame = (await until(() =>
        host.querySelector<HTMLElement>('.practice-job .frame[data-photo="IMG_2047.JPG"]'),
      )) as HTMLElement;
      // The inspector put away (with its key, which the lessons never name):
      // the photo's ways open it again.
      if (tab() !== null) await press("i", { ctrlKey: true }, document.body);
      expect(tab()).toBeNull();
      await how(frame);
      expect(await until(() => (textOf(host.querySelector(".practice-says")) === w.move ? host : null))).not.toBeNull();
      expect(tab()).toBe("inspector-tab-photo");
    });
  });
});
