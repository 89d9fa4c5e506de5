// Dismissing a phone's screen that holds a camera's photos back, from
// wherever the person asked (the not-matched section, the calibration
// section or the inspector). One call per screen at a time; a dismissal the
// back end recorded waits for the photo sheet to be read again, and is said
// once that read shows it, or as unread when that read failed.

import type { Said } from "../words";
import { dismissedUnreadWords, dismissedWords, dismissFailedWords, type ScreenDismissed } from "./words";

// Where the dismissal was asked: focus goes back there when it ends.
export type DismissFrom = "calibration" | "group" | "photo";

export type DismissalState = {
  // The screens being dismissed: asked and not yet ended.
  dismissing: ReadonlySet<string>;
  // A dismissal was recorded but the sheet could not be read after it.
  unread: boolean;
};

type Entry = { from: DismissFrom; said: Said | null; after: number };

export type DismissalHooks = {
  changed: (state: DismissalState) => void;
  // A sentence for the page's notices (a fault to its list, a notice in
  // place of its notice), spoken too.
  say: (said: Said) => void;
  // Spoken only: the unread sentence is drawn by the page with its act.
  speak: (said: Said) => void;
  // The photo sheet's revision now, and a request to read it again.
  revision: () => number;
  reread: () => void;
  // A dismissal ended, asked from `from`.
  ended: (from: DismissFrom) => void;
};

export class Dismissals {
  private readonly entries = new Map<string, Entry>();
  // The sessions the last sheet read held back, once a sheet was read.
  private held: ReadonlySet<string> | null = null;
  private unread = false;

  constructor(
    private readonly call: (session: string) => Promise<ScreenDismissed>,
    private readonly device: string,
    private readonly on: DismissalHooks,
  ) {}

  get state(): DismissalState {
    return { dismissing: new Set(this.entries.keys()), unread: this.unread };
  }

  busy(session: string): boolean {
    return this.entries.has(session);
  }

  dismiss(session: string, from: DismissFrom): Promise<void> {
    if (this.entries.has(session)) return Promise.resolve();
    this.entries.set(session, { from, said: null, after: -1 });
    this.emit();
    return this.call(session).then(
      (reply) => {
        const entry = this.entries.get(session);
        if (!entry) return;
        if (reply.outcome === "refused") {
          this.entries.delete(session);
          this.emit();
          this.on.say(dismissedWords(reply, this.device));
          return;
        }
        entry.said = dismissedWords(reply, this.device);
        entry.after = this.on.revision();
        this.on.reread();
      },
      () => {
        if (!this.entries.delete(session)) return;
        this.emit();
        this.on.say(dismissFailedWords);
      },
    );
  }

  // A photo sheet read of `revision` answered: `held` is the sessions it
  // holds back, or null when the read failed (the last sheet stays).
  sheetRead(revision: number, held: ReadonlySet<string> | null): void {
    let changed = false;
    if (held !== null) {
      this.held = held;
      if (this.unread) changed = true;
      this.unread = false;
    }
    for (const [session, entry] of [...this.entries]) {
      if (entry.said === null) continue;
      const gone = this.held !== null && !this.held.has(session);
      if (!gone && revision <= entry.after) continue;
      this.entries.delete(session);
      changed = true;
      if (gone || held !== null) this.on.say(entry.said);
      else {
        this.unread = true;
        this.on.speak(dismissedUnreadWords);
      }
      this.on.ended(entry.from);
    }
    if (changed) this.emit();
  }

  private emit() {
    this.on.changed(this.state);
  }
}

// The element focus returns to when a dismissal ends and the focus was lost.
export function dismissalFocus(from: DismissFrom, root: ParentNode): HTMLElement | null {
  if (from === "photo") return root.querySelector<HTMLElement>("#photo-head");
  if (from === "calibration") return root.querySelector<HTMLElement>(".calib summary");
  return (
    root.querySelector<HTMLElement>("#not-matched-heading") ??
    root.querySelector<HTMLElement>("[role=grid] [role=row][tabindex='0']")
  );
}
