// The welcome sheet: shown at the first launch and again from the Help menu,
// with a figure who drops a teddy bear (and can be asked to again).

import { useEffect, useRef, useState } from "react";
import { useModalSheet } from "../elements/sheets";
import { PlayGate } from "./state";
import { useVoice } from "../voice";
import { welcomeLabels, welcomeWords } from "./words";
import "./welcome.css";

const SPAN = 2700;
const resting = "translate(6px, 100px) rotate(0deg)";
const held = "translate(0px, 0px) rotate(0deg)";
const dropped = "translate(6px, 104px) rotate(-80deg)";

type Frame = { at: number; easing?: string } & Record<string, string | number | undefined>;

// Each part's key frames, at milliseconds of the whole play.
const parts: Record<string, Frame[]> = {
  teddy: [
    { at: 0, transform: resting, opacity: 1 },
    { at: 150, transform: resting, opacity: 0 },
    { at: 200, transform: held, opacity: 0 },
    { at: 400, transform: held, opacity: 1 },
    { at: 700, transform: held, opacity: 1, easing: "ease-in" },
    { at: 1190, transform: "translate(4px, 104px) rotate(-78deg)", opacity: 1, easing: "ease-out" },
    { at: 1400, transform: "translate(5px, 92px) rotate(-74deg)", opacity: 1, easing: "ease-in" },
    { at: 1610, transform: dropped, opacity: 1 },
    { at: 1900, transform: dropped, opacity: 1, easing: "ease-in-out" },
    { at: 2450, transform: resting, opacity: 1 },
    { at: 2700, transform: resting, opacity: 1 },
  ],
  shadow: [
    { at: 0, opacity: 1 },
    { at: 150, opacity: 0 },
    { at: 1150, opacity: 0 },
    { at: 1250, opacity: 1 },
    { at: 2700, opacity: 1 },
  ],
  arm: [
    { at: 0, transform: "rotate(-40deg)", easing: "ease-out" },
    { at: 200, transform: "rotate(0deg)" },
    { at: 2150, transform: "rotate(0deg)", easing: "ease-in-out" },
    { at: 2650, transform: "rotate(-40deg)" },
    { at: 2700, transform: "rotate(-40deg)" },
  ],
  eyes: [
    { at: 0, transform: "translate(0px, 0px)" },
    { at: 980, transform: "translate(0px, 0px)", easing: "ease-in-out" },
    { at: 1400, transform: "translate(-7px, 5px)" },
    { at: 2100, transform: "translate(-7px, 5px)", easing: "ease-in-out" },
    { at: 2500, transform: "translate(0px, 0px)" },
    { at: 2700, transform: "translate(0px, 0px)" },
  ],
  smile: [
    { at: 0, opacity: 1 },
    { at: 1120, opacity: 1 },
    { at: 1260, opacity: 0 },
    { at: 2100, opacity: 0 },
    { at: 2240, opacity: 1 },
    { at: 2700, opacity: 1 },
  ],
  oh: [
    { at: 0, opacity: 0 },
    { at: 1120, opacity: 0 },
    { at: 1260, opacity: 1 },
    { at: 2100, opacity: 1 },
    { at: 2240, opacity: 0 },
    { at: 2700, opacity: 0 },
  ],
};

// The frames in the form `Element.animate` takes.
export function keyframesOf(part: string): Keyframe[] {
  return (parts[part] ?? []).map(({ at, easing, ...style }) => ({
    ...style,
    offset: at / SPAN,
    easing: easing ?? "linear",
  }));
}

function usePrefersReducedMotion(): boolean {
  const query = "(prefers-reduced-motion: reduce)";
  const [reduced, setReduced] = useState(() => window.matchMedia?.(query).matches ?? false);
  useEffect(() => {
    const list = window.matchMedia?.(query);
    if (!list) return;
    const follow = () => setReduced(list.matches);
    list.addEventListener("change", follow);
    return () => list.removeEventListener("change", follow);
  }, []);
  return reduced;
}

function Drawing() {
  return (
    <svg viewBox="0 0 300 320" width="300" height="320" aria-hidden="true" focusable="false">
      <ellipse data-part="shadow" cx="156" cy="300" rx="34" ry="6" fill="currentColor" opacity="0.15" />
      <g fill="none" stroke="currentColor" strokeWidth="6" strokeLinecap="round" strokeLinejoin="round">
        <circle cx="120" cy="80" r="44" />
        <path d="M120 124 V230 M120 230 L92 300 M120 230 L146 300" />
        <path d="M120 150 L86 196" />
        <g data-part="arm" style={{ transformOrigin: "120px 150px", transformBox: "view-box" }}>
          <path d="M120 150 L160 176" />
        </g>
        <g data-part="eyes">
          <circle cx="106" cy="74" r="3" fill="currentColor" />
          <circle cx="134" cy="74" r="3" fill="currentColor" />
        </g>
        <path data-part="smile" d="M104 96 Q120 110 136 96" />
        <circle data-part="oh" cx="120" cy="102" r="7" opacity="0" />
      </g>
      <g data-part="teddy" style={{ transformOrigin: "172px 186px", transformBox: "view-box" }}>
        <g fill="#B07A4A" stroke="currentColor" strokeWidth="3">
          <circle cx="160" cy="164" r="9" />
          <circle cx="186" cy="164" r="9" />
          <circle cx="173" cy="178" r="17" />
          <ellipse cx="173" cy="208" rx="20" ry="22" />
        </g>
        <circle cx="167" cy="176" r="2" fill="currentColor" />
        <circle cx="179" cy="176" r="2" fill="currentColor" />
      </g>
    </svg>
  );
}

export function WelcomeSheet({ showing, onFinish }: { showing: boolean; onFinish: () => void }) {
  const { provider } = useVoice();
  const dialog = useRef<HTMLDialogElement>(null);
  const drawing = useRef<HTMLElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const gate = useRef(new PlayGate());
  const reduced = usePrefersReducedMotion();

  const play = (from: number, span: number) => {
    const root = drawing.current;
    if (!root || reduced || !gate.current.ask(performance.now(), span)) return;
    for (const el of root.querySelectorAll<SVGElement>("[data-part]")) {
      const animation = el.animate(keyframesOf(el.dataset.part ?? ""), { duration: SPAN, fill: "both" });
      animation.currentTime = from;
    }
  };

  useModalSheet(dialog, showing, () => {
    button.current?.focus();
    play(400, SPAN - 400);
  });

  const closed = () => {
    drawing.current?.getAnimations({ subtree: true }).forEach((a) => a.cancel());
    gate.current.reset();
    onFinish();
  };

  return (
    <dialog
      ref={dialog}
      className="sheet welcoming"
      aria-labelledby="welcome-headline"
      aria-describedby="welcome-says"
      onClose={closed}
    >
      <div className="sheet-body">
        {reduced ? (
          <div className="bear" ref={drawing as React.RefObject<HTMLDivElement>}>
            <Drawing />
          </div>
        ) : (
          <button
            type="button"
            className="bear"
            aria-label={welcomeLabels.replay}
            ref={drawing as React.RefObject<HTMLButtonElement>}
            onClick={() => play(0, SPAN)}
          >
            <Drawing />
          </button>
        )}
        <h1 id="welcome-headline">{welcomeLabels.headline}</h1>
        <p id="welcome-says">{welcomeWords(provider)}</p>
        <div className="ways">
          <button type="button" className="primary" ref={button} onClick={() => dialog.current?.close()}>
            {welcomeLabels.continue}
          </button>
        </div>
      </div>
    </dialog>
  );
}
