// The voice a test's part is drawn with: the words this desktop hands the
// page ("computer", "GotPhoto") and a line that keeps what was spoken.

import type { ReactNode } from "react";
import { VoiceGiven, type Voice } from "../voice";
import type { Said } from "../words";

export const testVoice = { device: "computer", provider: "GotPhoto" } as const;

// `node` under a voice: the test's defaults, with `given` over them.
export function voiced(node: ReactNode, given: Partial<Voice> = {}): ReactNode {
  return (
    <VoiceGiven {...testVoice} speak={noSpeech} {...given}>
      {node}
    </VoiceGiven>
  );
}

const noSpeech = (_said: Said) => {};
