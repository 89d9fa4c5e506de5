// The settings window: the account, keeping the computer awake while
// uploading and, where the platform lets it change, the app icon.

import { useCallback, useEffect, useMemo, useSyncExternalStore } from "react";
import * as bindings from "../ipc/bindings";
import { useSystemColours } from "../colours";
import { MessageLine } from "../elements/elements";
import { AccountLines } from "../signin/Door";
import { platformWords, type Said } from "../words";
import { useVoice, VoiceGiven } from "../voice";
import { appIconLede, keepAwakeLabel, sleepWords } from "../welcome/words";
import { IconPicture } from "./icons";
import "./settings.css";
import { SettingsModel, type SettingsCommands, type SettingsState } from "./model";

const pending = <p className="lone pending">Starting up…</p>;

export const settingsCommands: SettingsCommands = {
  providerName: bindings.providerName,
  restoreSession: bindings.restoreSession,
  signOut: bindings.signOut,
  keepAwake: bindings.keepAwake,
  hasLid: bindings.hasLid,
  chooseKeepAwake: bindings.chooseKeepAwake,
  appIcons: bindings.appIcons,
  appIcon: bindings.appIcon,
  chooseAppIcon: (choice) => bindings.chooseAppIcon(choice),
};

export function SettingsWindow({
  device,
  commands = settingsCommands,
}: {
  device: string;
  commands?: SettingsCommands;
}) {
  useSystemColours();
  const icons = platformWords().appIconCanChange;
  const model = useMemo(() => new SettingsModel(commands, device, icons), [commands, device, icons]);
  const state = useSyncExternalStore(
    (l) => model.subscribe(l),
    () => model.state,
    () => model.state,
  );
  useEffect(() => {
    model.start();
    const focused = () => model.focused();
    window.addEventListener("focus", focused);
    return () => {
      window.removeEventListener("focus", focused);
      model.stop();
    };
  }, [model]);
  const speak = useCallback((said: Said) => model.speak(said), [model]);
  // The provider's name is read with the session; until then the account
  // section waits and nothing else names it.
  return (
    <VoiceGiven device={device} provider={state.provider ?? ""} speak={speak}>
      <SettingsPane state={state} model={model} icons={icons} />
    </VoiceGiven>
  );
}

// The pane as drawn for a state; its controls act on `model`.
export function SettingsPane({
  state,
  model,
  icons,
}: {
  state: SettingsState;
  model: Pick<
    SettingsModel,
    "signOut" | "chooseKeepAwake" | "chooseIcon" | "dismissKeepAwakeMessage" | "dismissIconMessage"
  >;
  icons: boolean;
}) {
  return (
    <div className="window pane">
      <main className="stage settings">
        <section aria-labelledby="account-heading">
          <h1 id="account-heading">Account</h1>
          <Account state={state} signOut={() => model.signOut()} />
        </section>
        <section aria-labelledby="uploading-heading">
          <h1 id="uploading-heading">Uploading</h1>
          <KeepAwake state={state} model={model} />
        </section>
        {icons && (
          <section aria-labelledby="app-icon-heading">
            <h1 id="app-icon-heading">App icon</h1>
            <IconChooser state={state} model={model} />
          </section>
        )}
      </main>
      <div className="live" role="alert" aria-live="assertive">
        {state.spoken && <span key={state.spoken.stamp}>{state.spoken.text}</span>}
      </div>
    </div>
  );
}

function Account({ state, signOut }: { state: SettingsState; signOut: () => void }) {
  const { device } = useVoice();
  const { provider, view } = state;
  if (provider === null || view === null) return pending;
  switch (view.phase.state) {
    case "signed-in":
      return <AccountLines view={view} signingOut={state.signingOut} onSignOut={signOut} />;
    case "renewing":
      return <p className="lede">{`Signing back in as ${view.phase.detail.label}. Your password is not needed.`}</p>;
    case "signed-out":
      return (
        <p className="lede">{`Nobody is signed in to ${provider} on this ${device}. Zev's main window is where you sign in.`}</p>
      );
    default:
      return pending;
  }
}

function KeepAwake({
  state,
  model,
}: {
  state: SettingsState;
  model: Pick<SettingsModel, "chooseKeepAwake" | "dismissKeepAwakeMessage">;
}) {
  const { device } = useVoice();
  if (state.keepAwake === null) return pending;
  return (
    <>
      <label className="check" aria-busy={state.keepAwakeSaving}>
        <input
          type="checkbox"
          checked={state.keepAwake}
          aria-describedby="keep-awake-sleep"
          onChange={(e) => model.chooseKeepAwake(e.currentTarget.checked)}
        />
        <span>{keepAwakeLabel(device)}</span>
      </label>
      <p className="hint check-hint" id="keep-awake-sleep">
        {state.hasLid === null ? "" : sleepWords(state.keepAwake, state.hasLid, device)}
      </p>
      {state.keepAwakeMessage && (
        <MessageLine said={state.keepAwakeMessage} onDismiss={() => model.dismissKeepAwakeMessage()} />
      )}
    </>
  );
}

function IconChooser({
  state,
  model,
}: {
  state: SettingsState;
  model: Pick<SettingsModel, "chooseIcon" | "dismissIconMessage">;
}) {
  const { device } = useVoice();
  return (
    <>
      <p className="lede" id="app-icon-lede">
        {appIconLede(device)}
      </p>
      {state.iconRows === null || state.currentIcon === null ? (
        pending
      ) : (
        <div
          className="icon-choices"
          role="radiogroup"
          aria-labelledby="app-icon-heading"
          aria-describedby="app-icon-lede"
          aria-busy={state.iconSaving}
        >
          {state.iconRows.map((row) => (
            <label className="icon-choice" key={row.choice}>
              <input
                type="radio"
                name="app-icon"
                value={row.choice}
                checked={row.choice === state.currentIcon}
                onChange={() => model.chooseIcon(row.choice)}
              />
              <IconPicture choice={row.choice} />
              <span>{row.name}</span>
            </label>
          ))}
        </div>
      )}
      {state.iconMessage && <MessageLine said={state.iconMessage} onDismiss={() => model.dismissIconMessage()} />}
    </>
  );
}
