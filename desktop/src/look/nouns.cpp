#include "desktop/src/look/nouns.hpp"

namespace zev::look {

PlatformNouns current_nouns() {
    return PlatformNouns{
        .platform = "linux",
        // The GNOME file manager's own name.
        .file_manager = "Files",
        .dock = "taskbar",
        // The Secret Service's store, as desktops call it.
        .keychain = "keyring",
        .keychain_can_be_unlocked = true,
        .keychain_may_ask = true,
        .app_data_folder = ".local/share",
        // A backslash is an ordinary character of a Linux file name.
        .path_separators = "/",
        // The window's icon comes from the desktop entry; nothing switches it at run time.
        .app_icon_can_change = false,
    };
}

json::Out to_json(const PlatformNouns& n) {
    json::Out out = json::Out::object();
    out["platform"] = n.platform;
    out["fileManager"] = n.file_manager;
    out["dock"] = n.dock;
    out["keychain"] = n.keychain;
    out["keychainCanBeUnlocked"] = n.keychain_can_be_unlocked;
    out["keychainMayAsk"] = n.keychain_may_ask;
    out["appDataFolder"] = n.app_data_folder;
    out["pathSeparators"] = n.path_separators;
    out["appIconCanChange"] = n.app_icon_can_change;
    return out;
}

}  // namespace zev::look
