#pragma once

// The practice photo day's window, as far as it is words: its address (the
// page's practice view with the platform's name and nouns in the hash), the
// scripts that hand it the drawn symbols and the system colours before the
// page runs, and the navigation policy that keeps it on its own page and
// catches its two sentinel addresses.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/strict.hpp"
#include "desktop/src/look/symbols.hpp"

namespace zev::onboarding::practice {

inline constexpr std::string_view label = "practice";
inline constexpr std::string_view title = "Practice Photo Day";
// Never contacted: the page navigates here to leave or to say its lesson ended.
inline constexpr std::string_view exit_address = "https://practice.invalid/exit";
inline constexpr std::string_view finished_address = "https://practice.invalid/finished";

// As a URL's query-pair serialiser writes text: ASCII letters and digits and
// "*-._" as they are, a space as "+", every other byte as "%XX".
std::string form_encoded(std::string_view text);

// "index.html#practice&platform=...&noun=...&nouns=...".
std::string address(std::string_view platform, std::string_view noun, std::string_view nouns_json);

// "window.__ZEV_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: {...} };", the
// names in byte order.
std::string symbols_script(const std::map<std::string, look::Symbol>& drawn);
// "window.zevPracticeColors = {...};", or null when the colours could not be read.
std::string colours_script(const std::optional<json::Out>& colours);

enum class Navigation { allow, refuse, exit, finished };
// What becomes of a navigation to `target` (its full text): the two sentinel
// addresses exactly; otherwise allowed only to `origin` + "/index.html" with
// a fragment of at least 9 characters beginning "practice&".
Navigation navigation(std::string_view target, std::string_view origin);

}  // namespace zev::onboarding::practice
