import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it } from "vitest";
import { practiceWords } from "../welcome/words";
import { forgetPlatformWords, storePlatformWordsFromText } from "../words";
import { PracticeWindow } from "./practice";

afterEach(() => forgetPlatformWords());

describe("the practice page", () => {
  it("draws its first lesson with no back end and no storage at all", () => {
    // The words the shell hands over in the practice address.
    storePlatformWordsFromText(
      JSON.stringify({
        platform: "linux",
        fileManager: "Files",
        dock: "dock",
        keychain: "keyring",
        keychainCanBeUnlocked: true,
        keychainMayAsk: false,
        appDataFolder: ".local/share",
        pathSeparators: "/",
        appIconCanChange: false,
      }),
    );
    const html = renderToStaticMarkup(<PracticeWindow provider="GotPhoto" deviceNoun="computer" />);
    const w = practiceWords("GotPhoto", "computer");
    expect(html).toContain("Practice · Step 1 of 8");
    expect(html).toContain(w.intro.replace(/'/g, "&#x27;"));
    expect(html).toContain(">Continue</button>");
    expect(html).toContain(">Exit Practice</button>");
    expect(html).not.toContain("Start Over");
  });
});
