// The main and settings windows as far as this build draws them: each reads
// its words through the gate, follows the system's colours and shows the
// window's frame. The screens themselves take the frame's place.

import { useEffect, useState } from "react";
import { providerName } from "./ipc/bindings";
import { useSystemColours } from "./colours";
import { MessageLine, StartupFailure, TitleBar, TitleBarSlot, WordGate } from "./elements/elements";

function useProviderName(): string | null | "failed" {
  const [name, setName] = useState<string | null | "failed">(null);
  useEffect(() => {
    let current = true;
    providerName().then(
      (answer) => current && setName(answer),
      () => current && setName("failed"),
    );
    return () => {
      current = false;
    };
  }, []);
  return name;
}

function Frame({ pane }: { pane: boolean }) {
  useSystemColours();
  const provider = useProviderName();
  if (provider === "failed") return <StartupFailure pane={pane} />;
  const stage = (
    <main className="stage">
      {provider !== null && <MessageLine said={{ text: `Sign in to ${provider} first`, fault: false }} />}
    </main>
  );
  if (pane) return <div className="window pane">{stage}</div>;
  return (
    <TitleBar>
      <TitleBarSlot>
        <h1 className="title">Zev</h1>
      </TitleBarSlot>
      <div className="window">{stage}</div>
    </TitleBar>
  );
}

export function MainEntry() {
  return <WordGate failure={<StartupFailure />}>{() => <Frame pane={false} />}</WordGate>;
}

export function SettingsEntry() {
  return <WordGate failure={<StartupFailure pane />}>{() => <Frame pane />}</WordGate>;
}
