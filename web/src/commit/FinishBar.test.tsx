// @vitest-environment happy-dom
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clockFormats, forgetPlatformWords, storePlatformWords, type Said } from "../words";
import { all, answeringBridge, click, draw, textOf } from "../testing/dom";
import type { CommitOutcome } from "./words";
import { useFinishBar, type FinishBarProps } from "./FinishBar";
import { CommitRunner, type PlanReply, type Readiness } from "./runner";
import type { ScanRunner } from "../scan/runner";
import { passRecord, photoSheetRecord, scanStateRecord } from "../testing/records";
import { voiced } from "../testing/voice";

const plan = (more: Partial<Readiness>): Readiness => ({
  frames: 10,
  deliveries: 8,
  subjects: 8,
  codeFrames: 8,
  overCodeLimit: null,
  adjudicated: 0,
  devices: 1,
  blockers: [],
  notJpeg: [],
  informational: 0,
  codes: { unresolved: 0, notRead: 0, stale: 0, unreadable: 0 },
  committed: 0,
  toWrite: 8,
  toReset: 0,
  ...more,
});

// The bar's title-bar control and band for a job whose plan reads `p`.
async function drawn(p: Readiness): Promise<string> {
  const reply: PlanReply = { committed: 0, reading: { status: "read", detail: p } };
  const commits = new CommitRunner(
    { plan: () => Promise.resolve(reply), commit: () => Promise.reject(), restore: () => Promise.reject() },
    () => {},
  );
  commits.setScope("ann");
  expect(await commits.ask(7)).toBe("adopted");
  const sheet = photoSheetRecord({
    state: scanStateRecord({
      state: { phase: "scanned", detail: { photos: 10, bodies: 1, finishedAtMs: 1 } },
      folder: "/pics/Export",
    }),
    calibration: {
      days: [{ day: "d", passes: [passRecord({ device: "dev-b", phone: "Ben" })] }],
      refused: null,
      attention: 0,
    },
  });
  const props: FinishBarProps = {
    job: { id: 7, lead: "Oak Primary" },
    board: null,
    commits,
    scans: { running: null } as ScanRunner,
    sheet,
    say: () => {},
    onUpload: () => {},
    formats: clockFormats("by-region"),
  };
  function Bar() {
    const bar = useFinishBar(props);
    return (
      <>
        {bar.control}
        {bar.band}
      </>
    );
  }
  return renderToStaticMarkup(voiced(<Bar />));
}

describe("the finish bar", () => {
  beforeEach(() =>
    storePlatformWords({
      platform: "linux",
      fileManager: "Files",
      dock: "dock",
      keychain: "keyring",
      keychainCanBeUnlocked: true,
      keychainMayAsk: false,
      appDataFolder: ".local/share",
      pathSeparators: "/",
      appIconCanChange: false,
    }),
  );
  afterEach(() => forgetPlatformWords());

  it("offers the upload in the accent while the job can start", async () => {
    const html = await drawn(plan({}));
    expect(html).toContain('class="combo accent ready"');
    expect(html).toContain('aria-label="Upload to GotPhoto…"');
    expect(html).not.toContain("up-held");
  });

  it("holds the job back with a band of what must be settled, each blocker in its upload form", async () => {
    const html = await drawn(
      plan({
        blockers: [
          { blocker: "unbound-walk-up", device: "dev-b", seq: 3 },
          { blocker: "integrity", finding: { finding: "seq-gap", device: "dev-b", missingFrom: 4, missingThrough: 6 } },
        ],
      }),
    );
    expect(html).toContain('class="combo held"');
    expect(html).toContain('aria-describedby="up-held-says"');
    expect(html).toContain('<span id="up-held-title">Not ready to upload</span>');
    expect(html).toContain("2 things to settle");
    expect(html).toContain(
      "<p>A walk-up created on Ben&#x27;s phone is not in GotPhoto&#x27;s records yet, so nothing can be uploaded until they are.</p>",
    );
    expect(html).toContain(
      "<p>The log from Ben&#x27;s phone cannot be trusted here: some of its taps have not arrived yet.</p>",
    );
  });

  it("writes the codes from its menu after its question, naming the codes' time in the page's clock", async () => {
    const reply: PlanReply = { committed: 0, reading: { status: "read", detail: plan({}) } };
    const codesAsOfMs = new Date(2026, 2, 4, 13, 5, 9).getTime();
    const written: number[] = [];
    const spoken: Said[] = [];
    const commits = new CommitRunner(
      {
        plan: () => Promise.resolve(reply),
        commit: (job) => {
          written.push(job);
          const outcome: CommitOutcome = {
            outcome: "written",
            detail: { written: 8, putBack: 0, refused: [], codesAsOfMs, overCodeLimit: null },
          };
          return Promise.resolve(outcome);
        },
        restore: () => Promise.reject(),
      },
      (said) => spoken.push(said),
    );
    commits.setDevice("computer");
    commits.setScope("ann");
    const sheet = photoSheetRecord({
      state: scanStateRecord({
        state: { phase: "scanned", detail: { photos: 10, bodies: 1, finishedAtMs: 1 } },
        folder: "/pics/Export",
      }),
    });
    const menus: string[][] = [];
    const { calls } = answeringBridge({
      manual_upload_tool: () => "",
      survey_upload: () => ({ outcome: "not-ready", detail: { why: "waiting" } }),
      // The platform's menu answers the item whose title is "Write Codes into Photos…".
      popup_menu: (args) => {
        const entries = args.entries as { kind: string; id?: string; title?: string; enabled?: boolean }[];
        menus.push(entries.filter((e) => e.kind === "item" && e.enabled).map((e) => e.title!));
        return entries.find((e) => e.title === "Write Codes into Photos…")?.id ?? null;
      },
    });
    function Bar() {
      const bar = useFinishBar({
        job: { id: 7, lead: "Oak Primary" },
        board: null,
        commits,
        scans: { running: null } as ScanRunner,
        sheet,
        say: () => {},
        onUpload: () => {},
        formats: clockFormats("twenty-four-hour", "en-US"),
      });
      return (
        <>
          {bar.control}
          {bar.message}
          {bar.sheets}
        </>
      );
    }
    const { host } = await draw(<Bar />, { bridged: true });
    await click(host.querySelector(".combo-arrow")!);
    expect(calls.map((c) => c.command)).toContain("popup_menu");
    expect(menus[0]).toContain("Write Codes into Photos…");
    // Its question is up; nothing is written before it is answered.
    const question = host.querySelector<HTMLDialogElement>('dialog[aria-labelledby="commit-question"]')!;
    expect(question.open).toBe(true);
    expect(written).toEqual([]);
    await click(all(question, "button").find((b) => textOf(b) === "Write Access Codes")!);
    expect(written).toEqual([7]);
    expect(question.open).toBe(false);
    expect(spoken.map((s) => s.text).join(" ")).toContain(
      "The access codes are the ones fetched at 13:05:09 on Mar 4, 2026, because GotPhoto could not be reached.",
    );
  });
});
