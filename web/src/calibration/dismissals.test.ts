import { describe, expect, it } from "vitest";
import { Dismissals, type DismissFrom } from "./dismissals";
import type { ScreenDismissed } from "./words";
import type { Said } from "../words";

const keptWords = "Screen dismissed. The photos it held back are filed by their access codes.";
const unreadWords = "Screen dismissed. The photos it held back show once this page reads them again.";

// The job page's side of a dismissal: the sheet revision, a reader of the
// photo sheet (each read's answer given in turn: the sessions the sheet
// holds back, or a failure), the notices, what is spoken and where focus
// goes back to.
function page(call: (session: string) => Promise<ScreenDismissed>, reads: (ReadonlySet<string> | "fails")[]) {
  const out = {
    revision: 0,
    said: [] as Said[],
    spoken: [] as Said[],
    ended: [] as DismissFrom[],
    readsAsked: 0,
    reading: Promise.resolve(),
  };
  const read = () => {
    const revision = out.revision;
    const answer = reads[out.readsAsked++] ?? "fails";
    const reply = answer === "fails" ? Promise.reject(new Error("sheet")) : Promise.resolve(answer);
    out.reading = reply.then(
      (held) => d.sheetRead(revision, held),
      () => d.sheetRead(revision, null),
    );
  };
  const d: Dismissals = new Dismissals(call, "computer", {
    changed: () => {},
    say: (s) => out.said.push(s),
    speak: (s) => out.spoken.push(s),
    revision: () => out.revision,
    reread: () => {
      out.revision += 1;
      read();
    },
    ended: (from) => out.ended.push(from),
  });
  return { d, out, tryAgain: () => read() };
}

describe("dismissing a phone's screen", () => {
  it("sends one dismissal however often it is pressed, and says it once the sheet read after it shows the screen gone", async () => {
    let answer: (d: ScreenDismissed) => void = () => {};
    const calls: string[] = [];
    const { d, out } = page(
      (session) => {
        calls.push(session);
        return new Promise((r) => (answer = r));
      },
      [new Set()],
    );
    const first = d.dismiss("4821", "photo");
    await d.dismiss("4821", "group");
    expect(calls).toEqual(["4821"]);
    expect(d.state.dismissing.has("4821")).toBe(true);
    // A read answered before the dismissal was recorded changes nothing.
    d.sheetRead(0, new Set(["4821"]));
    expect(d.state.dismissing.has("4821")).toBe(true);
    answer({ outcome: "kept" });
    await first;
    await out.reading;
    expect(out.readsAsked).toBe(1);
    expect(out.said.map((s) => s.text)).toEqual([keptWords]);
    expect(out.ended).toEqual(["photo"]);
    expect(d.state).toEqual({ dismissing: new Set(), unread: false });
  });

  it("a kept dismissal whose sheet read fails shows the unread notice, spoken; Try Again reads again and clears it", async () => {
    const { d, out, tryAgain } = page(() => Promise.resolve({ outcome: "kept" }), ["fails", new Set()]);
    await d.dismiss("4821", "calibration");
    await out.reading;
    expect(d.state.unread).toBe(true);
    expect(d.state.dismissing.size).toBe(0);
    expect(out.spoken.map((s) => [s.text, s.fault])).toEqual([[unreadWords, true]]);
    expect(out.said).toEqual([]);
    expect(out.ended).toEqual(["calibration"]);
    tryAgain();
    await out.reading;
    expect(out.readsAsked).toBe(2);
    expect(d.state.unread).toBe(false);
    // The dismissal already ended: reading again says nothing more.
    expect(out.said).toEqual([]);
  });

  it("a failed read keeps waiting while the last sheet held the screen; a screen it never held ends with its sentence", async () => {
    // "holds-nothing": the last sheet read did not hold the screen, so the
    // next read ends it whatever that read came to.
    const { d, out } = page(() => Promise.resolve({ outcome: "holds-nothing" }), ["fails"]);
    d.sheetRead(0, new Set(["other"]));
    await d.dismiss("4821", "group");
    await out.reading;
    expect(d.state.unread).toBe(false);
    expect(out.said.map((s) => s.text)).toEqual(["That screen holds back no photos now, so nothing changed."]);
  });

  it.each([
    [
      "a refusal is said at once",
      () => Promise.resolve({ outcome: "refused", detail: { refusal: "no-login" } } as ScreenDismissed),
      "Nobody is signed in.",
    ],
    [
      "a failed call is said as a fault",
      () => Promise.reject(new Error("gone")),
      "The screen was not dismissed. Try again.",
    ],
  ])("%s, and the sheet is not read again", async (_, call, text) => {
    const { d, out } = page(call, []);
    await d.dismiss("4821", "group");
    expect(out.said.map((s) => [s.text, s.fault])).toEqual([[text, true]]);
    expect(out.readsAsked).toBe(0);
    expect(out.ended).toEqual([]);
    expect(d.state.dismissing.size).toBe(0);
  });
});
