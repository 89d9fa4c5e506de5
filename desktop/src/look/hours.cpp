/*
 * Decides from the environment's locale names and the time locale's format whether the page's
 * clock must be forced, and derives the webview's language tag from a locale name. hour_cycle_now
 * gathers the environment and the format, then leaves the decision to forced_hour_cycle, which
 * reads no environment and so can be tested with plain texts. Whatever cannot be settled falls
 * back to by_region.
 */
#include "desktop/src/look/hours.hpp"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

#include "desktop/src/ipc/contract.hpp"

namespace zev::look {

std::string_view hour_cycle_word(HourCycle cycle) {
    switch (cycle) {
        case HourCycle::by_region:
            return ipc::contract::HourCycle::by_region;
        case HourCycle::twenty_four_hour:
            return ipc::contract::HourCycle::twenty_four_hour;
        case HourCycle::twelve_hour:
            return ipc::contract::HourCycle::twelve_hour;
    }
    // Reached only by a value outside the enumerators.
    return ipc::contract::HourCycle::by_region;
}

// A format that holds both kinds counts as 12-hour, since that flag is tested first.
std::optional<HourCycle> cycle_of_time_format(std::string_view format) {
    bool twelve = false;
    bool twenty_four = false;
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        // Steps onto the character after the percent sign, so "%%H" is read as a literal percent
        // sign and a plain H, not as an hour. In "%OH" the loop below moves on from O to H.
        char c = format[++i];
        // Modifiers: %OI, %EH, %-I, %_H.
        while ((c == 'O' || c == 'E' || c == '-' || c == '_' || c == '0' || c == '^' || c == '#') &&
               i + 1 < format.size())
            c = format[++i];
        if (c == 'I' || c == 'l' || c == 'r' || c == 'p' || c == 'P') twelve = true;
        if (c == 'H' || c == 'k' || c == 'R' || c == 'T') twenty_four = true;
    }
    if (twelve) return HourCycle::twelve_hour;
    if (twenty_four) return HourCycle::twenty_four_hour;
    return std::nullopt;
}

namespace {

// "en_GB.UTF-8" and "en_GB.utf8" name one locale: compared without the codeset.
std::string_view without_codeset(std::string_view name) {
    const auto cut = name.find_first_of(".@");
    return cut == std::string_view::npos ? name : name.substr(0, cut);
}

std::string_view env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

}  // namespace

HourCycle forced_hour_cycle(std::string_view time_locale, std::string_view language_locale,
                            std::string_view time_format) {
    // Comes before the format is looked at: "en_US.UTF-8" beside "en_US.utf8" stays by_region even
    // with "%r".
    if (time_locale.empty() || without_codeset(time_locale) == without_codeset(language_locale))
        return HourCycle::by_region;
    return cycle_of_time_format(time_format).value_or(HourCycle::by_region);
}

HourCycle hour_cycle_now() {
    // LC_ALL overrides LC_TIME, and an empty variable counts as unset. LANG is no fallback here,
    // because a time locale equal to the language forces nothing.
    std::string_view time_locale = env("LC_ALL");
    if (time_locale.empty()) time_locale = env("LC_TIME");
    std::string_view language = env("LANG");
    if (time_locale.empty() || time_locale == "C" || time_locale == "POSIX") return HourCycle::by_region;
    const std::string name(time_locale);
    locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
    // The named locale is not installed or cannot be loaded.
    if (loc == static_cast<locale_t>(0)) return HourCycle::by_region;
    // Copied before freelocale, after which the returned text may no longer be valid.
    const std::string format = nl_langinfo_l(T_FMT, loc);
    freelocale(loc);
    return forced_hour_cycle(time_locale, language, format);
}

std::string web_language(std::string_view locale_name) {
    const std::string_view name = without_codeset(locale_name);
    // Compared after the codeset is cut, so "C.UTF-8" is caught as well as "C".
    if (name.empty() || name == "C" || name == "POSIX") return "en-US";
    std::string tag(name);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

}  // namespace zev::look
