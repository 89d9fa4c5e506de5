// A window's voice: the device noun and the provider's name its sentences
// use, and the line it speaks them on. The window that reads them gives them
// once, near its root; every part under it reads them with `useVoice`.

import { createContext, useContext, useMemo, type ReactNode } from "react";
import type { Said } from "./words";

export type Voice = {
  // "computer", "Mac", "PC": what the back end calls this machine.
  device: string;
  // The platform's own name, as `provider_name` answers it.
  provider: string;
  // Puts a sentence on the window's spoken-message line.
  speak: (said: Said) => void;
};

export const voiceMissing = "a part read the window's voice outside the window that gives it";

const VoiceContext = createContext<Voice | null>(null);

// Gives `device`, `provider` and `speak` to every part under it.
export function VoiceGiven({ device, provider, speak, children }: Voice & { children: ReactNode }) {
  const voice = useMemo(() => ({ device, provider, speak }), [device, provider, speak]);
  return <VoiceContext.Provider value={voice}>{children}</VoiceContext.Provider>;
}

// The voice of the window the part is drawn in. A part drawn outside one is
// a fault of the drawing, so it is refused plainly rather than worded with
// blanks.
export function useVoice(): Voice {
  const voice = useContext(VoiceContext);
  if (voice === null) throw new Error(voiceMissing);
  return voice;
}
