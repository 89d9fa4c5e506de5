// What the main window keeps for the welcome, the tips and the practice
// offer, apart from drawing: each a small store its hooks subscribe to, its
// commands handed in so tests can answer them.

import type { Tip } from "./words";
import type * as wire from "../ipc/bindings";

// A value with listeners, changed only through `set`.
class Store<T> {
  #value: T;
  #listeners = new Set<() => void>();
  constructor(value: T) {
    this.#value = value;
  }
  get value(): T {
    return this.#value;
  }
  protected set(value: T): void {
    this.#value = value;
    this.#listeners.forEach((l) => l());
  }
  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };
}

// ---------------------------------------------------------------- welcome

export type Welcome = { owed: boolean | null; showing: boolean };

export class WelcomeStore extends Store<Welcome> {
  constructor(private readonly continued: () => Promise<unknown>) {
    super({ owed: null, showing: false });
  }

  // The answer of `welcome_owed`; a failed call owes nothing.
  answered(owed: unknown): void {
    this.set(owed === true ? { owed: true, showing: true } : { owed: false, showing: this.value.showing });
  }

  // "show-welcome": from the menu, whether owed or not.
  show(): void {
    this.set({ ...this.value, showing: true });
  }

  // However the sheet closed, the welcome is done with.
  finish(): void {
    if (!this.value.showing) return;
    this.set({ owed: false, showing: false });
    this.continued().catch(() => {});
  }

  // Whether the window keeps its stage empty behind the sheet: until the
  // question is answered, and while a first welcome is shown.
  held(providerKnown: boolean): boolean {
    const { owed, showing } = this.value;
    return owed === null || (showing && owed === true && providerKnown);
  }
}

// ---------------------------------------------------------------- tips

export type Kept = wire.Kept;

export type TipsContextValue = {
  on: boolean;
  shows: (tip: Tip) => boolean;
  retire: (tip: Tip) => void;
  drawn: (tip: Tip) => void;
  seen: (tip: Tip) => boolean;
};

// Outside a main window: never on, shows nothing, retires nothing, has seen
// nothing.
export const noTips: TipsContextValue = Object.freeze({
  on: false,
  shows: () => false,
  retire: () => {},
  drawn: () => {},
  seen: () => false,
});

export class TipsStore extends Store<Kept | null> {
  #changes = 0;
  #seen = new Set<Tip>();

  constructor(private readonly retireTip: (tip: Tip) => Promise<unknown>) {
    super(null);
  }

  // Reads the kept state; the answer is dropped when an event or a retire
  // came after the call was made.
  read(tips: () => Promise<Kept>): void {
    const asked = this.#changes;
    tips().then(
      (kept) => {
        if (asked === this.#changes) this.set(kept);
      },
      () => {},
    );
  }

  // "tips-changed" {kept}: another window (or the menu) changed them.
  changed(payload: wire.TipsChanged | null): void {
    if (!payload) return;
    this.#changes++;
    this.set(payload.kept);
  }

  // A snapshot of the context for the current state.
  context(): TipsContextValue {
    const kept = this.value;
    const on = kept !== null && !kept.hidden;
    return {
      on,
      shows: (tip) => on && !kept.retired.includes(tip),
      retire: (tip) => this.#retire(tip),
      drawn: (tip) => void this.#seen.add(tip),
      seen: (tip) => this.#seen.has(tip),
    };
  }

  #retire(tip: Tip): void {
    const kept = this.value;
    this.#changes++;
    if (kept && !kept.retired.includes(tip)) this.set({ ...kept, retired: [...kept.retired, tip] });
    this.retireTip(tip).catch(() => {});
  }
}

// ---------------------------------------------------------------- guide

export type Guide = wire.Guide;

export class GuideStore extends Store<Guide | null> {
  #evented = false;

  constructor() {
    super(null);
  }

  read(guide: () => Promise<Guide>): void {
    guide().then(
      (g) => {
        if (!this.#evented) this.set(g);
      },
      () => {},
    );
  }

  // "guide-changed" {guide}.
  changed(payload: wire.GuideChanged | null): void {
    if (!payload) return;
    this.#evented = true;
    this.set(payload.guide);
  }
}

// Whether the jobs list offers practice: tips on, the guide known, and
// practice neither opened, finished nor declined.
export function offersPractice(tipsOn: boolean, guide: Guide | null): boolean {
  return tipsOn && guide !== null && !guide.opened && !guide.finished && !guide.declined;
}

// ---------------------------------------------------------------- the illustration's plays

// Keeps plays of the illustration from overlapping: a play asked before the
// gate opens is refused; one accepted opens it a second after it ends.
export class PlayGate {
  #opens = -Infinity;
  ask(now: number, span: number): boolean {
    if (now < this.#opens) return false;
    this.#opens = now + span + 1000;
    return true;
  }
  reset(): void {
    this.#opens = -Infinity;
  }
}
