#pragma once

// The words for this machine and its operating system's own parts that the
// page's sentences take from the back end instead of spelling them: the
// device noun, the provider name and the platform nouns. Constants of the
// build: they read no state and cannot fail.
//
// On Linux the platform is "linux": the page draws Ctrl key names and its
// own photo viewer, as on Windows, with the Linux desktop's words.

#include <string>
#include <string_view>

#include "core/json/strict.hpp"

namespace zev::look {

inline constexpr std::string_view device_noun = "computer";
inline constexpr std::string_view provider_name = "GotPhoto";

struct PlatformNouns {
    std::string platform;
    std::string file_manager;
    std::string dock;
    std::string keychain;
    bool keychain_can_be_unlocked = false;
    bool keychain_may_ask = false;
    std::string app_data_folder;
    std::string path_separators;
    bool app_icon_can_change = false;

    friend bool operator==(const PlatformNouns&, const PlatformNouns&) = default;
};

// This build's nouns.
PlatformNouns current_nouns();

// The compact record, nine camelCase keys in declared order.
json::Out to_json(const PlatformNouns& nouns);

}  // namespace zev::look
