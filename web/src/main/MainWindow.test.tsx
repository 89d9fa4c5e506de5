// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { MainWindow } from "./MainWindow";
import type { Diagnostics, SessionView } from "../ipc/bindings";
import { answeringBridge, draw } from "../testing/dom";
import { withLinuxWords } from "../testing/platformWords";

withLinuxWords();

const report: Diagnostics = {
  appVersion: "1.0.0",
  coreVersion: "1.0.0",
  updates: { state: "debug-build" },
  apiUrl: "https://api.example.test",
  rosterKey: { state: "preexisting" },
  retention: null,
  deviceKey: { state: "not-yet" },
  colleagues: null,
  scans: [],
  lastScanFault: null,
  pendingUsage: 0,
};
const view = (phase: SessionView["phase"]): SessionView => ({
  phase,
  busy: false,
  standing: { said: "nothing" },
  canSignIn: true,
});

describe("the main window", () => {
  // The window's own voice, not a test's: its screens, its sheets and the
  // parts it hands them all word the noun and the name it was given.
  it.each<[string, SessionView, string[]]>([
    ["signed out", view({ state: "signed-out" }), ["Your Zenfolio login", "then uploads to Zenfolio."]],
    [
      "signed in",
      view({ state: "signed-in", detail: { label: "ann", renewable: true, studios: [1], accessExpiresAtMs: 0 } }),
      ["Signed in to Zenfolio as ann, on this PC."],
    ],
  ])(
    "gives its screens the device noun it opened with and the provider's name it read: %s",
    async (_, session, said) => {
      answeringBridge({
        diagnostics: () => report,
        provider_name: () => "Zenfolio",
        fix_menu_items: () => ({ movePhoto: "Move", addCode: "Add Code" }),
        restore_session: () => session,
        welcome_owed: () => false,
        normalize_login: ({ raw }) => raw,
      });
      const { host } = await draw(<MainWindow device="PC" />, { voice: null });
      for (const s of said) expect(host.textContent).toContain(s);
    },
  );
});
