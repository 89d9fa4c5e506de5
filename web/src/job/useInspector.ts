// The inspector beside the grid: whether it is shown and on which tab. It
// follows what the page around asks (each new press once), the window's
// toggle, and the page itself: a photo picked shows the Photo tab, a name
// selected with no photo picked the Name tab.

import { useCallback, useEffect, useLayoutEffect, useState } from "react";
import { events } from "../ipc/bindings";
import { hear, useEvents } from "../ipc/useEvents";
import type { InspectorTab } from "../inspector/Inspector";

// `photo`, when given, is picked where the photo is filed and shown on the
// photo tab, once the photo is on the page.
export type InspectorAsk = { showing: boolean; tab: InspectorTab | null; photo?: string; press: number } | null;

export type InspectorState = {
  inspecting: boolean;
  tab: InspectorTab;
  setTab: (tab: InspectorTab) => void;
  toggle: () => void;
  // Shows the Photo tab (for a photo picked outside the rows).
  showPhotoTab: () => void;
};

export function useInspector(
  asked: InspectorAsk,
  pickedIds: readonly string[],
  selected: string | null,
): InspectorState {
  const [inspecting, setInspecting] = useState(false);
  const [tab, setTab] = useState<InspectorTab>("subject");
  // Drawn in the same paint as the change that asked it.
  useLayoutEffect(() => {
    if (asked === null) return;
    setInspecting(asked.showing);
    if (asked.tab !== null) setTab(asked.tab);
    // Only a new press acts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asked?.press]);
  const toggle = useCallback(() => setInspecting((i) => !i), []);
  useEvents([hear(events.toggleInspector, toggle)]);
  useEffect(() => {
    if (pickedIds.length > 0) setTab("photo");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pickedIds.join("\n")]);
  useEffect(() => {
    if (selected !== null && pickedIds.length === 0) setTab("subject");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);
  const showPhotoTab = useCallback(() => {
    setTab("photo");
    setInspecting(true);
  }, []);
  return { inspecting, tab, setTab, toggle, showPhotoTab };
}
