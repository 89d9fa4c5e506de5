#pragma once

// Whether this machine forces a 12-hour or 24-hour clock. On Linux the
// clock is forced by a time locale chosen apart from the language (LC_TIME
// or LC_ALL naming another locale than LANG): the page's webview takes its
// region from the language, so only a time locale of its own corrects the
// hour, and its time format says which way.

#include <optional>
#include <string>
#include <string_view>

namespace zev::look {

enum class HourCycle { by_region, twenty_four_hour, twelve_hour };

// "by-region", "twenty-four-hour", "twelve-hour".
std::string_view hour_cycle_word(HourCycle cycle);

// The cycle a strftime time format draws: 12-hour where it holds %I, %l,
// %r or %p; 24-hour where it holds %H, %k, %R or %T; otherwise none.
std::optional<HourCycle> cycle_of_time_format(std::string_view format);

// What the environment forces. `time_locale` is the locale the time
// category resolves to, `language_locale` the one the webview follows,
// `time_format` the time locale's format. The same locale, or a format that
// says neither, is "by-region".
HourCycle forced_hour_cycle(std::string_view time_locale, std::string_view language_locale,
                            std::string_view time_format);

// Reads the process environment (LC_ALL, LC_TIME, LANG) and the time
// locale's format.
HourCycle hour_cycle_now();

// The language the page's webview is handed, from the name of the process's
// character-type locale: "en_GB.UTF-8" is "en-GB". The C and POSIX locales,
// with a codeset or without, are US English, as the webview's own reading
// makes of the bare "C"; left to itself it reads "C.UTF-8" as a language
// "C", whose time fields run 24-hour beside the page's US clock.
std::string web_language(std::string_view locale_name);

}  // namespace zev::look
