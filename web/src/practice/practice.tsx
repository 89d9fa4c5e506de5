// The practice window's module, loaded on demand. Its words come in its
// address, never from the back end, which refuses the practice window every
// command.

import { useSystemColours } from "../colours";
import { TitleBar, TitleBarSlot } from "../elements/elements";
import { storePlatformWordsFromText } from "../words";

// Stores the platform words handed over in the address; throws when they
// are missing or malformed.
export function startPractice(nouns: string | null): void {
  storePlatformWordsFromText(nouns);
}

export function PracticeWindow({ provider, deviceNoun }: { provider: string; deviceNoun: string }) {
  useSystemColours();
  return (
    <TitleBar>
      <TitleBarSlot>
        <h1 className="title">Zev</h1>
      </TitleBarSlot>
      <div className="window practice" data-provider={provider} data-device={deviceNoun}>
        <main className="stage" />
      </div>
    </TitleBar>
  );
}
