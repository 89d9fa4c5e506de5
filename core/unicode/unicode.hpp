#pragma once

// Unicode character properties and case mapping, applied code point by code
// point to UTF-8 text. Bytes that do not decode as UTF-8 count as U+FFFD: no
// white space, no letter, no digit, and kept unchanged by `lowercase`.

#include <string>
#include <string_view>

namespace zev::unicode {

// The Unicode White_Space, Alphabetic and Numeric (any numeric type) properties.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

// `text` without the White_Space code points at either end.
std::string_view trim_white_space(std::string_view text);
// True when `text` holds nothing but White_Space code points (or nothing).
bool is_blank(std::string_view text);

// The full Unicode lowercase mapping of every code point, independent of
// locale (a capital I with dot above becomes "i" followed by U+0307).
std::string lowercase(std::string_view text);

// The Unicode lowercase of the whole text, independent of locale: as
// `lowercase`, except that a capital sigma at the end of a word becomes the
// final sigma (the mapping's one contextual rule). Undecodable bytes of
// non-ASCII text come out as U+FFFD.
std::string lowercase_text(std::string_view text);

// Calls `visit(code_point, byte_offset, byte_length)` for every code point of
// `text` in order; an undecodable byte is visited as U+FFFD of length 1.
template <class F>
void for_each_code_point(std::string_view text, F&& visit);

// Decodes the code point at `offset` and advances `offset` past it.
char32_t next_code_point(std::string_view text, std::size_t& offset);

// Calls `piece(run)` for every run of code points that are not White_Space,
// in order: the text split at white space, empty pieces left out.
template <class F>
void for_each_piece(std::string_view text, F&& piece);

template <class F>
void for_each_code_point(std::string_view text, F&& visit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t start = offset;
        char32_t c = next_code_point(text, offset);
        visit(c, start, offset - start);
    }
}

template <class F>
void for_each_piece(std::string_view text, F&& piece) {
    std::size_t start = std::string_view::npos;
    for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t) {
        const bool space = c < 0x80 ? (c == ' ' || (c >= 0x09 && c <= 0x0D)) : is_white_space(c);
        if (space) {
            if (start != std::string_view::npos) piece(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    });
    if (start != std::string_view::npos) piece(text.substr(start));
}

}  // namespace zev::unicode
