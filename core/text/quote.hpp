#pragma once

// Texts in double quotes, with the bytes that cannot stand as they are
// escaped: the one escaper behind JSON strings written by hand and the
// quoted texts of stored faults.

#include <cstdint>
#include <string>
#include <string_view>

namespace zev::text::quote {

enum class Style : std::uint8_t {
    // A JSON string as the JSON writer writes it: `"` and `\` escaped,
    // \b \f \n \r \t named, other bytes below 0x20 as \u00xx.
    json,
    // As stored fault texts render it: `"` and `\` escaped, \n \r \t \0
    // named, other control bytes (0x7f too) as \u{hex}.
    debug,
};

// Appends `text` quoted in `style` to `out`; every other byte goes in as
// it is.
void append(std::string& out, std::string_view text, Style style);
std::string quoted(std::string_view text, Style style);

}  // namespace zev::text::quote
