import { afterEach, describe, expect, it, vi } from "vitest";
import * as bindings from "../ipc/bindings";
import { Channel, installBridge } from "../ipc/shell";
import { symbolRecord } from "../testing/records";
import { PracticeBackEnd, type Surface } from "./answerer";
import { answeringFetch, installAnswerer } from "./bridge";
import { ODD_PHOTO, ZARA, cameraTime, type Clock } from "./day";
import type { Seen } from "./lessons";

const START = Date.UTC(2026, 8, 14, 10, 0, 0);
// A zone two hours ahead of UTC: a camera shows local time carried as UTC.
const clock: Clock = { startedAtMs: START, zoneOffsetMinutes: -120 };

function backEnd(now = START + 1000) {
  const later: (() => void)[] = [];
  const seen: Seen[] = [];
  const warned: string[] = [];
  const back = new PracticeBackEnd(
    START,
    undefined,
    { now: () => now, later: (run) => later.push(run), warn: (t) => warned.push(t) },
    clock,
  );
  back.onSeen((s) => seen.push(s));
  return { back, later, seen, warned };
}

const sheetRows = (back: PracticeBackEnd) => back.photoSheet().photos.photos;
const row = (back: PracticeBackEnd, id: string) => sheetRows(back).find((p) => p.id === id)!;

describe("the practice day", () => {
  it("shoots two photos per tap after the tap's camera time, and the odd photo just before Kai's tap", () => {
    const { back } = backEnd();
    const rows = sheetRows(back);
    expect(rows.map((r) => r.id)).toEqual([...Array.from({ length: 12 }, (_, i) => `IMG_${2001 + i}.JPG`), ODD_PHOTO]);
    // Liam's tap, 52 minutes before the start, at local wall time.
    const liam = cameraTime(clock, 52);
    expect(liam).toBe(START + 120 * 60_000 - 52 * 60_000);
    expect([rows[0].shotAtMs - liam, rows[1].shotAtMs - liam]).toEqual([20_000, 35_000]);
    expect(row(back, ODD_PHOTO).shotAtMs).toBe(cameraTime(clock, 36) - 900);
    expect(row(back, ODD_PHOTO)).toMatchObject({ status: "undecided", subjects: [] });
    expect(row(back, ODD_PHOTO).nearby).toHaveLength(2);
    expect(row(back, "IMG_2003.JPG").subjects.map((s) => s.key)).toEqual(["subject:104"]);
  });

  it("lists the roster, narrowed by a word's beginning, in either order", () => {
    const { back } = backEnd();
    const all = back.subjects({ query: "", within: [], order: "given-name" });
    expect(all.rows).toHaveLength(16);
    expect(all.rows.find((r) => r.key === "subject:104")).toMatchObject({ taps: 2, name: "Noah Williams", rank: null });
    const brien = back.subjects({ query: " bri ", within: [], order: "family-name" });
    expect(brien.rows.map((r) => r.name)).toEqual(["O'Brien, Liam"]);
    expect(brien.rows[0].rank).toBe(0);
    expect(all.menu.map((m) => m.subjects)).toEqual([16, 8, 8]);
  });
});

describe("moves and undoing them", () => {
  it("files the odd photo under Zara, and takes the move back only by its own time", () => {
    const { back, seen } = backEnd();
    expect(back.answer("move_photos", { job: 1, photos: [ODD_PHOTO], to: { kind: "name", key: ZARA } })).toEqual({
      outcome: "moved",
      detail: { count: 1, atMs: START + 1000 },
    });
    expect(row(back, ODD_PHOTO).subjects.map((s) => s.key)).toEqual([ZARA]);
    expect(row(back, ODD_PHOTO).moved).toMatchObject({ from: [], atMs: START + 1000, confirmed: false });
    expect(back.answer("undo_move", { job: 1, press: { photo: ODD_PHOTO, atMs: START } })).toEqual({
      outcome: "refused",
      detail: { refusal: "superseded" },
    });
    expect(back.answer("undo_move", { job: 1, press: { photo: ODD_PHOTO, atMs: START + 1000 } })).toEqual({
      outcome: "undone",
    });
    expect(row(back, ODD_PHOTO).subjects).toEqual([]);
    expect(seen).toEqual([
      { seen: "moved", photos: [ODD_PHOTO], to: ZARA },
      { seen: "undone", photos: [ODD_PHOTO] },
    ]);
  });

  it("keeps a photo's matched name when moved to it, and marks Remove Name and confirmations as moves", () => {
    const { back } = backEnd();
    back.call("move_photos", { photos: ["IMG_2003.JPG"], to: { key: "subject:104" } });
    expect(row(back, "IMG_2003.JPG").moved).toBeNull();
    back.call("move_photos", { photos: ["IMG_2004.JPG"], to: null });
    expect(row(back, "IMG_2004.JPG")).toMatchObject({ subjects: [], moved: { from: [{ key: "subject:104" }] } });
    back.call("confirm_photo", { photo: "IMG_2005.JPG", to: "subject:107" });
    expect(row(back, "IMG_2005.JPG").moved).toMatchObject({ confirmed: true });
  });

  it("hides and unhides photos out of the sheet", () => {
    const { back } = backEnd();
    expect(back.answer("hide_photos", { job: 1, photos: ["IMG_2001.JPG"] })).toEqual({
      outcome: "done",
      detail: { count: 1 },
    });
    expect(sheetRows(back).some((p) => p.id === "IMG_2001.JPG")).toBe(false);
    expect((back.call("hidden_photos", {}) as { photos: { id: string }[] }).photos.map((p) => p.id)).toEqual([
      "IMG_2001.JPG",
    ]);
    back.call("unhide_photos", { photos: ["IMG_2001.JPG"] });
    expect(sheetRows(back)).toHaveLength(13);
  });
});

describe("writing codes and uploading", () => {
  type Survey = {
    schemes: {
      albums: { name: string; existing: boolean; new: number; here: number; updated: number }[];
      toUpload: number;
      already: number;
      toUpdate: number;
    }[];
    uploadedUnder: number | null;
  };
  const survey = (back: PracticeBackEnd) => (back.call("survey_upload", {}) as { detail: Survey }).detail;

  it("counts the named photos for writing codes and in the plan", () => {
    const { back } = backEnd();
    expect(back.commitPlan().reading.detail).toMatchObject({ toWrite: 12, toReset: 0 });
    expect(back.call("commit_job", {})).toMatchObject({ outcome: "written", detail: { written: 12 } });
    expect(back.commitPlan()).toMatchObject({ committed: 12, reading: { detail: { toWrite: 0, toReset: 12 } } });
    expect(back.call("restore_job", {})).toMatchObject({ outcome: "restored", detail: { restored: 12 } });
  });

  it("after an upload shows the albums as existing and every photo here; a later move makes one updated", () => {
    const { back, later, seen } = backEnd();
    const before = survey(back);
    expect(before.uploadedUnder).toBeNull();
    expect(before.schemes[0].albums.map((a) => [a.name, a.new, a.existing])).toEqual([["Grade 1", 12, false]]);
    expect(back.call("upload_job", {})).toEqual({ outcome: "queued", detail: { press: 1 } });
    expect(seen).toEqual([]);
    later.forEach((run) => run());
    expect(seen).toEqual([{ seen: "uploaded" }]);
    const after = survey(back);
    expect(after.uploadedUnder).toBe(0);
    expect(after.schemes[0]).toMatchObject({ toUpload: 0, already: 12, albums: [{ existing: true, here: 12 }] });
    back.call("move_photos", { photos: ["IMG_2001.JPG"], to: { key: "subject:107" } });
    expect(survey(back).schemes[0]).toMatchObject({ toUpdate: 1, already: 11 });
    expect((back.uploads().rows[0] as { press: number }).press).toBe(1);
  });
});

describe("the uploads control and fix band in practice", () => {
  it("clears the ended upload from the list until the next one, saying so on the uploads event", () => {
    const { back, later } = backEnd();
    const heard: unknown[] = [];
    back.call("plugin:event|listen", {
      event: "uploads-changed",
      handler: (r: { event: string }) => heard.push(r.event),
    });
    expect(back.call("clear_uploads", {})).toBe(0);
    expect(heard).toEqual([]);
    back.call("upload_job", {});
    later.forEach((run) => run());
    expect(back.uploads().rows).toHaveLength(1);
    expect(back.call("clear_uploads", {})).toBe(1);
    expect(back.uploads().rows).toEqual([]);
    expect(heard).toEqual(["uploads-changed", "uploads-changed"]);
    // The upload itself still counts: the albums exist, the photos are there.
    expect((back.call("survey_upload", {}) as { detail: { uploadedUnder: number | null } }).detail.uploadedUnder).toBe(
      0,
    );
    back.call("upload_job", {});
    expect(back.uploads().rows).toMatchObject([{ press: 2 }]);
  });

  it.each<[string, Record<string, unknown>, unknown, boolean]>([
    ["keep_awake", {}, false, false],
    ["has_lid", {}, false, false],
    ["show_job_in_provider", { job: 1 }, false, true],
    ["show_help_article", { article: "selling" }, false, true],
  ])("%s answers %j, saying it is outside practice: %s", (command, args, answer, outside) => {
    const told: string[] = [];
    const warned: string[] = [];
    const back = new PracticeBackEnd(
      START,
      undefined,
      { outside: () => told.push(command), warn: (t) => warned.push(t) },
      clock,
    );
    expect(back.call(command, args)).toEqual(answer);
    expect(told).toEqual(outside ? [command] : []);
    expect(warned).toEqual([]);
  });
});

describe("the rest of the commands", () => {
  it("answers the fixed ones, and an unknown one with null and a warning", () => {
    const { back, warned } = backEnd();
    expect(back.call("tips", {})).toEqual({ hidden: true, retired: [] });
    expect(back.call("tile_size", {})).toBe(100);
    expect(back.call("choose_tile_size", { percent: 500 })).toBe(300);
    expect(back.call("manual_upload_tool", {})).toBe("");
    expect(back.call("offer_search", { offered: true })).toBeNull();
    expect(warned).toEqual([]);
    expect(back.call("start_scan", {})).toBeNull();
    expect(warned).toEqual(["practice: no answer for start_scan"]);
  });

  it("scales a symbol drawn in advance to the asked size, and has none for a missing one or size", () => {
    const drawn = { pointSize: 32, drawn: { xmark: symbolRecord({ url: "data:x", pixelScale: 2 }) } };
    const back = new PracticeBackEnd(START, undefined, { symbols: () => drawn }, clock);
    expect(back.call("system_symbol", { name: "xmark", pointSize: 16 })).toMatchObject({
      url: "data:x",
      pixelScale: 4,
    });
    expect(back.call("system_symbol", { name: "gear", pointSize: 16 })).toBeNull();
    expect(back.call("system_symbol", { name: "xmark", pointSize: 0 })).toBeNull();
  });

  it("toggles the look panel and says when it is shown", () => {
    const looked: (string | null)[] = [];
    const back = new PracticeBackEnd(START, undefined, { lookAt: (p) => looked.push(p) }, clock);
    const shown: unknown[] = [];
    back.call("plugin:event|listen", {
      event: "quick-look-shown",
      handler: (r: { payload: unknown }) => shown.push(r.payload),
    });
    back.call("quick_look", { at: "IMG_2001.JPG", how: "follow" });
    back.call("quick_look", { at: "IMG_2001.JPG", how: "toggle" });
    back.call("quick_look", { at: "IMG_2002.JPG", how: "follow" });
    back.call("quick_look", { at: "IMG_2002.JPG", how: "toggle" });
    expect(looked).toEqual(["IMG_2001.JPG", "IMG_2002.JPG", null]);
    expect(shown).toEqual([{ shown: true }, { shown: false }]);
  });
});

describe("the page's command interface in practice", () => {
  afterEach(() => installBridge(undefined));

  it("without the shell, the job page's calls, events and progress channels are answered in the page", async () => {
    const surface: Surface = { later: (run) => run() };
    const back = new PracticeBackEnd(START, undefined, surface, clock);
    const offline: typeof fetch = () => Promise.reject(new Error("no network"));
    const host = { fetch: offline };
    surface.runCallback = installAnswerer(host, () => back);
    const sheet = await bindings.photoSheet(1);
    expect(sheet.photos.photos).toHaveLength(13);
    const heard: unknown[] = [];
    const stop = await bindings.events.uploadsChanged.listen((r) => heard.push(r.event));
    const progress: unknown[] = [];
    await bindings.surveyUpload(1, false, false, new Channel((m) => progress.push(m)));
    expect(progress).toEqual([{ done: 1, of: 1 }]);
    await bindings.uploadJob(1, ["Group"], "");
    expect(heard).toEqual(["uploads-changed"]);
    stop();
    await bindings.uploadJob(1, ["Group"], "");
    expect(heard).toHaveLength(1);
  });

  it("inside the shell, command fetches are answered here and other fetches pass on", async () => {
    const back = new PracticeBackEnd(START, undefined, {}, clock);
    const passOn = vi.fn<typeof fetch>(async () => new Response("outside"));
    const f = answeringFetch(() => back, passOn);
    const call = await f("ipc://localhost/" + encodeURIComponent("plugin:event|listen"), {
      method: "POST",
      body: JSON.stringify({ event: "search", handler: 7 }),
    });
    expect([call.ok, call.headers.get("Content-Type"), await call.json()]).toEqual([true, "application/json", 1]);
    const empty = await f("http://ipc.localhost/tile_size", { method: "POST" });
    expect(await empty.json()).toBe(100);
    expect(await (await f("app://localhost/assets/x.js")).text()).toBe("outside");
    expect(passOn).toHaveBeenCalledTimes(1);
  });

  it("a symbol is drawn from those the window was handed, or by the shell when it was handed none", async () => {
    const symbol = "ipc://localhost/system_symbol";
    const ask = { method: "POST", body: JSON.stringify({ name: "folder", pointSize: 16, weight: 500, scale: 2 }) };
    const drawn = { pointSize: 32, drawn: { folder: symbolRecord({ pixelsWide: 4, pixelsHigh: 4, pixelScale: 2 }) } };
    const handed = new PracticeBackEnd(START, undefined, { symbols: () => drawn }, clock);
    const bare = new PracticeBackEnd(START, undefined, { symbols: () => undefined }, clock);
    const passOn = vi.fn<typeof fetch>(async () => new Response(JSON.stringify({ from: "shell" })));
    const fromHanded = await (await answeringFetch(() => handed, passOn)(symbol, ask)).json();
    expect(fromHanded).toMatchObject({ pixelsWide: 4, pixelScale: 4 });
    expect(passOn).not.toHaveBeenCalled();
    const fromShell = await (await answeringFetch(() => bare, passOn)(symbol, ask)).json();
    expect(fromShell).toEqual({ from: "shell" });
    expect(passOn).toHaveBeenCalledTimes(1);
  });
});
