import { afterEach, describe, expect, it } from "vitest";
import {
  agoWords,
  albumListWords,
  checkedPlatformWords,
  clockFormats,
  countWords,
  displayPath,
  durationSpoken,
  durationWords,
  filesWords,
  finishedWhenWords,
  folderName,
  forgetPlatformWords,
  gigabytesWords,
  isNoDuration,
  jobSizeWords,
  lastPathPart,
  loadWords,
  megabytesWords,
  pathSegments,
  peopleWords,
  photoNamesWords,
  plainCommand,
  platformWords,
  reviewWords,
  signedSecondsWords,
  spokenDigits,
  storePlatformWordsFromText,
  uploadPercent,
  uploadedWhenWords,
  words,
  wordsNotRead,
  wordsNotWhole,
} from "./words";

const NB = "\u00a0";
const linuxWords = {
  platform: "linux",
  fileManager: "Files",
  dock: "taskbar",
  keychain: "keyring",
  keychainCanBeUnlocked: true,
  keychainMayAsk: true,
  appDataFolder: ".local/share",
  pathSeparators: "/",
  appIconCanChange: false,
};

afterEach(() => forgetPlatformWords());

describe("platform words", () => {
  it("accepts every platform this build draws, extra keys ignored", () => {
    for (const platform of ["mac", "windows", "linux"]) {
      expect(checkedPlatformWords({ ...linuxWords, platform, extra: 1 }).platform).toBe(platform);
    }
    expect(Object.keys(checkedPlatformWords({ ...linuxWords, extra: 1 }))).not.toContain("extra");
  });

  it.each([
    ["null", null],
    ["an array", [linuxWords]],
    ["an unknown platform", { ...linuxWords, platform: "beos" }],
    ["a platform in other letter case", { ...linuxWords, platform: "Mac" }],
    ["a boolean given as text", { ...linuxWords, keychainMayAsk: "true" }],
    ["a missing text", { ...linuxWords, dock: undefined }],
    ["a number for a text", { ...linuxWords, pathSeparators: 47 }],
  ])("refuses %s whole", (_, value) => {
    expect(() => checkedPlatformWords(value)).toThrow(wordsNotWhole);
  });

  it("reading before storing is the page's fault", () => {
    expect(() => platformWords()).toThrow(wordsNotRead);
  });

  it("from text: absent or malformed is refused, good text is stored", () => {
    expect(() => storePlatformWordsFromText(null)).toThrow(wordsNotWhole);
    expect(() => storePlatformWordsFromText("{")).toThrow(wordsNotWhole);
    expect(() => platformWords()).toThrow(wordsNotRead);
    storePlatformWordsFromText(JSON.stringify(linuxWords));
    expect(platformWords().fileManager).toBe("Files");
  });

  it("loading asks both at once; a failed call or check fails the load", async () => {
    expect(
      await loadWords(
        async () => "computer",
        async () => linuxWords,
      ),
    ).toBe("computer");
    forgetPlatformWords();
    await expect(
      loadWords(
        async () => "computer",
        async () => ({ ...linuxWords, platform: 1 }),
      ),
    ).rejects.toThrow(wordsNotWhole);
    await expect(
      loadWords(
        () => Promise.reject("gone"),
        async () => linuxWords,
      ),
    ).rejects.toBe("gone");
  });

  it("is one frozen object of operations by name", () => {
    expect(Object.isFrozen(words)).toBe(true);
    expect(words.practiceCouldNotOpenWords("computer")).toBe(
      "Practice could not be opened on this computer. Your real jobs are not affected.",
    );
  });
});

describe("counts and lists", () => {
  it.each([
    [0, "0 photos"],
    [1, "1 photo"],
    [2, "2 photos"],
    [1200, "1200 photos"],
  ])("%d takes the singular only for 1", (n, text) => {
    expect(countWords(n, "photo", "photos")).toBe(text);
  });

  it("lists names by the four forms", () => {
    const en = "en-US";
    expect(peopleWords(["Ana"], en)).toBe("Ana");
    expect(peopleWords(["Ana", "Ben"], en)).toBe("Ana and Ben");
    expect(peopleWords(["Ana", "Ben", "Cleo"], en)).toBe("Ana, Ben, and Cleo");
    expect(filesWords(["a", "b", "c"], en)).toBe("a, b, and c");
    expect(filesWords(["a", "b", "c", "d"], en)).toBe("a, b, and 2 more");
    expect(filesWords(["1", "2", "3", "4", "5", "6", "7"], en)).toBe("1, 2, and 5 more");
    expect(albumListWords(["A"])).toBe("A");
    expect(albumListWords(["A", "B"])).toBe("A and B");
    expect(albumListWords(["A", "B", "C"])).toBe("A, B, and C");
    expect(photoNamesWords(["a"], "photos")).toBe("a");
    expect(photoNamesWords(["a", "b"], "photos")).toBe("a and b");
    expect(photoNamesWords(["a", "b", "c"], "photos")).toBe("a, b and c");
    expect(photoNamesWords(["a", "b", "c", "d", "e"], "photos")).toBe("5 photos");
  });
});

describe("times and days", () => {
  const now = new Date(2026, 2, 10, 12, 0, 0).getTime();
  it.each([
    [59_400, "just now"],
    [59_600, "1 minute ago"],
    [3 * 60_000 + 59_000, "3 minutes ago"],
    [2 * 3_600_000, "2 hours ago"],
    [25 * 3_600_000, "1 day ago"],
    [-5_000, "just now"],
  ])("%d ms ago reads %s", (age, text) => {
    expect(agoWords(now - age, now, "en-US")).toBe(text);
  });

  it("days are counted from local midnight", () => {
    const today0001 = new Date(2026, 2, 10, 0, 1).getTime();
    const yesterday2359 = new Date(2026, 2, 9, 23, 59).getTime();
    const tomorrow = new Date(2026, 2, 11, 9, 0).getTime();
    expect(finishedWhenWords(today0001, now, "en-US")).toBe("today");
    expect(finishedWhenWords(tomorrow, now, "en-US")).toBe("today");
    expect(finishedWhenWords(yesterday2359, now, "en-US")).toBe("yesterday");
    expect(finishedWhenWords(new Date(2026, 2, 4, 18).getTime(), now, "en-US")).toBe("Mar 4");
    expect(uploadedWhenWords(now - 3 * 3_600_000, now, "en-US")).toBe("3 hours ago");
    expect(uploadedWhenWords(yesterday2359, now, "en-US")).toBe("yesterday");
  });

  it("the hour cycle corrects only the hour, and scan formats read UTC", () => {
    const at = Date.UTC(2026, 2, 10, 15, 4, 5);
    expect(clockFormats("twenty-four-hour", "en-US").scanClock.format(at)).toBe("15:04:05");
    expect(clockFormats("twelve-hour", "en-GB").scanClock.format(at)).toMatch(/^0?3:04:05\s?pm$/i);
    expect(clockFormats("by-region", "en-US").scanClock.format(at)).toMatch(/^3:04:05\sPM$/);
    expect(clockFormats("by-region", "en-US").scanDay.format(at)).toBe("Mar 10, 2026");
  });
});

describe("durations", () => {
  it.each([
    [0, `0.0${NB}s`],
    [-49, `0.0${NB}s`],
    [1500, `+1.5${NB}s`],
    [-300, `\u22120.3${NB}s`],
    [-250, `\u22120.3${NB}s`],
    [61_000, `+61.0${NB}s`],
  ])("signed %d ms reads %s", (ms, text) => {
    expect(signedSecondsWords(ms)).toBe(text);
  });

  it.each([
    [-75_400, `1${NB}min 15.4${NB}s`, "1 minute 15.4 seconds"],
    [49, `0${NB}s`, "0 seconds"],
    [3_000, `3${NB}s`, "3 seconds"],
    [1_000, `1${NB}s`, "1 second"],
    [120_000, `2${NB}min 0${NB}s`, "2 minutes 0 seconds"],
    [59_960, `1${NB}min 0${NB}s`, "1 minute 0 seconds"],
  ])("%d ms reads %s and is spoken %s", (ms, drawn, spoken) => {
    expect(durationWords(ms)).toBe(drawn);
    expect(durationSpoken(ms)).toBe(spoken);
  });

  it("nothing under 50 ms either way", () => {
    expect([49, -49, 50, -50].map(isNoDuration)).toEqual([true, true, false, false]);
  });

  it.each([
    [40_400, `40${NB}s`],
    [59_400, `59${NB}s`],
    [59_600, `1${NB}min`],
    [3_600_000, `1${NB}h`],
    [5_400_000, `1${NB}h 30${NB}min`],
  ])("reviewing %d ms reads %s", (ms, text) => {
    expect(reviewWords(ms)).toBe(text);
  });
});

describe("sizes and shares", () => {
  it.each([
    [0, `0${NB}GB`],
    [1_949_999_999, `1.9${NB}GB`],
    [1_950_000_000, `2${NB}GB`],
    [1_200_000_000, `1.2${NB}GB`],
  ])("%d bytes is %s", (bytes, text) => {
    expect(gigabytesWords(bytes)).toBe(text);
  });

  it.each([
    [95_000_000, `0.1${NB}GB`],
    [94_999_999, `95${NB}MB`],
    [400_000, `1${NB}MB`],
    [0, `1${NB}MB`],
    [12_345_678, `12${NB}MB`],
  ])("a job of %d bytes is %s", (bytes, text) => {
    expect(jobSizeWords(bytes)).toBe(text);
  });

  it("megabytes keep one decimal", () => {
    expect(megabytesWords(12_345_678)).toBe(`12.3${NB}MB`);
  });

  it.each([
    [199, 200, 99],
    [200, 200, 100],
    [1, 3, 33],
    [2, 3, 67],
    [0, 0, 0],
    [1, 2, 50],
  ])("%d of %d is %d percent", (done, total, percent) => {
    expect(uploadPercent(done, total)).toBe(percent);
  });

  it("spells digits apart for a screen reader", () => {
    expect(spokenDigits(1234)).toBe("1 2 3 4");
    expect(spokenDigits("A7")).toBe("A 7");
  });
});

describe("paths", () => {
  it("split only at this host's separators", () => {
    expect(lastPathPart("/Volumes/Card/C:\\Photos", "/")).toBe("C:\\Photos");
    expect(folderName("/Volumes/Card/C:\\Photos", "/")).toBe("C:\\Photos");
    expect(folderName("Card/Export/", "/")).toBe("Export");
    expect(folderName("D:\\Card\\Export\\", "\\/")).toBe("Export");
    expect(lastPathPart("plain", "/")).toBe("plain");
    expect(pathSegments("/a/b\\c/d", "/")).toEqual(["/", "a/", "b\\c/", "d"]);
    expect(pathSegments("C:\\a/b", "\\/")).toEqual(["C:\\", "a/", "b"]);
    expect(pathSegments("a/", "/")).toEqual(["a/"]);
  });

  it("reads the separators from the stored words by default", () => {
    storePlatformWordsFromText(JSON.stringify(linuxWords));
    expect(folderName("/home/x/Photos\\2026/")).toBe("Photos\\2026");
  });

  it.each([
    ["\\\\?\\UNC\\server\\share\\x", "\\/", "\\\\server\\share\\x"],
    ["\\\\?\\c:\\Photos", "\\/", "c:\\Photos"],
    ["\\\\?\\UNC\\server", "/", "\\\\?\\UNC\\server"],
    ["\\\\?\\Volume{x}\\a", "\\/", "\\\\?\\Volume{x}\\a"],
    ["/home/a", "/", "/home/a"],
  ])("%s shows as its display form", (path, seps, shown) => {
    expect(displayPath(path, seps)).toBe(shown);
  });
});

describe("modifier keys", () => {
  const keys = (meta: boolean, ctrl: boolean, alt = false) => ({ metaKey: meta, ctrlKey: ctrl, altKey: alt });
  it.each([
    ["mac", keys(true, false), true],
    ["mac", keys(false, true), false],
    ["mac", keys(true, true), false],
    ["windows", keys(false, true), true],
    ["linux", keys(false, true), true],
    ["linux", keys(true, false), false],
    ["linux", keys(false, true, true), false],
  ] as const)("on %s a plain command press is told apart", (platform, e, plain) => {
    expect(plainCommand(e, platform)).toBe(plain);
  });
});
