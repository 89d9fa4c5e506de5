/*
 * Puts text in double quotes, copying plain runs whole and escaping the other bytes one by one;
 * `plain` decides which bytes those are and `escape` how they are written.
 */
#include "core/text/quote.hpp"

#include <fmt/format.h>

namespace zev::text::quote {
namespace {

// The byte must be unsigned: as a negative char, bytes from 0x80 up would fall below 0x20 and be
// escaped.
bool plain(unsigned char byte, Style style) {
    if (byte == '"' || byte == '\\' || byte < 0x20) return false;
    return style == Style::json || byte != 0x7f;
}

void escape(std::string& out, unsigned char byte, Style style) {
    switch (byte) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (style == Style::json) {
        if (byte == '\b') {
            out += "\\b";
        } else if (byte == '\f') {
            out += "\\f";
        } else {
            out += fmt::format("\\u{:04x}", byte);
        }
        return;
    }
    if (byte == '\0') {
        out += "\\0";
    } else {
        out += fmt::format("\\u{{{:x}}}", byte);
    }
}

}  // namespace

void append(std::string& out, std::string_view text, Style style) {
    out.push_back('"');
    // Runs of bytes that need no escape go in whole.
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (plain(byte, style)) continue;
        // For a"b the quote at 1 sends out "a", then its escape, and the next run starts at 2.
        out.append(text.substr(run, at - run));
        escape(out, byte, style);
        run = at + 1;
    }
    out.append(text.substr(run));
    out.push_back('"');
}

std::string quoted(std::string_view text, Style style) {
    std::string out;
    // Room for the two quotes only; escapes may make the string grow.
    out.reserve(text.size() + 2);
    append(out, text, style);
    return out;
}

}  // namespace zev::text::quote
