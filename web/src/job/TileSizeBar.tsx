// The bar under the grid that sets the tiles' size: 100% to 300% in steps of
// 5, kept when the slider is let go.

import { subjectsLabels } from "./words";

export function TileSizeBar({ size, set }: { size: number; set: (size: number, keep: boolean) => void }) {
  return (
    <div className="tile-size-bar" style={{ ["--fill" as string]: (size - 100) / 200 }}>
      <span className="tile-size-words" aria-hidden="true">
        {subjectsLabels.tileSize}
      </span>
      <input
        type="range"
        className="tile-size"
        min={100}
        max={300}
        step={5}
        value={size}
        aria-label={subjectsLabels.tileSize}
        aria-valuetext={`${size}%`}
        onInput={(e) => set(Number((e.target as HTMLInputElement).value), false)}
        onChange={(e) => set(Number(e.target.value), true)}
      />
    </div>
  );
}
