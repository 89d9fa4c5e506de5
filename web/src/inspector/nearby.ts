// Candidate taps for re-filing a photo, and its distance on the timeline.

import type { PhotoFacts, TapNames, FallsEdge, Falls } from "../ops/entries";
import type { FallsDistance } from "../ops/words";

export type NearbyOffer = { key: string; name: string; offsetMs: number; confirm: boolean };

const offered = new Set(["undecided", "boundary", "before-first-tap"]);

// All or nothing: only an unmoved, clock-corrected photo in an open state
// gets offers, and only if every candidate is trusted and resolves to one
// listed person. For "boundary" photos the currently filed tap leads, marked
// as the confirm choice.
export function nearbyOffers(p: PhotoFacts, names: ReadonlyMap<string, string>): NearbyOffer[] {
  if (p.moved || p.correctedAtMs === null || !offered.has(p.status ?? "") || p.nearby.length === 0) return [];
  const offers: (NearbyOffer & { filed: boolean })[] = [];
  for (const tap of p.nearby) {
    if (tap.doubtful || tap.names.names !== "named" || tap.names.subjects.length !== 1) return [];
    const key = tap.names.subjects[0].key;
    const name = key === null ? undefined : names.get(key);
    if (key === null || name === undefined) return [];
    offers.push({ key, name, offsetMs: tap.atMs - p.correctedAtMs, confirm: false, filed: tap.filed });
  }
  const strip = ({ key, name, offsetMs, confirm }: NearbyOffer) => ({ key, name, offsetMs, confirm });
  if (p.status !== "boundary") return offers.map(strip);
  const filed = offers.filter((o) => o.filed);
  if (filed.length !== 1) return [];
  return [{ ...strip(filed[0]), confirm: true }, ...offers.filter((o) => !o.filed).map(strip)];
}

// Display names for a tap's subjects; null if any is not in `drawn`.
export function tapWhose(names: TapNames, drawn: ReadonlyMap<string, string>): string | null {
  if (names.names !== "named" || names.subjects.length === 0) return null;
  const found: string[] = [];
  for (const s of names.subjects) {
    const name = s.key === null ? undefined : drawn.get(s.key);
    if (name === undefined) return null;
    found.push(name);
  }
  return new Intl.ListFormat(undefined, { style: "long", type: "conjunction" }).format(found);
}

const edgeAt = (e: FallsEdge) => e.atMs;

// Measures from whichever reference is closest: own tap, following tap, or
// the session end.
export function fallsDistance(falls: Falls, corrected: number, drawn: ReadonlyMap<string, string>): FallsDistance {
  const s = corrected - falls.tap.atMs;
  const tapWho = tapWhose(falls.tap.names, drawn);
  if (s < 0) return { from: "ahead", whose: tapWho, ms: -s };
  const after = falls.after;
  if (after.edge === "tap") {
    const u = after.atMs - corrected;
    if (u < s) return { from: "next", whose: tapWhose(after.names, drawn), ms: u };
    return { from: "tap", whose: tapWho, ms: s };
  }
  const at = edgeAt(after);
  if (at !== null && corrected > at) return { from: "end", whose: null, ms: corrected - at };
  return { from: "tap", whose: tapWho, ms: s };
}
