// The menu bar's event payloads and the offers the page makes to it, typed
// as the back end writes and reads them. The event names stay those of the
// generated bindings; only their payload types are narrowed here.
import { events } from "./bindings";
import type { EventEntry } from "./shell";

export type FlagKind = "absent" | "needs-review" | "eyes-closed" | "reshoot-requested";
export type PhotosMenuAct = "hide" | "moveTo" | "removeName" | "showHidden";
export type RowOffer =
  | { act: "download" }
  | { act: "reopen" }
  | { act: "finish"; control: "remove-from-device" | "done" };

/** View → Zoom In (true) or Zoom Out (false). */
export interface TileZoom {
  larger: boolean;
}
/** View → Group By: the chosen choice's text, null for None. */
export interface GroupBy {
  field: string | null;
}
/** A Photos item, or View → Show Hidden Photos. */
export interface PhotosMenuPressed {
  act: PhotosMenuAct;
}
/** A Flag row, on its way to the page that offered it. */
export interface FlagFromMenu {
  job: number;
  key: string;
  flag: FlagKind;
  raised: boolean;
}
/** A Job item: what the selected row offers, whichever item was pressed. */
export interface ActOnTheSelectedJob {
  act: RowOffer;
}

/** `offer_photos`: which Photos items are pressable on the screen showing. */
export interface PhotosOffer {
  hide: boolean;
  moveTo: boolean;
  removeName: boolean;
  showHidden: boolean;
}
export interface FlagMenuRow {
  flag: FlagKind;
  raised: boolean;
  title: string;
  enabled: boolean;
}
/** `offer_flags`: the Flag rows for the selected card. */
export interface FlagMenuOffer {
  job: number;
  key: string;
  rows: FlagMenuRow[];
}
/** `fix_menu_items`: the platform web app's items a fix's sentence names. */
export interface FixMenuItems {
  movePhoto: string;
  addCode: string;
}

const typed = <T>(entry: EventEntry<unknown>) => entry as unknown as EventEntry<T>;

export const menuEvents = {
  search: typed<null>(events.search),
  openJob: typed<null>(events.openJob),
  toggleInspector: typed<null>(events.toggleInspector),
  quickLook: typed<null>(events.quickLook),
  openDiagnostics: typed<null>(events.openDiagnostics),
  showWelcome: typed<null>(events.showWelcome),
  tileZoom: typed<TileZoom>(events.tileZoom),
  groupBy: typed<GroupBy>(events.groupBy),
  photosMenuPressed: typed<PhotosMenuPressed>(events.photosMenuPressed),
  flagFromMenu: typed<FlagFromMenu>(events.flagFromMenu),
  actOnTheSelectedJob: typed<ActOnTheSelectedJob>(events.actOnTheSelectedJob),
};
