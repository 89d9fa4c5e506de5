// Picking photos with the mouse and the keys: one photo, one more (the
// command key), or a run from the anchor (Shift), always within one row.

// The photos picked: within one row (`on`), in the row's order, with the
// photo a Shift-pick extends from.
export type Picked = { on: string | null; ids: string[]; anchor: string };
export type PickHow = "one" | "add" | "run";

// A pick of `photo` in the row `on` whose photos are `order`.
export function pickPhoto(
  picked: Picked | null,
  on: string,
  order: readonly string[],
  photo: string,
  how: PickHow,
): Picked | null {
  const same = picked !== null && picked.on === on;
  if (how === "add" && same) {
    const has = picked.ids.includes(photo);
    const ids = order.filter((id) => (id === photo ? !has : picked.ids.includes(id)));
    if (ids.length === 0) return null;
    return { on, ids, anchor: has ? (ids.includes(picked.anchor) ? picked.anchor : ids[0]) : photo };
  }
  if (how === "run" && same && order.includes(picked.anchor)) {
    const a = order.indexOf(picked.anchor);
    const b = order.indexOf(photo);
    const [lo, hi] = a <= b ? [a, b] : [b, a];
    return { on, ids: order.slice(lo, hi + 1), anchor: picked.anchor };
  }
  return { on, ids: [photo], anchor: photo };
}
