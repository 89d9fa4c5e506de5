// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { JobsList, type JobsListProps } from "./JobsList";
import type { JobsView } from "./list";
import type { JobHolding } from "./words";
import { all, answeringBridge, click, contextMenu, draw, type Answer } from "../testing/dom";
import { withLinuxWords } from "../testing/platformWords";

withLinuxWords();

const view: JobsView = {
  rows: [
    {
      id: 7,
      lead: "Oak Primary",
      detail: "",
      band: "active",
      day: { year: 2026, month: 3, day: 4, daysAgo: 0 },
      expected: 120,
    },
    {
      id: 8,
      lead: "Elm Secondary",
      detail: "",
      band: "active",
      day: { year: 2026, month: 3, day: 5, daysAgo: -1 },
      expected: null,
    },
  ],
  held: 0,
  pulledAtMs: 1,
  refusal: null,
  query: "",
};

const absent = (job: number): JobHolding => ({
  job,
  state: "absent",
  subjects: null,
  pulledAtMs: null,
  closedAtMs: null,
  closedBy: null,
  offer: { act: "download" },
  openable: false,
  colleaguesTaps: false,
});

function list(answers: Record<string, Answer>) {
  const started: number[] = [];
  const { calls, bridge } = answeringBridge({
    jobs: () => view,
    restore_jobs: () => view,
    refresh_jobs: () => view,
    offer_search: () => null,
    select_job: () => null,
    "plugin:event|listen": () => 1,
    ...answers,
  });
  const props: JobsListProps = {
    holdings: { reading: 1, jobs: [absent(7), absent(8)], couldNotBeRead: false },
    rereadHoldings: () => {},
    download: { running: null, last: null, start: (job) => started.push(job), dismiss: () => {} },
    open: () => {},
    askUploadLeft: () => Promise.resolve(false),
  };
  return { calls, bridge, started, node: <JobsList {...props} /> };
}

const rowOf = (host: HTMLElement, job: number) => host.querySelector<HTMLElement>(`li.job[data-job="${job}"]`)!;

describe("the jobs list's context menu", () => {
  it("asks for the platform's Job menu at the pointer, on the row it selects", async () => {
    const { calls, node } = list({ popup_job_menu: () => null });
    const { host } = await draw(node);
    const row = rowOf(host, 8);
    await contextMenu(row, 40, 60);
    expect(row.getAttribute("aria-selected")).toBe("true");
    expect(calls.filter((c) => c.command === "popup_job_menu").map((c) => c.args)).toEqual([{ job: 8, x: 40, y: 60 }]);
    expect(calls.filter((c) => c.command === "select_job").at(-1)?.args).toEqual({ job: 8 });
  });

  it("leaves a Job menu that could not be put up at that, with no menu of the page's own", async () => {
    const { calls, started, node } = list({
      popup_job_menu: () => Promise.reject("no menu on this display"),
      popup_menu: () => "0",
    });
    const { host } = await draw(node);
    await contextMenu(rowOf(host, 7), 10, 20);
    expect(calls.map((c) => c.command)).toContain("popup_job_menu");
    expect(calls.map((c) => c.command)).not.toContain("popup_menu");
    expect(all(document.body, "[role=menu]")).toEqual([]);
    expect(started).toEqual([]);
    // The row's own button still offers its act.
    const download = all(rowOf(host, 7), "button").find((b) => b.textContent === "Download");
    expect(download).toBeDefined();
    await click(download!);
    expect(started).toEqual([7]);
  });
});

describe("the jobs list's events", () => {
  it("hears the menu bar's search while drawn and unlistens each event it heard when it goes", async () => {
    let listener = 1;
    const { calls, bridge, node } = list({ "plugin:event|listen": () => listener++ });
    // The back end's side of delivery: the callbacks the shell registered.
    const callbacks = new Map<number, (value: unknown) => void>();
    let nextCallback = 100;
    bridge.transformCallback = (callback) => {
      callbacks.set(nextCallback, callback);
      return nextCallback++;
    };
    bridge.unregisterCallback = (id) => void callbacks.delete(id);
    const send = (event: string) =>
      calls
        .filter((c) => c.command === "plugin:event|listen" && c.args.event === event)
        .forEach((c) => callbacks.get(c.args.handler as number)?.({ event, id: 1, payload: null }));

    const { host, redraw } = await draw(node);
    const listens = calls.filter((c) => c.command === "plugin:event|listen");
    expect(listens.map((c) => c.args.event).sort()).toEqual(["act-on-the-selected-job", "search"]);
    send("search");
    expect(document.activeElement).toBe(host.querySelector('input[type="search"]'));

    await redraw(null);
    const unlistened = calls.filter((c) => c.command === "plugin:event|unlisten").map((c) => c.args);
    expect(unlistened).toEqual(
      expect.arrayContaining([
        { event: "act-on-the-selected-job", eventId: 1 },
        { event: "search", eventId: 2 },
      ]),
    );
    expect(unlistened).toHaveLength(2);
    expect(callbacks.size).toBe(0);
  });
});
