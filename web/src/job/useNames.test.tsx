// @vitest-environment happy-dom
import { useReducer } from "react";
import { describe, expect, it } from "vitest";
import { answeringBridge, draw, settle } from "../testing/dom";
import { subjectsViewRecord } from "../testing/records";
import { firstPageState, pageReducer } from "./pageState";
import type { Asked } from "./view";
import { useNames } from "./useNames";

// The names of job 7 under the page's own state, each question it asked kept.
function Names({ seen }: { seen: Asked[] }) {
  const [state, dispatch] = useReducer(pageReducer, firstPageState);
  if (seen[seen.length - 1] !== state.asked) seen.push(state.asked);
  const names = useNames(7, state.asked, dispatch);
  return <output>{names.view?.job ?? ""}</output>;
}

describe("the job's names", () => {
  it.each([
    ["none", null],
    ["a stored one", "class"],
  ])(
    "read the stored grouping (%s) and then the names once, the question asked again only for a new grouping",
    async (_, stored) => {
      const { calls } = answeringBridge({
        group_by: () => stored,
        subjects: () => subjectsViewRecord({ job: 7, groupBy: stored }),
      });
      const seen: Asked[] = [];
      const drawn = await draw(<Names seen={seen} />, { bridged: true });
      await settle();
      expect(drawn.host.querySelector("output")?.textContent).toBe("7");
      expect(calls.filter((c) => c.command === "subjects")).toHaveLength(1);
      expect(seen.map((a) => a.groupBy)).toEqual(stored === null ? [null] : [null, stored]);
    },
  );
});
