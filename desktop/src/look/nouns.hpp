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

#include "wire/types.hpp"

namespace zev::look {

inline constexpr std::string_view device_noun = "computer";
inline constexpr std::string_view provider_name = "GotPhoto";

using PlatformNouns = wire::PlatformNouns;

// This build's nouns.
PlatformNouns current_nouns();

}  // namespace zev::look
