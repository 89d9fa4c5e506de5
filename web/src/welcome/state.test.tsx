import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { GuideStore, noTips, PlayGate, TipsStore, WelcomeStore, type Guide, type Kept } from "./state";
import { PracticeOffer, TipsContext } from "./tips";
import { keyframesOf } from "./Welcome";
import type { Tip } from "./words";
import { voiced } from "../testing/voice";

const settle = () => new Promise((r) => setTimeout(r, 0));

// A call answered when the test says so.
function deferred<T>() {
  let answer: (v: T) => void = () => {};
  const promise = new Promise<T>((r) => (answer = r));
  return { promise, answer };
}

describe("the welcome question", () => {
  it.each([
    [true, { owed: true, showing: true }],
    [false, { owed: false, showing: false }],
    [null, { owed: false, showing: false }],
  ])("owed %j shows %j", (owed, shown) => {
    const w = new WelcomeStore(async () => null);
    w.answered(owed);
    expect(w.value).toEqual(shown);
  });

  it("holds the window until answered and while a first welcome shows, not for one from the menu", () => {
    const w = new WelcomeStore(async () => null);
    expect(w.held(true)).toBe(true);
    w.answered(true);
    expect(w.held(false)).toBe(false);
    expect(w.held(true)).toBe(true);
    const later = new WelcomeStore(async () => null);
    later.answered(false);
    later.show();
    expect(later.value.showing).toBe(true);
    expect(later.held(true)).toBe(false);
  });

  it("finishing once calls welcome_continued once, however the sheet closed", () => {
    let continued = 0;
    const w = new WelcomeStore(async () => void continued++);
    w.answered(true);
    w.finish();
    w.finish();
    expect(continued).toBe(1);
    expect(w.value).toEqual({ owed: false, showing: false });
  });
});

describe("the tips", () => {
  const kept = (hidden: boolean, ...retired: Tip[]) => ({ hidden, retired });

  it("are off until read, and with tips hidden show nothing", async () => {
    const t = new TipsStore(async () => null);
    expect(t.context().on).toBe(false);
    t.read(async () => kept(true));
    await settle();
    expect(t.context().on).toBe(false);
    expect(t.context().shows("folder")).toBe(false);
  });

  it("show what is not retired, and a retire here hides at once and tells the back end", async () => {
    const told: Tip[] = [];
    const t = new TipsStore(async (tip) => void told.push(tip));
    t.read(async () => kept(false, "folder"));
    await settle();
    const c = t.context();
    expect([c.shows("folder"), c.shows("matched")]).toEqual([false, true]);
    c.retire("matched");
    expect(t.context().shows("matched")).toBe(false);
    expect(told).toEqual(["matched"]);
  });

  it("follow a retire in another window, and drop a read that answers after it", async () => {
    const t = new TipsStore(async () => null);
    const late = deferred<Kept>();
    t.read(() => late.promise);
    t.changed({ kept: kept(false, "finish") });
    late.answer(kept(false));
    await settle();
    expect(t.context().shows("finish")).toBe(false);
    expect(t.context().shows("folder")).toBe(true);
  });

  it("remember which were drawn in this window's life", () => {
    const t = new TipsStore(async () => null);
    t.context().drawn("attention");
    expect([t.context().seen("attention"), t.context().seen("folder")]).toEqual([true, false]);
    expect(noTips.shows("folder")).toBe(false);
  });
});

describe("the practice offer", () => {
  const none: Guide = { opened: false, finished: false, declined: false };
  const offer = async (tipsHidden: boolean, guide: Guide | null) => {
    const tips = new TipsStore(async () => null);
    tips.read(async () => ({ hidden: tipsHidden, retired: [] }));
    const g = new GuideStore();
    if (guide) g.read(async () => guide);
    await settle();
    return renderToStaticMarkup(
      voiced(
        <TipsContext.Provider value={tips.context()}>
          <PracticeOffer guide={g} />
        </TipsContext.Provider>,
      ),
    );
  };

  it("shows while tips are on and practice was neither opened, finished nor declined", async () => {
    const html = await offer(false, none);
    expect(html).toContain('<aside class="tip" aria-label="Tip"><p>Try a practice photo day with made-up names.');
    expect(html).toContain(">Open Practice Photo Day</button>");
    expect(html).toContain('aria-label="Dismiss Tip" title="Dismiss Tip"');
  });

  it.each([
    ["tips hidden", true, none],
    ["guide unknown", false, null],
    ["opened", false, { ...none, opened: true }],
    ["finished", false, { ...none, finished: true }],
    ["declined", false, { ...none, declined: true }],
  ])("is absent with %s", async (_, hidden, guide) => {
    expect(await offer(hidden, guide)).toBe("");
  });

  it("follows the guide's event over a reply that lands after it", async () => {
    const g = new GuideStore();
    const late = deferred<Guide>();
    g.read(() => late.promise);
    g.changed({ guide: { ...none, declined: true } });
    late.answer(none);
    await settle();
    expect(g.value?.declined).toBe(true);
  });
});

describe("the illustration", () => {
  it("plays once for two presses within 3.7 s, and again once the gate opens", () => {
    const gate = new PlayGate();
    expect(gate.ask(0, 2700)).toBe(true);
    expect(gate.ask(3699, 2700)).toBe(false);
    expect(gate.ask(3700, 2700)).toBe(true);
    gate.reset();
    expect(gate.ask(3701, 2300)).toBe(true);
  });

  it("keys its frames on offsets of the whole play", () => {
    const teddy = keyframesOf("teddy");
    expect(teddy[0]).toMatchObject({ offset: 0, opacity: 1, transform: "translate(6px, 100px) rotate(0deg)" });
    expect(teddy.at(-1)?.offset).toBe(1);
    expect(teddy.map((f) => f.offset)).toEqual([...teddy.map((f) => f.offset)].sort((a, b) => Number(a) - Number(b)));
    for (const part of ["shadow", "arm", "eyes", "smile", "oh"]) expect(keyframesOf(part).at(-1)?.offset).toBe(1);
  });
});
