/*
 * Builds a double-quoted copy of a text in one pass, escaping quotes, backslashes and control
 * bytes and copying the rest unchanged.
 */
#include "core/support/debug_text.hpp"

#include <fmt/format.h>

namespace zev {

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // 0x20; unsigned, it is 195 and is copied as is.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", byte);
                else
                    out.push_back(c);
        }
    }
    out += "\"";
    return out;
}

}  // namespace zev
