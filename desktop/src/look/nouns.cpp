#include "desktop/src/look/nouns.hpp"

#include "desktop/src/ipc/contract.hpp"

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
    using K = contract::PlatformNouns;
    contract::Object<K> out;
    out[K::platform] = n.platform;
    out[K::fileManager] = n.file_manager;
    out[K::dock] = n.dock;
    out[K::keychain] = n.keychain;
    out[K::keychainCanBeUnlocked] = n.keychain_can_be_unlocked;
    out[K::keychainMayAsk] = n.keychain_may_ask;
    out[K::appDataFolder] = n.app_data_folder;
    out[K::pathSeparators] = n.path_separators;
    out[K::appIconCanChange] = n.app_icon_can_change;
    return std::move(out).done();
}

}  // namespace zev::look
