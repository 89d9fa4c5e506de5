// The main and settings windows: each reads its words through the gate and
// follows the system's colours. The main window draws its screens; the
// settings window shows its frame until its sections are built.

import { useEffect, useState } from "react";
import { providerName } from "./ipc/bindings";
import { useSystemColours } from "./colours";
import { MainWindow } from "./main/MainWindow";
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

function Main({ device }: { device: string }) {
  useSystemColours();
  return <MainWindow device={device} />;
}

export function MainEntry() {
  return <WordGate failure={<StartupFailure />}>{(device) => <Main device={device} />}</WordGate>;
}

export function SettingsEntry() {
  return <WordGate failure={<StartupFailure pane />}>{() => <Frame pane />}</WordGate>;
}
