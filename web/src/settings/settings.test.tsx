import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { forgetPlatformWords, storePlatformWords } from "../words";
import {
  SettingsModel,
  type AppIconChoice,
  type AppIconChosen,
  type KeepAwakeChosen,
  type SettingsCommands,
} from "./model";
import type { SessionView } from "../signin/Door";
import { SettingsPane } from "./SettingsWindow";
import { iconSvg } from "./icons";
import { voiced } from "../testing/voice";

const settle = () => new Promise((r) => setTimeout(r, 0));

const signedIn: SessionView = {
  phase: { state: "signed-in", detail: { label: "ann", renewable: true, studios: [1], accessExpiresAtMs: 0 } },
  busy: false,
  standing: { said: "nothing" },
  canSignIn: true,
};
const signedOut: SessionView = {
  phase: { state: "signed-out" },
  busy: false,
  standing: { said: "nothing" },
  canSignIn: true,
};

// A back end kept in memory, counting every call by name.
function backEnd() {
  const calls: string[] = [];
  const held = {
    keep: true,
    lid: true as boolean | "fails",
    session: signedIn,
    icon: "warm-reveal" as AppIconChoice,
    keepReply: null as KeepAwakeChosen | null,
    iconReply: null as AppIconChosen | null,
    chooseHangs: false,
  };
  const log = <T,>(name: string, answer: () => T | Promise<T>) => {
    calls.push(name);
    return Promise.resolve().then(answer);
  };
  let release: () => void = () => {};
  const commands: SettingsCommands = {
    providerName: () => log("provider_name", () => "GotPhoto"),
    restoreSession: () => log("restore_session", () => held.session),
    signOut: () =>
      log("sign_out", () => {
        held.session = signedOut;
        return signedOut;
      }),
    keepAwake: () => log("keep_awake", () => held.keep),
    hasLid: () =>
      log("has_lid", () => {
        if (held.lid === "fails") throw "no such command";
        return held.lid;
      }),
    chooseKeepAwake: (keep) =>
      log("choose_keep_awake", () => {
        if (held.keepReply) return held.keepReply;
        held.keep = keep;
        return { outcome: "kept", detail: keep };
      }),
    appIcons: () =>
      log("app_icons", () => [
        { choice: "warm-reveal", name: "Warm Reveal" },
        { choice: "inside-out", name: "Inside Out" },
      ]),
    appIcon: () => log("app_icon", () => held.icon),
    chooseAppIcon: (choice) =>
      log("choose_app_icon", () =>
        held.chooseHangs
          ? new Promise<AppIconChosen>((r) => (release = () => r({ outcome: "applied", detail: choice })))
          : (held.iconReply ?? { outcome: "applied", detail: choice }),
      ),
  };
  return { calls, held, commands, release: () => release() };
}

function words(appIconCanChange: boolean) {
  storePlatformWords({
    platform: appIconCanChange ? "mac" : "linux",
    fileManager: "Finder",
    dock: "Dock",
    keychain: "keychain",
    keychainCanBeUnlocked: true,
    keychainMayAsk: false,
    appDataFolder: "Library/Application Support",
    pathSeparators: "/",
    appIconCanChange,
  });
}
beforeEach(() => words(false));
afterEach(() => forgetPlatformWords());

async function started(icons = false) {
  const b = backEnd();
  const model = new SettingsModel(b.commands, "computer", icons);
  model.start();
  await settle();
  return { ...b, model };
}

const pane = (model: SettingsModel, icons = false) =>
  renderToStaticMarkup(voiced(<SettingsPane state={model.state} model={model} icons={icons} />));

describe("the settings window", () => {
  it("starts on 'Starting up…' and draws the account and the keep-awake choice once read", async () => {
    const b = backEnd();
    const model = new SettingsModel(b.commands, "computer", false);
    expect(pane(model).match(/Starting up…/g)).toHaveLength(2);
    model.start();
    await settle();
    const html = pane(model);
    expect(html).toContain("Signed in to GotPhoto as ann, on this computer.");
    expect(html).toContain('<input type="checkbox" aria-describedby="keep-awake-sleep" checked=""/>');
    expect(html).toContain("Keep this computer awake while uploading");
    expect(html).toContain("Uploads continue even if the screen turns off. Closing the lid stops it.");
  });

  it("on Linux draws no app icon section and calls no icon command", async () => {
    const { calls, model } = await started(false);
    model.focused();
    await settle();
    expect(calls.filter((c) => c.includes("icon"))).toEqual([]);
    expect(pane(model)).not.toContain("app-icon-heading");
  });

  it("takes a failed has_lid as no lid", async () => {
    const b = backEnd();
    b.held.lid = "fails";
    const model = new SettingsModel(b.commands, "computer", false);
    model.start();
    await settle();
    expect(model.state.hasLid).toBe(false);
    expect(pane(model)).toContain('id="keep-awake-sleep">Uploads continue even if the screen turns off.</p>');
  });

  it("saves the keep-awake choice, reads it back, and ignores a second press while saving", async () => {
    const { calls, model, held } = await started();
    model.chooseKeepAwake(false);
    model.chooseKeepAwake(true);
    expect(model.state.keepAwakeSaving).toBe(true);
    await settle();
    expect(calls.filter((c) => c === "choose_keep_awake")).toHaveLength(1);
    expect(held.keep).toBe(false);
    expect(model.state).toMatchObject({ keepAwake: false, keepAwakeSaving: false, keepAwakeMessage: null });
    expect(pane(model)).toContain("Uploads stop if the computer goes to sleep.");
  });

  it("shows and says the unsaved choice, leaving the value read back", async () => {
    const { model, held } = await started();
    held.keepReply = { outcome: "could-not-keep" };
    model.chooseKeepAwake(false);
    await settle();
    expect(model.state.keepAwake).toBe(true);
    expect(model.state.keepAwakeMessage?.fault).toBe(true);
    expect(model.state.spoken?.text).toMatch(/^Your choice could not be saved, so this setting was left as it was\./);
    const html = pane(model);
    expect(html).toContain('class="message fault"');
    expect(html).toContain('<div class="live" role="alert" aria-live="assertive"><span>Your choice');
    model.dismissKeepAwakeMessage();
    expect(pane(model)).not.toContain('class="message fault"');
  });

  it("on focus reads the session and the choice made elsewhere", async () => {
    const { model, held } = await started();
    held.session = signedOut;
    held.keep = false;
    model.focused();
    await settle();
    const html = pane(model);
    expect(html).toContain(
      "Nobody is signed in to GotPhoto on this computer. Zev&#x27;s main window is where you sign in.",
    );
    expect(html).toContain('<input type="checkbox" aria-describedby="keep-awake-sleep"/>');
  });

  it("says an unchanged standing once, and again after signing out here", async () => {
    const { model, held } = await started();
    const ended: SessionView = { ...signedOut, standing: { said: "ended" } };
    held.session = ended;
    model.focused();
    await settle();
    const first = model.state.spoken;
    expect(first?.text).toBe("Your GotPhoto sign-in has run out. Sign in to keep working.");
    model.focused();
    await settle();
    expect(model.state.spoken).toBe(first);
    model.signOut();
    expect(model.state.signingOut).toBe(true);
    await settle();
    expect(model.state.signingOut).toBe(false);
    expect(model.state.view?.phase.state).toBe("signed-out");
  });

  it("draws the renewing sentence", async () => {
    const { model, held } = await started();
    held.session = {
      phase: { state: "renewing", detail: { label: "ann" } },
      busy: true,
      standing: { said: "nothing" },
      canSignIn: true,
    };
    model.focused();
    await settle();
    expect(pane(model)).toContain("Signing back in as ann. Your password is not needed.");
  });
});

describe("the app icon chooser", () => {
  beforeEach(() => words(true));

  it("draws the rows with the current one checked, under the lede", async () => {
    const { model } = await started(true);
    const html = pane(model, true);
    expect(html).toContain('<h1 id="app-icon-heading">App icon</h1>');
    expect(html).toContain("The app icon Zev uses in the Dock while it is open.");
    expect(html).toContain('<input type="radio" name="app-icon" checked="" value="warm-reveal"/>');
    expect(html).toContain('<input type="radio" name="app-icon" value="inside-out"/>');
    expect(html).toContain('width="96" height="96" alt=""');
  });

  it("calls nothing for the current icon or while a choice is saved", async () => {
    const { calls, model, held, release } = await started(true);
    model.chooseIcon("warm-reveal");
    expect(calls).not.toContain("choose_app_icon");
    held.chooseHangs = true;
    model.chooseIcon("inside-out");
    await settle();
    model.chooseIcon("plum-anchor");
    expect(calls.filter((c) => c === "choose_app_icon")).toHaveLength(1);
    release();
    await settle();
    expect(model.state).toMatchObject({ currentIcon: "inside-out", iconSaving: false });
  });

  it("words a refusal and keeps the icon it had", async () => {
    const { model, held } = await started(true);
    held.iconReply = { outcome: "refused", detail: "not-shipped" };
    model.chooseIcon("inside-out");
    await settle();
    expect(model.state.currentIcon).toBe("warm-reveal");
    expect(model.state.iconMessage?.text).toBe(
      "This copy of Zev does not carry that icon, so the Dock was left as it was. Reinstalling Zev brings it back.",
    );
  });

  it("draws each picture in its own colours", () => {
    expect(iconSvg("warm-reveal")).toContain('fill="#3A1F3D"');
    expect(iconSvg("inside-out")).toContain('stroke="#FF5A3D"');
    expect(iconSvg("plum-anchor")).toContain('stop-color="#F9512F"');
  });
});
