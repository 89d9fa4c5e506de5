// The tips context the main window provides to its screens, the tip aside
// they draw, the practice offer above the jobs list, and the hook that reads
// the welcome question, the tips and the guide at start and follows their
// events.

import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import * as bindings from "../ipc/bindings";
import { hear, useEvents } from "../ipc/useEvents";
import { SystemSymbol } from "../elements/SystemSymbol";
import { useVoice } from "../voice";
import { GuideStore, noTips, offersPractice, TipsStore, WelcomeStore, type TipsContextValue } from "./state";
import { tipsLabels, tipsWords, type Tip } from "./words";
import "./welcome.css";

export const TipsContext = createContext<TipsContextValue>(noTips);

export function useTips(): TipsContextValue {
  return useContext(TipsContext);
}

// The commands and events the main window's onboarding reaches.
export type OnboardingPorts = {
  welcomeOwed: () => Promise<unknown>;
  welcomeContinued: () => Promise<unknown>;
  tips: typeof bindings.tips;
  retireTip: (tip: Tip) => Promise<unknown>;
  guide: typeof bindings.guide;
  events: Pick<typeof bindings.events, "showWelcome" | "tipsChanged" | "guideChanged">;
};

export const onboardingPorts: OnboardingPorts = {
  welcomeOwed: bindings.welcomeOwed,
  welcomeContinued: bindings.welcomeContinued,
  tips: bindings.tips,
  retireTip: (tip) => bindings.retireTip(tip),
  guide: bindings.guide,
  events: bindings.events,
};

export type Onboarding = {
  welcome: WelcomeStore;
  showing: boolean;
  held: (providerKnown: boolean) => boolean;
  tips: TipsContextValue;
  guide: GuideStore;
};

// Started once by the main window.
export function useOnboarding(ports: OnboardingPorts = onboardingPorts): Onboarding {
  const [stores] = useState(() => ({
    welcome: new WelcomeStore(ports.welcomeContinued),
    tips: new TipsStore(ports.retireTip),
    guide: new GuideStore(),
  }));
  const welcome = useSyncExternalStore(
    stores.welcome.subscribe,
    () => stores.welcome.value,
    () => stores.welcome.value,
  );
  const kept = useSyncExternalStore(
    stores.tips.subscribe,
    () => stores.tips.value,
    () => stores.tips.value,
  );
  useEvents([
    hear(ports.events.showWelcome, () => stores.welcome.show()),
    hear(ports.events.tipsChanged, (r) => stores.tips.changed(r.payload)),
    hear(ports.events.guideChanged, (r) => stores.guide.changed(r.payload)),
  ]);
  useEffect(() => {
    let current = true;
    ports.welcomeOwed().then(
      (owed) => current && stores.welcome.answered(owed),
      () => current && stores.welcome.answered(false),
    );
    stores.tips.read(ports.tips);
    stores.guide.read(ports.guide);
    return () => {
      current = false;
    };
  }, [ports, stores]);
  // A fresh context value for each kept state, so every tip redraws.
  const tips = useMemo(() => stores.tips.context(), [stores, kept]);
  return {
    welcome: stores.welcome,
    showing: welcome.showing,
    held: (providerKnown) => stores.welcome.held(providerKnown),
    tips,
    guide: stores.guide,
  };
}

const GRID_CELL = "main.stage [role='grid'] [tabindex='0'], main.stage [role='row'][tabindex='0']";

// A tip beside the work. Drawing it counts as the tip being seen; dismissing
// it retires the tip and hands the keyboard back to the page's grid.
export function TipAside({ tip, children, onDismiss }: { tip?: Tip; children: ReactNode; onDismiss?: () => void }) {
  const tips = useTips();
  useEffect(() => {
    if (tip) tips.drawn(tip);
  }, [tip, tips]);
  return (
    <aside className="tip" aria-label={tipsLabels.tip}>
      <p>{children}</p>
      <button
        type="button"
        className="iconbtn quiet"
        aria-label={tipsLabels.dismiss}
        title={tipsLabels.dismiss}
        onClick={() => {
          if (tip) tips.retire(tip);
          onDismiss?.();
          document.querySelector<HTMLElement>(GRID_CELL)?.focus();
        }}
      >
        <SystemSymbol name="xmark" />
      </button>
    </aside>
  );
}

// The offer of a practice photo day, above the jobs list until it is taken
// up or declined.
export function PracticeOffer({
  guide,
  open = () => bindings.openPractice(),
  decline = () => bindings.declinePractice(),
}: {
  guide: GuideStore;
  open?: () => Promise<unknown>;
  decline?: () => Promise<unknown>;
}) {
  const tips = useTips();
  const { provider } = useVoice();
  const state = useSyncExternalStore(
    guide.subscribe,
    () => guide.value,
    () => guide.value,
  );
  if (!offersPractice(tips.on, state)) return null;
  return (
    <TipAside onDismiss={() => void decline().catch(() => {})}>
      {tipsWords("practice", provider, 0)}{" "}
      <button type="button" className="inline" onClick={() => void open().catch(() => {})}>
        {tipsLabels.openPractice}
      </button>
    </TipAside>
  );
}
