// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { foldersListClass, menuPoint, settled, sourceName, SourcePath, type Folders } from "./FoldersSheet";
import { draw } from "../testing/dom";

const folders = (roots: number, holds: number): Folders => ({
  roots: Array.from({ length: roots }, (_, i) => ({
    path: `/media/card/F${i}`,
    available: true,
    files: 1,
    recovery: 0,
  })),
  holds: Array.from({ length: holds }, (_, i) => ({
    id: `h${i}`,
    path: `/media/card/F0/IMG_${i}.JPG`,
    thumbnail: null,
  })),
  print: "p",
  physicalFiles: 0,
  logicalPhotos: 0,
});

describe("the Photo Folders sheet", () => {
  it("reads a command's answer as its value, or its sentence as the rejection", async () => {
    await expect(settled(Promise.resolve({ status: "ok" as const, data: folders(1, 0) }))).resolves.toEqual(
      folders(1, 0),
    );
    await expect(settled(Promise.resolve({ status: "error" as const, error: "Sign in first." }))).rejects.toBe(
      "Sign in first.",
    );
  });

  it.each([
    [1, 0, "folders-list"],
    [4, 0, "folders-list"],
    [3, 1, "folders-list"],
    [5, 0, "folders-list scrolls"],
    [3, 2, "folders-list scrolls"],
  ])("%i folders and %i holds", (roots, holds, className) => {
    expect(foldersListClass(folders(roots, holds))).toBe(className);
  });

  it.each([
    ["/media/card/Export", "/", "Export"],
    ["/media/card/Export/", "/", "Export"],
    ["/", "/", "/"],
    ["\\\\?\\UNC\\nas\\share\\Day 1", "\\/", "Day 1"],
    ["\\\\?\\D:\\", "\\/", "D:"],
  ])("the name of %s", (path, seps, name) => {
    expect(sourceName(path, seps)).toBe(name);
  });

  it("breaks a path after its separators only where the backslash separates", async () => {
    expect((await draw(<SourcePath path="/media/card/Export" seps="/" />)).host.innerHTML).toBe(
      '<span class="copyable source-path">/media/card/Export</span>',
    );
    expect((await draw(<SourcePath path={"\\\\?\\C:\\Photos\\Day"} seps="\\/" />)).host.innerHTML).toBe(
      '<span class="copyable source-path"><span>C:\\<wbr></span><span>Photos\\<wbr></span><span>Day<wbr></span></span>',
    );
  });

  it("puts a keyboard's menu near the item, a pointer's at the pointer", () => {
    const item = { left: 100, bottom: 240 };
    expect(menuPoint({ x: 0, y: 0 }, item)).toEqual({ x: 124, y: 240 });
    expect(menuPoint({ x: 130, y: 220 }, item)).toEqual({ x: 130, y: 220 });
  });
});
