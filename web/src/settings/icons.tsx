// The three app icons the chooser offers, drawn as the application's mark
// (four rounded corner brackets of a viewfinder around a central dot) on a
// rounded tile.

type Paint = { stops: string[]; diagonal: boolean } | string;

const looks: Record<string, { tile: Paint; mark: Paint }> = {
  "warm-reveal": { tile: "#3A1F3D", mark: { stops: ["#FFC531", "#FF5A3D", "#FF2D87"], diagonal: true } },
  "inside-out": { tile: { stops: ["#FFC531", "#FF2D87", "#6A3DF0"], diagonal: true }, mark: "#FF5A3D" },
  "plum-anchor": {
    tile: { stops: ["#FF6B50", "#F9512F"], diagonal: false },
    mark: { stops: ["#3A1F3D", "#8E2A7A", "#E0338F", "#FF5A3D"], diagonal: true },
  },
};

function gradient(id: string, paint: Paint): string {
  if (typeof paint === "string") return "";
  const end = paint.diagonal ? 'x2="1" y2="1"' : 'x2="0" y2="1"';
  const stops = paint.stops
    .map((c, i) => `<stop offset="${(i / (paint.stops.length - 1)).toFixed(3)}" stop-color="${c}"/>`)
    .join("");
  return `<linearGradient id="${id}" x1="0" y1="0" ${end}>${stops}</linearGradient>`;
}

const fill = (id: string, paint: Paint) => (typeof paint === "string" ? paint : `url(#${id})`);

// The picture for a choice as SVG text; an unknown choice gets the first.
export function iconSvg(choice: string): string {
  const look = looks[choice] ?? looks["warm-reveal"];
  // Each bracket is an L of rounded strokes, 150 long, inset in the tile.
  const brackets = [
    "M272 422 V322 Q272 272 322 272 H422",
    "M602 272 H702 Q752 272 752 322 V422",
    "M752 602 V702 Q752 752 702 752 H602",
    "M422 752 H322 Q272 752 272 702 V602",
  ]
    .map(
      (d) => `<path d="${d}" fill="none" stroke="${fill("m", look.mark)}" stroke-width="56" stroke-linecap="round"/>`,
    )
    .join("");
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="1024" height="1024">` +
    `<defs>${gradient("t", look.tile)}${gradient("m", look.mark)}</defs>` +
    `<rect x="100" y="100" width="824" height="824" rx="184" fill="${fill("t", look.tile)}"/>` +
    brackets +
    `<circle cx="512" cy="512" r="64" fill="${fill("m", look.mark)}"/></svg>`
  );
}

export function IconPicture({ choice }: { choice: string }) {
  return <img src={`data:image/svg+xml,${encodeURIComponent(iconSvg(choice))}`} width={96} height={96} alt="" />;
}
