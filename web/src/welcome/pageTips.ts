// Which tip a job page shows (at most one at a time), and the tips that
// retire themselves once the person has done what they say. The page hands
// in what it knows of the job each time it draws.

import type * as wire from "../ipc/bindings";
import type { TipsContextValue } from "./state";
import type { Tip } from "./words";

export type PageFacts = {
  noFolder: boolean;
  // Photos waiting for a name.
  waiting: number;
  // Each moved photo's id and its names, joined: changes whenever a move does.
  moves: string;
  anyNamed: boolean;
  nameSelected: boolean;
  onUploadsBoard: boolean;
};

type Tips = Pick<TipsContextValue, "shows" | "seen" | "retire">;

// One per job page: remembers what the attention and correction tips were
// first shown against.
export class PageTips {
  #attentionAt: number | null = null;
  #attentionOver = false;
  #correctionAt: string | null = null;
  #correctionOver = false;

  // Once the waiting count drops below the first-shown one (or the moves
  // change from theirs), that tip is over for this page, whatever comes next.
  #attentionDone(f: PageFacts): boolean {
    if (this.#attentionAt !== null && f.waiting < this.#attentionAt) this.#attentionOver = true;
    return this.#attentionOver;
  }

  #correctionDone(f: PageFacts): boolean {
    if (this.#correctionAt !== null && f.moves !== this.#correctionAt) this.#correctionOver = true;
    return this.#correctionOver;
  }

  // The tip to draw now, or none.
  choose(f: PageFacts, tips: Tips): Tip | null {
    if (f.noFolder) return tips.shows("folder") ? "folder" : null;
    if (f.waiting > 0 && tips.shows("attention") && !this.#attentionDone(f)) {
      this.#attentionAt ??= f.waiting;
      return "attention";
    }
    if (f.moves !== "" && tips.shows("correction") && !this.#correctionDone(f)) {
      this.#correctionAt ??= f.moves;
      return "correction";
    }
    if (f.anyNamed && !f.nameSelected && tips.shows("matched")) return "matched";
    if (f.anyNamed && f.waiting === 0 && !f.onUploadsBoard && tips.shows("finish")) return "finish";
    return null;
  }

  // Retires each tip drawn in this window's life whose condition now holds.
  settle(f: PageFacts, tips: Tips): void {
    const done: Record<Tip, boolean> = {
      folder: !f.noFolder,
      attention: this.#attentionDone(f),
      correction: this.#correctionDone(f),
      matched: f.nameSelected,
      finish: f.onUploadsBoard,
    };
    for (const tip of Object.keys(done) as Tip[]) {
      if (done[tip] && tips.seen(tip) && tips.shows(tip)) tips.retire(tip);
    }
  }
}

type SheetPhoto = Pick<wire.PhotoDto, "id" | "subjects" | "moved">;

// What the tips need to know of a job page: its photo sheet (null while it
// has not been read, when no tip is chosen), the selected name and whether
// the job is on the uploads board.
export function pageFacts<P extends SheetPhoto>(
  sheet: (Pick<wire.PhotoSheet, "state"> & { photos: { photos: readonly P[] } }) | null,
  waits: (p: P) => boolean,
  nameSelected: boolean,
  onUploadsBoard: boolean,
): PageFacts | null {
  if (sheet === null) return null;
  const phase = sheet.state.state.phase;
  const photos = sheet.photos.photos;
  return {
    noFolder: phase === "no-folder",
    waiting: photos.filter(waits).length,
    moves: photos
      .filter((p) => p.moved !== null)
      .map((p) => `${p.id}:${p.subjects.map((s) => s.key ?? "").join(",")}`)
      .join("|"),
    anyNamed: photos.some((p) => p.subjects.length > 0),
    nameSelected,
    onUploadsBoard,
  };
}
