import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { pressMenuItem } from "./ipc/bindings";
import { installContextMenuGuard, installKeyboardMap, routeOf } from "./root";
import { PracticeCouldNotOpen } from "./elements/elements";
import { MainEntry, SettingsEntry } from "./views";
import { platformWords } from "./words";
import "./style.css";

declare global {
  interface Window {
    zevPracticeMenu?: (id: string) => void;
  }
}

// 1. The platform marker until the words are read.
if (navigator.platform.startsWith("Win")) document.documentElement.dataset.platform = "windows";
// 2. The context-menu guard.
installContextMenuGuard(document);
// 3. The keyboard map: the practice page answers its own menu items.
const hash = window.location.hash;
const press = hash.startsWith("#practice")
  ? (id: string) => window.zevPracticeMenu?.(id)
  : (id: string) => void pressMenuItem(id).catch(() => {});
installKeyboardMap(document, () => platformWords().platform, press);
// 4. The root.
const root = createRoot(document.getElementById("root")!);
const draw = (node: ReactNode) => root.render(<StrictMode>{node}</StrictMode>);
// 5. The view, chosen once by the hash.
const route = routeOf(hash);
if (route.view === "practice") {
  const couldNotOpen = () =>
    draw(<PracticeCouldNotOpen device={route.noun} onTryAgain={() => window.location.reload()} />);
  import("./practice/practice").then(({ startPractice, PracticeWindow }) => {
    try {
      startPractice(route.nouns);
    } catch {
      couldNotOpen();
      return;
    }
    draw(<PracticeWindow provider={route.provider} deviceNoun={route.noun} />);
  }, couldNotOpen);
} else if (route.view === "settings") {
  draw(<SettingsEntry />);
} else {
  draw(<MainEntry />);
}
