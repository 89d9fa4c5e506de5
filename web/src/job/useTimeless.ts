// Photos without a readable time, said while the scan is at rest until the
// person hides that list (kept per job in the page's storage).

import { useMemo, useRef, useState } from "react";
import type { Said } from "../words";
import {
  storedTimeless,
  storeTimeless,
  timelessFingerprint,
  timelessLists,
  timelessShows,
  timelessWords,
} from "./timeless";
import type { PhotoSheet } from "./view";

export type Timeless = {
  said: Said | null;
  hide: () => void;
  // The head bands, where focus goes on when the notice leaves.
  headBands: React.RefObject<HTMLDivElement>;
};

export function useTimeless(job: number, sheet: PhotoSheet | null, atRest: boolean): Timeless {
  const storage = typeof localStorage === "undefined" ? null : localStorage;
  const [hidden, setHidden] = useState(() => storedTimeless(job, storage));
  const lists = useMemo(() => timelessLists(sheet?.state.unreadable ?? []), [sheet]);
  const headBands = useRef<HTMLDivElement>(null);
  const said = atRest && timelessShows(lists, hidden) ? timelessWords(lists) : null;
  const hide = () => {
    const print = timelessFingerprint(lists);
    storeTimeless(job, print, storage);
    setHidden(print);
    // The notice leaves with this press: focus goes on to what the head
    // bands still offer, else the grid's current cell.
    requestAnimationFrame(() =>
      (
        headBands.current?.querySelector<HTMLElement>("button, summary, a[href]") ??
        document.querySelector<HTMLElement>(".photo-grid [role=row][tabindex='0']")
      )?.focus(),
    );
  };
  return { said, hide, headBands };
}
