#include "desktop/src/look/nouns.hpp"

namespace zev::look {

PlatformNouns current_nouns() {
    return PlatformNouns{
        .platform = "linux",
        // The GNOME file manager's own name.
        .fileManager = "Files",
        .dock = "taskbar",
        // The Secret Service's store, as desktops call it.
        .keychain = "keyring",
        .keychainCanBeUnlocked = true,
        .keychainMayAsk = true,
        .appDataFolder = ".local/share",
        // A backslash is an ordinary character of a Linux file name.
        .pathSeparators = "/",
        // The window's icon comes from the desktop entry; nothing switches it at run time.
        .appIconCanChange = false,
    };
}

}  // namespace zev::look
