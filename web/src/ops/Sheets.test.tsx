// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { MoveSheet } from "./Sheets";
import type { GroupDestination } from "./entries";
import { gridLines } from "../grid/PhotoGrid";
import { photosByRow, type GroupReading, type Photo, type SubjectRow } from "../job/view";
import { all, click, draw, press, textOf, type } from "../testing/dom";
import { withLinuxWords } from "../testing/platformWords";
import { photoRecord, subjectsViewRecord } from "../testing/records";

withLinuxWords();

const row = (key: string, name: string, latestTapAtMs: number | null): SubjectRow => ({
  key,
  name,
  sortKey: name,
  detail: "",
  taps: latestTapAtMs === null ? 0 : 1,
  latestTapAtMs,
  flags: [],
  rank: null,
});

const group = (
  key: string,
  field: string,
  dimension: string,
  value: string,
  scope: string | null = null,
): GroupReading => ({
  reading: "resolved",
  key: `\0group\0${key}`,
  field,
  dimension,
  value,
  scope: scope === null ? { kind: "job" } : { kind: "named", value: scope },
  scopeField: scope === null ? null : "School",
});

const photo = (id: string, subjects: string[], over: Partial<Photo> = {}): Photo =>
  photoRecord({
    id: `Day/${id}.jpg`,
    tile: `zev-thumb://t/${id}`,
    thumbnail: `zev-thumb://m/${id}`,
    large: `zev-thumb://l/${id}`,
    body: "B1",
    model: "EOS",
    shotAtMs: 1_000,
    correctedAtMs: 1_000,
    width: 240,
    height: 320,
    status: "assigned",
    subjects: subjects.map((key, i) => ({ ref: "issued" as const, id: i, key })),
    ...over,
  });

const everyone = [row("s1", "Ana", 900), row("s2", "Ben", 5_000), row("s3", "Cleo", null)];

// The view names the year groups' field before the activities'; by name
// alone "activity" would come first.
const reads = [
  group("y8", "year", "Year", "8"),
  group("band", "activity", "Activity", "Band"),
  group("y7", "year", "Year", "7"),
  group("choir", "activity", "Activity", "Choir", "Upper"),
];
const groups: GroupDestination[] = [reads[0], reads[1], reads[2], reads[3]].map((g) => ({
  group: g,
  narrowed: "kept",
}));

function sheet(photos: Photo[]) {
  const moved: [string[], string][] = [];
  let closed = 0;
  const node = (
    <MoveSheet
      photos={photos}
      destinations={everyone}
      groups={groups}
      onMove={(ids, key) => moved.push([ids, key])}
      onClose={() => closed++}
    />
  );
  return { node, moved, closed: () => closed };
}

const options = () => all(document, "dialog.moving [role=option]");
const optionText = (o: HTMLElement) =>
  [textOf(o.querySelector(".lead")), textOf(o.querySelector(".meta"))].filter(Boolean).join(" · ");
const current = () => document.querySelector<HTMLElement>("dialog.moving [role=option][aria-selected=true]");
const find = () => document.querySelector<HTMLInputElement>("#move-to-name")!;

describe("the Move to sheet", () => {
  it("lists groups in the order the grid draws their cards", async () => {
    const groupPhotos = reads.map((g, i) => photo(`g${i}`, [], { group: g }));
    const view = subjectsViewRecord({ rows: everyone, everyone: everyone.length, groups });
    const cards = gridLines(view, everyone, [], photosByRow(groupPhotos), new Set()).flatMap((l) =>
      l.kind === "card" ? [l.label] : [],
    );
    expect(cards).toEqual(["Year: 7", "Year: 8", "Activity: Band", "Activity: Choir · Upper"]);

    // Group photos open it on the Groups tab.
    await draw(sheet([groupPhotos[0]]).node);
    expect(document.querySelector("#move-tab-groups")?.getAttribute("aria-selected")).toBe("true");
    expect(options().map(optionText)).toEqual(cards);
  });

  it("walks and picks with the keys, switches tabs and filters as typed", async () => {
    const s = sheet([photo("p1", [], { status: "undecided", subjects: [] })]);
    await draw(s.node);
    expect(document.activeElement).toBe(find());
    expect(textOf(current()?.querySelector(".lead"))).toBe("Cleo");
    // The cursor walks from the find field, which keeps the focus and points at it.
    await press("ArrowDown");
    expect(textOf(current()?.querySelector(".lead"))).toBe("Ana");
    expect(find().getAttribute("aria-activedescendant")).toBe(current()?.id);
    await press("End");
    expect(textOf(current()?.querySelector(".lead"))).toBe("Ben");
    await press("Enter");
    expect(s.moved).toEqual([[["Day/p1.jpg"], "s2"]]);

    // Ctrl+2 chooses Groups; typing narrows it and puts the cursor on the first entry.
    await press("2", { ctrlKey: true });
    expect(document.querySelector("#move-tab-groups")?.getAttribute("aria-selected")).toBe("true");
    expect(find().placeholder).toBe("Find a group");
    await type(find(), "upper");
    expect(options().map(optionText)).toEqual(["Activity: Choir · Upper"]);
    await type(find(), "nothing like it");
    expect(options()).toEqual([]);
    expect(textOf(document.querySelector("dialog.moving .hint"))).toBe("No group like that on this job.");

    // In the tab list the arrows switch back to Names; the Move button is
    // pressed on the current entry.
    await press("ArrowLeft", {}, document.querySelector("#move-tab-groups")!);
    expect(document.querySelector("#move-tab-names")?.getAttribute("aria-selected")).toBe("true");
    expect(find().value).toBe("");
    await click(all(document, "dialog.moving .ways button.primary")[0]);
    expect(s.moved.at(-1)).toEqual([["Day/p1.jpg"], "s3"]);
    await click(all(document, "dialog.moving .ways button.secondary")[0]);
    expect(s.closed()).toBe(1);
  });
});
