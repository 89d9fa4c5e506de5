// The page's sentences: a fault joins the fault list, a notice replaces the
// notice; both are spoken.

import { useCallback, useState } from "react";
import type { Fault } from "../elements/sheets";
import type { Said } from "../words";

export function useSentences(speak: (said: Said) => void) {
  const [faults, setFaults] = useState<Fault[]>([]);
  const [notice, setNotice] = useState<Said | null>(null);
  const say = useCallback(
    (said: Said) => {
      if (said.fault) setFaults((f) => [...f, { ...said, at: Date.now() }]);
      else setNotice(said);
      speak(said);
    },
    [speak],
  );
  const dismissFault = (fault: Fault) => setFaults((all) => all.filter((x) => x !== fault));
  return { faults, notice, say, dismissFault, dismissNotice: () => setNotice(null) };
}
