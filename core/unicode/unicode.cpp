/*
 * Answers character property questions and does trimming and lowercasing for UTF-8 text on top of
 * ICU. Text is decoded by next_code_point, which for_each_code_point drives for trimming and both
 * lowercase functions. ICU maps case on UTF-16, so those two convert to UTF-16 and back, one code
 * point at a time in lowercase and the whole text at once in lowercase_text.
 */
#include "core/unicode/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace zev::unicode {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

// Any numeric type counts, so fractions and Roman numeral characters pass as well as decimal
// digits.
bool is_numeric(char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

char32_t next_code_point(std::string_view text, std::size_t& offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_NEXT works with signed 32-bit indexes, so the text size must fit in one.
    auto length = static_cast<std::int32_t>(text.size());
    auto at = static_cast<std::int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    offset = static_cast<std::size_t>(at);
    // U8_NEXT leaves c negative for an ill-formed sequence.
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string_view trim_white_space(std::string_view text) {
    // The text's size stands for "nothing found yet", since a real code point starts before it.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t length) {
        if (is_white_space(c)) return;
        if (begin == text.size()) begin = at;
        // The end moves with each code point that is not white space, so inner white space
        // survives: " a b " gives begin 1 and end 4, hence "a b".
        end = at + length;
    });
    if (begin == text.size()) return text.substr(text.size());
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

namespace {

void append_utf8(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    // The macro does no checks: c must be a valid code point, whose at most four bytes fit the
    // buffer.
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), length, c);
    out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t length) {
        if (c == U'\uFFFD' && length == 1 && static_cast<unsigned char>(text[at]) >= 0x80) {
            out.append(text.substr(at, length));  // an undecodable byte stays as it was
            return;
        }
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c));
            return;
        }
        // The full mapping can turn one code point into several (U+0130), so
        // it goes through the string API with this one code point alone.
        UChar source[2];
        std::int32_t source_length = 0;
        U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
        UChar lowered[8];
        UErrorCode status = U_ZERO_ERROR;
        // The empty locale name selects ICU's root rules, so the result does not depend on the
        // system's language. Too small a buffer would count as a failure, and the code point would
        // then be kept as it was.
        std::int32_t lowered_length = u_strToLower(lowered, 8, source, source_length, "", &status);
        if (U_FAILURE(status)) {
            out.append(text.substr(at, length));
            return;
        }
        for (std::int32_t i = 0; i < lowered_length;) {
            UChar32 unit = 0;
            U16_NEXT(lowered, i, lowered_length, unit);
            append_utf8(out, unit);
        }
    });
    return out;
}

std::string lowercase_text(std::string_view text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII has no sigma, so the contextual rule cannot apply and the per-character path gives the
    // same result.
    if (ascii) return lowercase(text);
    std::u16string wide;
    // UTF-16 needs no more units than UTF-8 needs bytes, so this is enough room.
    wide.reserve(text.size());
    // The whole text is converted before mapping because the final sigma depends on its
    // neighbours.
    for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
        UChar units[2];
        std::int32_t length = 0;
        U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
        wide.append(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(length));
    });
    // Lowercasing can lengthen text, as U+0130 becomes two units, so the buffer has ample spare
    // room.
    std::u16string lowered(wide.size() * 3 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length =
        u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<std::int32_t>(lowered.size()),
                     reinterpret_cast<const UChar*>(wide.data()), static_cast<std::int32_t>(wide.size()), "", &status);
    // Falling back loses the final sigma rule but still lowercases the text.
    if (U_FAILURE(status)) return lowercase(text);
    std::string out;
    out.reserve(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U16_NEXT(lowered.data(), i, length, c);
        append_utf8(out, c);
    }
    return out;
}

}  // namespace zev::unicode
