// The job's names: the stored group-by read first, then the names asked
// (`subjects`, or `reread_subjects` when they must be read again from their
// files), only the answer to the latest call kept.

import { useCallback, useEffect, useRef, useState, type Dispatch } from "react";
import { chooseGroupBy, groupBy as readGroupBy, rereadSubjects, subjects as readSubjects } from "../ipc/bindings";
import type { Asked, SubjectsView } from "./view";
import type { PageAction } from "./pageState";

export type Names = {
  view: SubjectsView | null;
  // Raised to read the names afresh from their files; `readBack` is the
  // highest such ask answered (or failed), `rereading` how many are out.
  afresh: number;
  readBack: number;
  rereading: number;
  readAfresh: () => void;
  chooseGroup: (field: string | null) => void;
  // Whether the latest question has been answered (or its call failed):
  // the rows drawn are those it asks for.
  settled: boolean;
};

export function useNames(job: number, asked: Asked, dispatch: Dispatch<PageAction>): Names {
  const [groupByRead, setGroupByRead] = useState(false);
  const [view, setView] = useState<{ view: SubjectsView; question: string } | null>(null);
  const [afresh, setAfresh] = useState(0);
  const [readBack, setReadBack] = useState(0);
  const [rereading, setRereading] = useState(0);
  const [settledFor, setSettledFor] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    readGroupBy(job).then(
      (field) => {
        if (!current) return;
        dispatch({ kind: "ask", change: (a) => (a.groupBy === field ? a : { ...a, groupBy: field }) });
        setGroupByRead(true);
      },
      () => current && setGroupByRead(true),
    );
    return () => {
      current = false;
    };
  }, [job, dispatch]);

  // The names are read again when the question changes, not for each copy
  // of it: an update React applies again as it renders once more makes a
  // new `asked` that asks the same, and reading for it would be answered by
  // a render that copies it again.
  const question = JSON.stringify([asked.query, asked.within, asked.order, asked.groupBy]);
  const askedNow = useRef(asked);
  askedNow.current = asked;
  const namesCalls = useRef(0);
  const sentAfresh = useRef(0);
  useEffect(() => {
    if (!groupByRead) return;
    const call = ++namesCalls.current;
    const again = afresh !== sentAfresh.current;
    sentAfresh.current = afresh;
    const carried = afresh;
    if (again) setRereading((n) => n + 1);
    const ask = askedNow.current;
    (again ? rereadSubjects : readSubjects)(job, ask).then(
      (reply) => {
        if (again) setRereading((n) => n - 1);
        setReadBack((b) => Math.max(b, carried));
        if (call !== namesCalls.current) return;
        setView({ view: reply, question });
        setSettledFor(question);
      },
      () => {
        if (again) setRereading((n) => n - 1);
        setReadBack((b) => Math.max(b, carried));
        if (call === namesCalls.current) setSettledFor(question);
      },
    );
  }, [job, question, afresh, groupByRead]);

  const chooseGroup = useCallback(
    (field: string | null) => {
      dispatch({ kind: "ask", change: (a) => (a.groupBy === field ? a : { ...a, groupBy: field }) });
      chooseGroupBy(job, field).catch(() => {});
    },
    [job, dispatch],
  );

  // A view that answers what is asked but groups otherwise chooses its own
  // grouping.
  useEffect(() => {
    if (!view || view.question !== question || view.view.refusal !== null) return;
    if (view.view.groupBy !== asked.groupBy) chooseGroup(view.view.groupBy);
  });

  const readAfresh = useCallback(() => setAfresh((a) => a + 1), []);
  return {
    view: view?.view ?? null,
    afresh,
    readBack,
    rereading,
    readAfresh,
    chooseGroup,
    settled: settledFor === question,
  };
}
