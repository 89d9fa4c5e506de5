// The voice a test's part is drawn with: the words this desktop hands the
// page ("computer", "GotPhoto") and a line that says nothing aloud.

import type { ReactNode } from "react";
import { VoiceGiven, type Voice } from "../voice";
import type { Said } from "../words";

const noSpeech = (_said: Said) => {};
const testVoice: Voice = { device: "computer", provider: "GotPhoto", speak: noSpeech };

// `node` under a voice: the test's defaults, with `given` over them.
export function voiced(node: ReactNode, given: Partial<Voice> = {}): ReactNode {
  return (
    <VoiceGiven {...testVoice} {...given}>
      {node}
    </VoiceGiven>
  );
}
