// @vitest-environment happy-dom
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { RenewingDoor, type SessionView } from "./signin/Door";
import { SettingsWindow } from "./settings/SettingsWindow";
import type { SettingsCommands } from "./settings/model";
import { draw } from "./testing/dom";
import { withLinuxWords } from "./testing/platformWords";
import { voiced } from "./testing/voice";
import { voiceMissing } from "./voice";

withLinuxWords();

describe("a window's voice", () => {
  it("words a part with the window's device noun, and refuses a part drawn outside any window plainly", () => {
    expect(renderToStaticMarkup(voiced(<RenewingDoor label="ann" />, { device: "Mac" }))).toContain(
      "Renewing this Mac&#x27;s access as ann.",
    );
    expect(() => renderToStaticMarkup(<RenewingDoor label="ann" />)).toThrow(voiceMissing);
  });

  it("is given by the settings window from the noun it opened with and the provider's name it read", async () => {
    const signedIn: SessionView = {
      phase: { state: "signed-in", detail: { label: "ann", renewable: true, studios: [1], accessExpiresAtMs: 0 } },
      busy: false,
      standing: { said: "nothing" },
      canSignIn: true,
    };
    const refused = () => Promise.reject("not asked here");
    const commands: SettingsCommands = {
      providerName: async () => "Zenfolio",
      restoreSession: async () => signedIn,
      signOut: refused,
      keepAwake: async () => true,
      hasLid: async () => true,
      chooseKeepAwake: refused,
      appIcons: refused,
      appIcon: refused,
      chooseAppIcon: refused,
    };
    const { host } = await draw(<SettingsWindow device="PC" commands={commands} />, { voice: null });
    expect(host.textContent).toContain("Signed in to Zenfolio as ann, on this PC.");
    expect(host.textContent).toContain("Sign out of Zenfolio");
    expect(host.textContent).toContain("Keep this PC awake while uploading");
  });
});
