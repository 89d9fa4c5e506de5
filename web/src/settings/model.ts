// The settings window's state and its rules, apart from drawing: every
// choice is written through a command and read back, and the window reads
// everything again each time it gains focus, so that it agrees with changes
// made in the main window or the menu.

import type { SessionView } from "../signin/Door";
import { sessionStanding, type Said } from "../words";
import { appIconRefusalWords, keepAwakeNotKept } from "../welcome/words";
import type * as wire from "../ipc/bindings";

export type AppIconChoice = wire.AppIconChoice;
export type AppIconRow = wire.AppIconRow;
export type KeepAwakeChosen = wire.KeepAwakeChosen;
export type AppIconChosen = wire.AppIconChosen;

// The commands the window calls, as the bindings give them.
export type SettingsCommands = {
  providerName: () => Promise<string>;
  restoreSession: () => Promise<SessionView>;
  signOut: () => Promise<SessionView>;
  keepAwake: () => Promise<boolean>;
  hasLid: () => Promise<boolean>;
  chooseKeepAwake: (keep: boolean) => Promise<KeepAwakeChosen>;
  appIcons: () => Promise<AppIconRow[]>;
  appIcon: () => Promise<AppIconChoice | null>;
  chooseAppIcon: (choice: AppIconChoice) => Promise<AppIconChosen>;
};

export type SettingsState = {
  provider: string | null;
  view: SessionView | null;
  signingOut: boolean;
  spoken: { text: string; stamp: number } | null;
  keepAwake: boolean | null;
  hasLid: boolean | null;
  keepAwakeSaving: boolean;
  keepAwakeMessage: Said | null;
  iconRows: AppIconRow[] | null;
  currentIcon: AppIconChoice | null;
  iconSaving: boolean;
  iconMessage: Said | null;
};

export const initialSettings: SettingsState = Object.freeze({
  provider: null,
  view: null,
  signingOut: false,
  spoken: null,
  keepAwake: null,
  hasLid: null,
  keepAwakeSaving: false,
  keepAwakeMessage: null,
  iconRows: null,
  currentIcon: null,
  iconSaving: false,
  iconMessage: null,
});

export class SettingsModel {
  #state: SettingsState = initialSettings;
  #listeners = new Set<() => void>();
  #lastStanding: string | null = null;
  #stamp = 0;
  #stopped = false;

  // `icons` is whether this platform lets the app icon change; where it does
  // not, no icon command is called.
  constructor(
    private readonly commands: SettingsCommands,
    private readonly device: string,
    private readonly icons: boolean,
  ) {}

  get state(): SettingsState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  // Later answers change nothing once the window's view has gone.
  stop(): void {
    this.#stopped = true;
  }

  #set(change: Partial<SettingsState>): void {
    if (this.#stopped) return;
    this.#state = { ...this.#state, ...change };
    this.#listeners.forEach((l) => l());
  }

  // The window's spoken line: every sentence on it is read out as an alert.
  speak(said: Said): void {
    this.#say(said.text);
  }

  #say(text: string): void {
    this.#set({ spoken: { text, stamp: ++this.#stamp } });
  }

  start(): void {
    this.#stopped = false;
    this.commands.providerName().then(
      (provider) => {
        this.#set({ provider });
        this.#readSession();
      },
      () => {},
    );
    this.#readKeepAwake();
    this.commands.hasLid().then(
      (lid) => this.#set({ hasLid: lid === true }),
      () => this.#set({ hasLid: false }),
    );
    if (this.icons) {
      this.commands.appIcons().then(
        (rows) => Array.isArray(rows) && this.#set({ iconRows: rows }),
        () => {},
      );
      this.#readIcon();
    }
  }

  // The window gained focus: read again what may have changed elsewhere.
  focused(): void {
    this.#readSession();
    this.#readKeepAwake();
    if (this.icons) this.#readIcon();
  }

  #readSession(): void {
    if (this.#state.provider === null) return;
    this.commands.restoreSession().then(
      (view) => this.#draw(view, false),
      () => {},
    );
  }

  #readKeepAwake(): Promise<void> {
    return this.commands.keepAwake().then(
      (keep) => this.#set({ keepAwake: keep === true }),
      () => {},
    );
  }

  #readIcon(): void {
    this.commands.appIcon().then(
      (icon) => typeof icon === "string" && this.#set({ currentIcon: icon }),
      () => {},
    );
  }

  #draw(view: SessionView, forced: boolean): void {
    const provider = this.#state.provider;
    if (provider === null) return;
    this.#set({ view });
    const said = sessionStanding(view.standing, this.device, provider);
    const text = JSON.stringify(view.standing);
    if (said && (forced || text !== this.#lastStanding)) this.#say(said.text);
    this.#lastStanding = text;
  }

  signOut(): void {
    this.#set({ signingOut: true });
    this.commands.signOut().then(
      (view) => {
        this.#set({ signingOut: false });
        this.#draw(view, true);
      },
      () => this.#set({ signingOut: false }),
    );
  }

  chooseKeepAwake(keep: boolean): void {
    if (this.#state.keepAwakeSaving) return;
    this.#set({ keepAwakeSaving: true, keepAwakeMessage: null });
    this.commands.chooseKeepAwake(keep).then(
      (reply) => {
        if (reply?.outcome === "could-not-keep") {
          const said = keepAwakeNotKept();
          this.#set({ keepAwakeMessage: said });
          this.#say(said.text);
        }
        return this.#readKeepAwake().finally(() => this.#set({ keepAwakeSaving: false }));
      },
      () => this.#set({ keepAwakeSaving: false }),
    );
  }

  chooseIcon(choice: AppIconChoice): void {
    if (this.#state.iconSaving || this.#state.currentIcon === choice) return;
    this.#set({ iconSaving: true, iconMessage: null });
    this.commands.chooseAppIcon(choice).then(
      (reply) => {
        const chosen: AppIconChosen | null = reply;
        if (chosen?.outcome === "applied") {
          this.#set({ currentIcon: chosen.detail, iconSaving: false });
          return;
        }
        const said = appIconRefusalWords(chosen?.detail ?? "could-not-draw");
        this.#set({ iconMessage: said, iconSaving: false });
        this.#say(said.text);
      },
      () => this.#set({ iconSaving: false }),
    );
  }

  dismissKeepAwakeMessage(): void {
    this.#set({ keepAwakeMessage: null });
  }

  dismissIconMessage(): void {
    this.#set({ iconMessage: null });
  }
}
