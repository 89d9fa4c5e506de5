import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clockFormats, forgetPlatformWords, storePlatformWords } from "../words";
import { useFinishBar, type FinishBarProps } from "./FinishBar";
import { CommitRunner, type PlanReply, type Readiness } from "./runner";
import type { ScanRunner } from "../scan/runner";
import type { PhotoSheet } from "../job/view";

const plan = (more: Partial<Readiness>): Readiness => ({
  frames: 10,
  codeFrames: 8,
  overCodeLimit: null,
  blockers: [],
  notJpeg: [],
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
  const sheet = {
    state: { state: { phase: "scanned", detail: { photos: 10, bodies: 1, finishedAtMs: 1 } }, bodies: [], folder: "/pics/Export" },
    photos: { photos: [] },
    calibration: { days: [{ day: "d", passes: [{ device: "dev-b", phone: "Ben" }] }] },
  } as unknown as PhotoSheet;
  const props: FinishBarProps = {
    job: { id: 7, lead: "Oak Primary" },
    provider: "GotPhoto",
    device: "computer",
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
  return renderToStaticMarkup(<Bar />);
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
          { blocker: "unbound-walk-up", device: "dev-b" },
          { blocker: "integrity", finding: { finding: "seq-gap", device: "dev-b" } },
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
    expect(html).toContain("<p>The log from Ben&#x27;s phone cannot be trusted here: some of its taps have not arrived yet.</p>");
  });
});
