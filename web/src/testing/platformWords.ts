import { afterEach, beforeEach } from "vitest";
import { forgetPlatformWords, storePlatformWords } from "../words";

// The platform words this desktop hands the page, stored before each test
// of the calling file and forgotten after it.
export function withLinuxWords(): void {
  beforeEach(() =>
    storePlatformWords({
      platform: "linux",
      fileManager: "Files",
      dock: "taskbar",
      keychain: "keyring",
      keychainCanBeUnlocked: true,
      keychainMayAsk: true,
      appDataFolder: ".local/share",
      pathSeparators: "/",
      appIconCanChange: false,
    }),
  );
  afterEach(() => forgetPlatformWords());
}
