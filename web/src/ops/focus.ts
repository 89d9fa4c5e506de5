// Where the focus goes once hidden photos have left the grid: noted before
// hiding (the photo beside the hidden ones in their row, the row, and the
// row's place among the rows drawn), and found again once the photo sheet
// has been read.

export type AfterHide = { photo: string | null; row: string | null; position: number };

// What the grid draws, as the focus rule looks for it.
export type FocusPlaces<E> = {
  frame: (photo: string) => E | null;
  row: (key: string) => E | null;
  rows: () => E[];
  firstStop: () => E | null;
};

// The photo in the row's strip to focus after hiding `hidden`: the first one
// after the last hidden one that is not hidden, else the last one before the
// first hidden one.
export function besideHidden(strip: readonly string[], hidden: readonly string[]): string | null {
  const at = hidden.map((id) => strip.indexOf(id)).filter((i) => i >= 0);
  if (at.length === 0) return null;
  const after = strip.slice(Math.max(...at) + 1).find((id) => !hidden.includes(id));
  const before = strip
    .slice(0, Math.min(...at))
    .reverse()
    .find((id) => !hidden.includes(id));
  return after ?? before ?? null;
}

// The row's place among the rows, or -1 where it is not among them.
export function positionOf<E>(row: string | null, places: FocusPlaces<E>): number {
  if (row === null) return -1;
  const el = places.row(row);
  return el === null ? -1 : places.rows().indexOf(el);
}

// The photo's frame, else its row, else the row now at its place (the last
// row when fewer are left), else the first stop on the page.
export function focusAfterHide<E>(noted: AfterHide, places: FocusPlaces<E>): E | null {
  const frame = noted.photo !== null ? places.frame(noted.photo) : null;
  if (frame !== null) return frame;
  const row = noted.row !== null ? places.row(noted.row) : null;
  if (row !== null) return row;
  if (noted.position >= 0) {
    const rows = places.rows();
    if (rows.length > 0) return rows[Math.min(noted.position, rows.length - 1)];
  }
  return places.firstStop();
}

// Where the focus goes once a sheet over the grid has closed, when the
// element it came back to is gone (or it came back to nothing): the picked
// photo's frame, else its row, else the grid's first stop, so the list's
// keys work at once. Null where the focus still has a place.
export function focusAfterSheet<E>(
  focused: { lost: boolean },
  picked: { photo: string | null; row: string | null },
  places: FocusPlaces<E>,
): E | null {
  if (!focused.lost) return null;
  return focusAfterHide({ photo: picked.photo, row: picked.row, position: -1 }, places);
}

// Whether the document's focus has no place of its own: on the body, on
// nothing, or on an element no longer in the document.
export function focusLost(doc: Document): boolean {
  const at = doc.activeElement;
  return at === null || at === doc.body || at === doc.documentElement || !at.isConnected;
}

// The places in the page's grid: a row is the element of role "row" its
// drop target is or holds.
export function gridPlaces(doc: Document): FocusPlaces<HTMLElement> {
  const grid = () => doc.querySelector<HTMLElement>(".photo-grid");
  return {
    frame: (photo) => grid()?.querySelector<HTMLElement>(`.frame[data-photo="${CSS.escape(photo)}"]`) ?? null,
    row: (key) => {
      const target = Array.from(grid()?.querySelectorAll<HTMLElement>("[data-drop]") ?? []).find(
        (e) => e.dataset.drop === key,
      );
      if (!target) return null;
      return target.matches("[role=row]") ? target : target.querySelector<HTMLElement>("[role=row]");
    },
    rows: () => Array.from(grid()?.querySelectorAll<HTMLElement>("[role=row]") ?? []),
    firstStop: () =>
      doc
        .querySelector<HTMLElement>(".jobpage-list")
        ?.querySelector<HTMLElement>("button:not(:disabled), [tabindex]:not([tabindex='-1'])") ?? null,
  };
}
