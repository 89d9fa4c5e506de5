import { describe, expect, it } from "vitest";
import { PracticeBackEnd } from "../practice/answerer";
import { waitsForName, type PhotoSheet } from "../job/view";
import { PageTips, pageFacts, type PageFacts } from "./pageTips";
import { scanStateRecord } from "../testing/records";
import { TipsStore } from "./state";
import type { Tip } from "./words";

const facts = (change: Partial<PageFacts> = {}): PageFacts => ({
  noFolder: false,
  waiting: 0,
  moves: "",
  anyNamed: false,
  nameSelected: false,
  onUploadsBoard: false,
  ...change,
});

// Tips on, with `retired` already retired; `told` collects retire_tip calls.
async function tipsOn(...retired: Tip[]) {
  const told: Tip[] = [];
  const store = new TipsStore(async (tip) => void told.push(tip));
  store.read(async () => ({ hidden: false, retired }));
  await new Promise((r) => setTimeout(r, 0));
  return { store, told, tips: () => store.context() };
}

describe("the job page's tip", () => {
  it.each([
    ["no folder", facts({ noFolder: true, waiting: 3 }), [], "folder"],
    ["no folder, folder retired", facts({ noFolder: true, waiting: 3 }), ["folder"], null],
    ["photos waiting", facts({ waiting: 2, moves: "p1:a", anyNamed: true }), [], "attention"],
    ["a move made", facts({ moves: "p1:a", anyNamed: true }), [], "correction"],
    ["names given, none picked", facts({ anyNamed: true }), [], "matched"],
    ["a name picked, nothing waits", facts({ anyNamed: true, nameSelected: true }), [], "finish"],
    ["on the uploads board", facts({ anyNamed: true, nameSelected: true, onUploadsBoard: true }), [], null],
    ["nothing named", facts(), [], null],
  ] as const)("with %s is %s", async (_, f, retired, tip) => {
    const { tips } = await tipsOn(...retired);
    expect(new PageTips().choose(f, tips())).toBe(tip);
  });

  it("is none with tips hidden, and nothing retires itself", async () => {
    const told: Tip[] = [];
    const store = new TipsStore(async (tip) => void told.push(tip));
    store.read(async () => ({ hidden: true, retired: [] }));
    await new Promise((r) => setTimeout(r, 0));
    const page = new PageTips();
    expect(page.choose(facts({ noFolder: true }), store.context())).toBeNull();
    store.context().drawn("folder");
    page.settle(facts(), store.context());
    expect(told).toEqual([]);
  });

  it("retires attention once the one waiting photo is named, only when it was drawn", async () => {
    for (const drawn of [true, false]) {
      const { tips, told } = await tipsOn();
      const page = new PageTips();
      expect(page.choose(facts({ waiting: 1 }), tips())).toBe("attention");
      if (drawn) tips().drawn("attention");
      const named = facts({ waiting: 0, anyNamed: true, moves: "p1:zara" });
      page.settle(named, tips());
      expect(told).toEqual(drawn ? ["attention"] : []);
      // Never chosen again once the count dropped, drawn or not.
      expect(page.choose(facts({ waiting: 1, moves: "p1:zara", anyNamed: true }), tips())).toBe("correction");
    }
  });

  it("retires correction when the moves change from those it was first shown with", async () => {
    const { tips, told } = await tipsOn();
    const page = new PageTips();
    expect(page.choose(facts({ moves: "p1:a" }), tips())).toBe("correction");
    tips().drawn("correction");
    page.settle(facts({ moves: "p1:a" }), tips());
    expect(told).toEqual([]);
    page.settle(facts({ moves: "p1:b" }), tips());
    expect(told).toEqual(["correction"]);
  });

  it.each([
    ["folder", facts({ noFolder: false })],
    ["matched", facts({ nameSelected: true })],
    ["finish", facts({ onUploadsBoard: true })],
  ] as const)("retires %s on its condition once drawn", async (tip, f) => {
    const { tips, told } = await tipsOn();
    tips().drawn(tip);
    new PageTips().settle(f, tips());
    expect(told).toEqual([tip]);
  });
});

describe("what a job page tells the tips", () => {
  it("reads the waiting photos, the moves and the folder from the photo sheet", () => {
    const back = new PracticeBackEnd(Date.UTC(2026, 0, 5, 9), undefined, { now: () => 42 });
    const read = (): PhotoSheet => back.photoSheet();
    expect(pageFacts(null, waitsForName, false, false)).toBeNull();
    expect(pageFacts(read(), waitsForName, false, false)).toEqual(facts({ waiting: 1, anyNamed: true, moves: "" }));
    back.answer("move_photos", { job: 1, photos: ["IMG_2047.JPG"], to: { kind: "name", key: "subject:107" } });
    expect(pageFacts(read(), waitsForName, true, true)).toEqual(
      facts({
        waiting: 0,
        anyNamed: true,
        moves: "IMG_2047.JPG:subject:107",
        nameSelected: true,
        onUploadsBoard: true,
      }),
    );
    const unbound = { ...read(), state: scanStateRecord() };
    expect(pageFacts(unbound, waitsForName, false, false)?.noFolder).toBe(true);
  });
});
