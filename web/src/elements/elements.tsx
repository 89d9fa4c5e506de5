// The small elements nearly every screen draws: the word gate that holds a
// window back until its words are read, the start-up failure screen, the
// title bar with its slot, and the message line.

import { createContext, useContext, useEffect, useId, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { deviceNoun, dragWindow, platformNouns, zoomWindow } from "../ipc/bindings";
import {
  couldNotStartWords,
  loadWords,
  messageLabels,
  platformWords,
  practiceCouldNotOpenLabels,
  practiceCouldNotOpenWords,
  type Said,
} from "../words";
import { SystemSymbol } from "./SystemSymbol";

type Loading = { state: "loading" } | { state: "ready"; noun: string } | { state: "failed" };

// Draws nothing while the window's words load, `children` of the device noun
// once they are read, and `failure` when they could not be.
export function WordGate({
  failure,
  children,
  load = () => loadWords(deviceNoun, platformNouns),
}: {
  failure: ReactNode;
  children: (deviceNoun: string) => ReactNode;
  load?: () => Promise<string>;
}) {
  const [loading, setLoading] = useState<Loading>({ state: "loading" });
  useEffect(() => {
    let current = true;
    load().then(
      (noun) => current && setLoading({ state: "ready", noun }),
      () => current && setLoading({ state: "failed" }),
    );
    return () => {
      current = false;
    };
    // The words are read once per window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  if (loading.state === "loading") return null;
  if (loading.state === "failed") return <>{failure}</>;
  return <>{children(loading.noun)}</>;
}

// The one thing a window shows when its words could not be read.
export function StartupFailure({ pane = false }: { pane?: boolean }) {
  const stage = (
    <main className="stage">
      <p className="lone refused">{couldNotStartWords}</p>
    </main>
  );
  if (pane) return <div className="window pane">{stage}</div>;
  return (
    <TitleBar>
      <div className="window">{stage}</div>
    </TitleBar>
  );
}

// The practice window when its page could not be started: the sentence, a
// way to try again, and where the real jobs are.
export function PracticeCouldNotOpen({ device, onTryAgain }: { device: string; onTryAgain: () => void }) {
  return (
    <main className="stage">
      <div className="nothing" role="alert">
        <p className="lone refused">{practiceCouldNotOpenWords(device)}</p>
        <button type="button" className="primary" onClick={onTryAgain}>
          {practiceCouldNotOpenLabels.tryAgain}
        </button>
        <p className="hint">{practiceCouldNotOpenLabels.elsewhere}</p>
      </div>
    </main>
  );
}

const Slot = createContext<HTMLDivElement | null>(null);

// Which platform's chrome to draw; the Mac's until the words are read.
function drawsMacChrome(): boolean {
  try {
    return platformWords().platform === "mac";
  } catch {
    return false;
  }
}

// The window's own title bar, with a slot the content may draw into. On the
// Mac a press on the bar itself moves the window and a double-click zooms
// it; elsewhere the system's own frame does both.
export function TitleBar({ children }: { children?: ReactNode }) {
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget || e.button !== 0 || !drawsMacChrome()) return;
    if (e.detail === 2) zoomWindow().catch(() => {});
    else dragWindow().catch(() => {});
  };
  return (
    <>
      <div className="titlebar" ref={setBar} onMouseDown={onMouseDown} />
      <Slot.Provider value={bar}>{children}</Slot.Provider>
    </>
  );
}

// Draws `children` inside the title bar; nothing where there is none.
export function TitleBarSlot({ children }: { children: ReactNode }) {
  const bar = useContext(Slot);
  return bar ? createPortal(children, bar) : null;
}

export type Act = { label: string; onPress: () => void };

// A said record as one line: a fault or a notice, with an optional act and
// an optional dismiss button.
export function MessageLine({
  said,
  id,
  act,
  onDismiss,
}: {
  said: Said;
  id?: string;
  act?: Act;
  onDismiss?: () => void;
}) {
  const own = useId();
  const lineId = id ?? own;
  return (
    <p id={lineId} className={said.fault ? "message fault" : "message notice"}>
      <SystemSymbol name={said.fault ? "exclamationmark.triangle.fill" : "info.circle"} className="sigil" />
      <span className="message-text">{said.text}</span>
      {act && (
        <button type="button" className="act" aria-describedby={lineId} onClick={act.onPress}>
          {act.label}
        </button>
      )}
      {onDismiss && (
        <button type="button" className="dismiss" aria-label={messageLabels.dismiss} onClick={onDismiss}>
          <SystemSymbol name="xmark" />
        </button>
      )}
    </p>
  );
}
