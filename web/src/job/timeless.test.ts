import { describe, expect, it } from "vitest";
import {
  cyrb53,
  storedTimeless,
  storeTimeless,
  timelessFingerprint,
  timelessLists,
  timelessShows,
  timelessWords,
  type UnreadableEntry,
} from "./timeless";
import { withLinuxWords } from "../testing/platformWords";

withLinuxWords();

describe("photos without time", () => {
  const entry = (id: string, why: UnreadableEntry["why"]["why"]): UnreadableEntry => ({ id, why: { why } });
  const lists = timelessLists([
    entry("day/c.jpg", "no-exif"),
    entry("day/b.jpg", "undecodable-stamp"),
    entry("day/a.jpg", "no-date-time-original"),
    entry("day/d.heic", "container"),
  ]);

  it("splits the photos by why, sorted, leaving out other problems", () => {
    expect(lists).toEqual({ missing: ["day/a.jpg", "day/c.jpg"], unreadable: ["day/b.jpg"] });
  });

  it("hashes with cyrb53 as published", () => {
    expect(cyrb53("")).toBe(3338908027751811);
    expect(cyrb53("a")).toBe(7929297801672961);
    expect(timelessFingerprint({ missing: ["a"], unreadable: [] })).toBe(cyrb53("a\n").toString(36));
  });

  it("shows until hidden, and again once the list changes", () => {
    const hidden = timelessFingerprint(lists);
    expect(timelessShows(lists, null)).toBe(true);
    expect(timelessShows(lists, hidden)).toBe(false);
    // The same ids under the other heading is another list.
    expect(timelessShows({ missing: ["day/a.jpg"], unreadable: ["day/b.jpg", "day/c.jpg"] }, hidden)).toBe(true);
    expect(timelessShows({ missing: [], unreadable: [] }, null)).toBe(false);
  });

  it("says both sentences, one photo and many", () => {
    expect(timelessWords(lists)?.text).toBe(
      "a.jpg and c.jpg have no capture time, so they cannot be matched. Export them again with their metadata to include them. " +
        "b.jpg carries a capture time Zev cannot read, so it cannot be matched.",
    );
    expect(timelessWords({ missing: ["x/a.jpg"], unreadable: [] })?.text).toBe(
      "a.jpg has no capture time, so it cannot be matched. Export it again with its metadata to include it.",
    );
    expect(timelessWords({ missing: [], unreadable: [] })).toBeNull();
  });

  it("keeps the fingerprint per job and survives a storage that refuses", () => {
    const kept = new Map<string, string>();
    const storage = {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
    };
    storeTimeless(7, "abc", storage);
    expect(kept.get("zev.timeless-hidden.7")).toBe("abc");
    expect(storedTimeless(7, storage)).toBe("abc");
    expect(storedTimeless(8, storage)).toBeNull();
    const refusing = {
      getItem: (): string | null => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(() => storeTimeless(7, "abc", refusing)).not.toThrow();
    expect(storedTimeless(7, refusing)).toBeNull();
  });
});
