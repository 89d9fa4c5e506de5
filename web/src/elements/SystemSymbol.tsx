import { useEffect, useRef, useState, type CSSProperties } from "react";
import { fetchSymbol, finishedSymbol, placement, symbolKey, type SymbolImage, type SymbolKey } from "./symbols";

// Every symbol the page draws. The back end reads this list out of this
// file's text, so each entry stays on a line of its own as `"name",`.
export const SYMBOLS = [
  "magnifyingglass",
  "arrow.clockwise",
  "chevron.backward",
  "chevron.right",
  "chevron.up.chevron.down",
  "xmark",
  "checkmark",
  "checkmark.circle.fill",
  "info.circle",
  "info.circle.fill",
  "line.3.horizontal.decrease.circle",
  "line.3.horizontal.decrease.circle.fill",
  "arrow.up.arrow.down",
  "exclamationmark.triangle.fill",
  "lock.shield",
  "folder",
  "person.slash.fill",
  "person.2",
  "person.fill.checkmark",
  "checkmark.circle",
  "circle",
  "flag.fill",
  "flag.slash.fill",
  "repeat",
  "repeat.badge.xmark",
  "eye.slash",
  "tray.full",
  "arrow.down.circle",
  "arrow.down.circle.fill",
  "arrow.up",
  "pause",
  "exclamationmark",
  "arrow.up.circle",
  "arrow.up.circle.fill",
  "clock",
  "stop.circle",
  "pause.circle",
  "xmark.circle.fill",
  "arrow.up.forward.app",
  "photo",
  "laptopcomputer",
  "display",
  "moon",
  "chevron.right.2",
  "exclamationmark.circle",
  "chevron.down",
  "square.stack",
  "arrow.clockwise.circle",
  "arrow.triangle.2.circlepath",
  "square.stack.fill",
  "person.3",
  "minus.circle",
] as const;

export type SymbolName = (typeof SYMBOLS)[number];

type Measure = { size: number; weight: number };

function displayScale(): number {
  return typeof window !== "undefined" && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
}

function maskStyle(image: SymbolImage): CSSProperties {
  const p = placement(image);
  const mask = `url("${image.url}")`;
  const size = `${p.maskWidth}px ${p.maskHeight}px`;
  const position = `${p.maskX}px ${p.maskY}px`;
  return {
    width: `${p.width}px`,
    height: `${p.height}px`,
    maskImage: mask,
    maskSize: size,
    maskPosition: position,
    maskRepeat: "no-repeat",
    WebkitMaskImage: mask,
    WebkitMaskSize: size,
    WebkitMaskPosition: position,
    WebkitMaskRepeat: "no-repeat",
  };
}

// One of the system's symbols, sized and weighted like the text around it;
// an empty box of the line's height where it cannot be drawn.
export function SystemSymbol({ name, className }: { name: SymbolName; className?: string }) {
  const ruler = useRef<HTMLSpanElement>(null);
  const [measure, setMeasure] = useState<Measure | null>(null);
  const [scale, setScale] = useState(displayScale);
  const key: SymbolKey | null = measure ? { name, size: measure.size, weight: measure.weight, scale } : null;
  const [image, setImage] = useState<SymbolImage | null>(() => (key ? (finishedSymbol(key) ?? null) : null));

  useEffect(() => {
    const element = ruler.current;
    if (!element) return;
    const read = () => {
      const style = getComputedStyle(element);
      const size = Math.round(parseFloat(style.fontSize) * 4) / 4;
      const weight = parseInt(style.fontWeight, 10);
      const next = { size, weight: Number.isFinite(weight) ? weight : 400 };
      setMeasure((old) => (old && old.size === next.size && old.weight === next.weight ? old : next));
    };
    read();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);

  useEffect(() => {
    const query = window.matchMedia(`(resolution: ${scale}dppx)`);
    const moved = () => setScale(displayScale());
    query.addEventListener("change", moved);
    return () => query.removeEventListener("change", moved);
  }, [scale]);

  const keyText = key ? symbolKey(key) : "";
  useEffect(() => {
    if (!key) return;
    let current = true;
    setImage(finishedSymbol(key) ?? null);
    fetchSymbol(key).then(
      (answer) => current && setImage(answer),
      () => current && setImage(null),
    );
    return () => {
      current = false;
    };
    // The key's text names everything the request depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keyText]);

  return (
    <span className={className ? `system-symbol ${className}` : "system-symbol"} aria-hidden="true">
      <span className="system-symbol-ruler" ref={ruler} />
      <span className="system-symbol-strut">{"\u200b"}</span>
      {image ? <i className="drawn" style={maskStyle(image)} /> : <i className="blank" />}
    </span>
  );
}
