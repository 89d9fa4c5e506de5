// Dismissing a phone's screen, from the not-matched section, the
// calibration section or the inspector: asked first, one call per screen at
// a time; a recorded dismissal is said once the sheet read after it shows
// it, or as unread (with Try Again) when that read fails.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { dismissScreen } from "../ipc/bindings";
import { Dismissals, dismissalFocus, type DismissalState, type DismissFrom } from "../calibration/dismissals";
import type { Said } from "../words";
import { useVoice } from "../voice";

export type DismissAsk = { session: string; camera: string; shotAtMs: number | null; from: DismissFrom };

export type Dismissing = {
  dismisser: Dismissals;
  state: DismissalState;
  asking: DismissAsk | null;
  ask: (session: string, camera: string, shotAtMs: number | null, from: DismissFrom) => void;
  confirm: () => void;
  cancel: () => void;
};

export function useDismiss(
  job: number,
  sheet: { revision: number; reread: () => void },
  say: (said: Said) => void,
): Dismissing {
  const { device, speak } = useVoice();
  const [asking, setAsking] = useState<DismissAsk | null>(null);
  const [state, setState] = useState<DismissalState>({ dismissing: new Set(), unread: false });
  const latest = useRef({ say, speak, sheet });
  latest.current = { say, speak, sheet };
  // When a dismissal ends and the focus was lost (its act went with the
  // screen), focus goes back to where it was asked, once the page is drawn.
  const endedFrom = useRef<DismissFrom | null>(null);
  const dismisser = useMemo(
    () =>
      new Dismissals((session) => dismissScreen(job, session), device, {
        changed: setState,
        say: (said) => latest.current.say(said),
        speak: (said) => latest.current.speak(said),
        revision: () => latest.current.sheet.revision,
        reread: () => latest.current.sheet.reread(),
        ended: (from) => {
          endedFrom.current = from;
        },
      }),
    [job, device],
  );
  useEffect(() => {
    const from = endedFrom.current;
    if (from === null) return;
    endedFrom.current = null;
    if (document.activeElement === null || document.activeElement === document.body)
      dismissalFocus(from, document)?.focus();
  });
  const ask = useCallback(
    (session: string, camera: string, shotAtMs: number | null, from: DismissFrom) => {
      if (!dismisser.busy(session)) setAsking({ session, camera, shotAtMs, from });
    },
    [dismisser],
  );
  const confirm = () => {
    if (asking) void dismisser.dismiss(asking.session, asking.from);
    setAsking(null);
  };
  return { dismisser, state, asking, ask, confirm, cancel: () => setAsking(null) };
}
