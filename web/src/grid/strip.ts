// Where a key moves within a row's strip: its frames and its "+N" and "Show
// Fewer" buttons, in the order they are drawn, each with its box on screen.

export type StripItem = { photo: string | null; box: { left: number; top: number; right: number; bottom: number } };

const centreX = (b: StripItem["box"]) => (b.left + b.right) / 2;
const centreY = (b: StripItem["box"]) => (b.top + b.bottom) / 2;

// The element a key lands on from `at`, or null when there is none that way.
// Left/Right/Home/End go by order; with Shift they land on the last photo
// rather than a button. Up/Down go to the nearest element of the line above
// or below: the vertical distance in steps of 4 px first, then the
// horizontal distance between centres; with Shift a button is passed over.
export function stripStep(items: readonly StripItem[], at: number, key: string, shift: boolean): number | null {
  if (items.length === 0) return null;
  let to: number | null = null;
  if (key === "ArrowLeft") to = at > 0 ? at - 1 : null;
  else if (key === "ArrowRight") to = at + 1 < items.length ? at + 1 : null;
  else if (key === "Home") to = 0;
  else if (key === "End") to = items.length - 1;
  else if (key === "ArrowUp" || key === "ArrowDown") {
    const from = items[at]?.box;
    if (!from) return null;
    let best: number | null = null;
    let bestScore = Infinity;
    items.forEach((item, i) => {
      if (i === at || (shift && item.photo === null)) return;
      const above = centreY(item.box) < from.top;
      const below = centreY(item.box) > from.bottom;
      if (key === "ArrowUp" ? !above : !below) return;
      const score =
        Math.round(Math.abs(centreY(item.box) - centreY(from)) / 4) * 1_000_000 +
        Math.abs(centreX(item.box) - centreX(from));
      if (score < bestScore) {
        best = i;
        bestScore = score;
      }
    });
    return best;
  } else return null;
  if (to !== null && shift && items[to].photo === null) {
    let last = -1;
    items.forEach((item, i) => {
      if (item.photo !== null) last = i;
    });
    return last >= 0 ? last : null;
  }
  return to;
}
