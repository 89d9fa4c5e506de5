// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { answeringBridge, draw, textOf, type } from "../testing/dom";
import { TileSizeKept, useTileSize } from "./useTileSize";

// A page's tile size and its slider, as the job page draws them.
function Sizer() {
  const tiles = useTileSize(true);
  return (
    <label>
      <output>{tiles.size}</output>
      <input onChange={(e) => tiles.set(Number(e.target.value), false)} value={tiles.size} />
    </label>
  );
}

const shown = (host: HTMLElement) => textOf(host.querySelector("output"));

describe("the tile size", () => {
  it("carries the size last set over to the next page drawn under the same memory, ahead of the stored one", async () => {
    answeringBridge({ tile_size: () => 120, offer_tile_zoom: () => null });
    const first = await draw(
      <TileSizeKept>
        <Sizer key="first" />
      </TileSizeKept>,
      { bridged: true },
    );
    expect(shown(first.host)).toBe("120");
    await type(first.host.querySelector("input")!, "180");
    expect(shown(first.host)).toBe("180");
    await first.redraw(
      <TileSizeKept>
        <Sizer key="second" />
      </TileSizeKept>,
    );
    expect(shown(first.host)).toBe("180");

    // A page drawn apart starts from the stored size.
    const apart = await draw(<Sizer />, { bridged: true });
    expect(shown(apart.host)).toBe("120");
  });
});
