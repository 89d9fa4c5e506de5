// The main and settings windows: each reads its words through the gate and
// follows the system's colours.

import { useSystemColours } from "./colours";
import { MainWindow } from "./main/MainWindow";
import { SettingsWindow } from "./settings/SettingsWindow";
import { StartupFailure, WordGate } from "./elements/elements";
import { TileSizeKept } from "./job/useTileSize";

function Main({ device }: { device: string }) {
  useSystemColours();
  return (
    <TileSizeKept>
      <MainWindow device={device} />
    </TileSizeKept>
  );
}

export function MainEntry() {
  return <WordGate failure={<StartupFailure />}>{(device) => <Main device={device} />}</WordGate>;
}

export function SettingsEntry() {
  return <WordGate failure={<StartupFailure pane />}>{(device) => <SettingsWindow device={device} />}</WordGate>;
}
