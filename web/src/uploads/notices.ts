// The uploads reader's spoken notices: each landed reading is compared with
// the one before (progress in tenths, jobs that ended, a queue that stopped),
// and from the second landing on, failed photos are gathered a second at a
// time and said once a row.

import { useEffect, useRef } from "react";
import type { UploadsShown } from "../jobs/uploads";
import type { Said } from "../words";
import { FailureGatherer, noticesOn } from "./board";

export function useUploadsNotices(
  board: UploadsShown | null,
  provider: string | null,
  say: (said: Said) => void,
): void {
  const last = useRef<UploadsShown | null>(null);
  const landings = useRef(0);
  const gatherer = useRef(new FailureGatherer());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const sayRef = useRef(say);
  sayRef.current = say;

  useEffect(() => {
    if (board === null || board === last.current || provider === null) return;
    const now = Date.now();
    const old = last.current;
    last.current = board;
    landings.current++;
    for (const said of noticesOn(old, board, provider, now)) sayRef.current(said);
    if (landings.current < 2) return;
    gatherer.current.note(board, now);
    const arm = () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      const due = gatherer.current.nextDue();
      if (due === null) return;
      timer.current = setTimeout(
        () => {
          for (const said of gatherer.current.due(Date.now())) sayRef.current(said);
          arm();
        },
        Math.max(0, due - Date.now()),
      );
    };
    arm();
  }, [board, provider]);

  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
}
