#pragma once

// Reading subject codes back out of photo files.
//
// A code text is the provider's code prefix at a word start followed by one
// or more codes joined by commas ("CODE=ab12,cd34"); the prefix is compared
// ASCII case-insensitively everywhere, and an empty prefix means nothing can
// be carried. Two kinds of question are answered here:
//   - what a file carries (`in_jpeg_header`, `in_png`, `weigh`), weighing every
//     field, mirror and raw place where the prefix is spelled into one answer;
//   - whether bytes may be written or sent (`says_prefix`, `says_other_than`,
//     `unread_with_prefix`, `png_unread_with_prefix`, `png_says`).
// Nothing here fails: malformed input folds into the answers. A JPEG header
// here is the file's bytes up to, not including, its start-of-scan marker.
//
// The raw-byte search finds the prefix in three encodings (one byte per
// character, 16-bit units in either byte order), through XML references, and
// inside standard and extended XMP packets after XML decoding.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/bytes.hpp"
#include "desktop/src/photo/ifd0.hpp"
#include "desktop/src/photo/mirrors.hpp"

namespace zev::photo {

// The lower-cased codes a text names, ordered, without repeats.
using CodeSet = std::set<std::string>;

// What a photo file carries, weighed over all its fields, mirrors and bytes.
struct Carried {
    enum class Kind : std::uint8_t { Unreadable, Nothing, Codes, Unclear };
    Kind kind = Kind::Nothing;
    CodeSet codes;  // only for Codes

    static Carried unreadable() { return {Kind::Unreadable, {}}; }
    static Carried nothing() { return {Kind::Nothing, {}}; }
    static Carried unclear() { return {Kind::Unclear, {}}; }
    static Carried of(CodeSet codes) { return {Kind::Codes, std::move(codes)}; }
    friend bool operator==(const Carried&, const Carried&) = default;
};

namespace carried {

using ifd0::Range;

// ---- where the prefix is spelled in raw bytes ------------------------------

enum class Units : std::uint8_t { Utf8, Utf16Le, Utf16Be };

// Ascending offsets where the prefix starts at a word start (not glued to a
// preceding ASCII letter or digit).
std::vector<std::size_t> positions_in(Bytes bytes, std::string_view prefix, Units units);
// The code texts beginning within `range` (searched no further than its end):
// Utf8's ranges, then Utf16Le's, then Utf16Be's.
std::vector<Range> code_ranges_within(Bytes bytes, Range range, std::string_view prefix);
// Word-start places of all three units within `range`.
std::set<std::size_t> prefix_places_within(Bytes bytes, Range range, std::string_view prefix);

// ---- what a file carries ---------------------------------------------------

// A JPEG header (without the FF DA) with its mirror ranges.
struct HeaderView {
    Bytes header;
    const mirrors::MirrorRanges* ranges = nullptr;
};

// Every field's reading, then (with a header) every place its bytes spell the
// prefix outside the fields that said codes, weighed into one answer.
Carried weigh(const TagFields* fields, std::optional<HeaderView> header, std::string_view prefix);
Carried in_jpeg_header(Bytes header, std::string_view prefix);
Carried in_png(Bytes png, std::string_view prefix);

// ---- may these bytes be written or sent ------------------------------------

std::optional<bool> says_prefix(Bytes header, std::string_view prefix);
std::optional<bool> says_other_than(Bytes header, std::string_view prefix, std::string_view expected);
bool spells_prefix(Bytes bytes, std::string_view prefix);
bool unread_with_prefix(Bytes header, std::string_view prefix);
bool png_unread_with_prefix(Bytes png, std::string_view prefix);
std::optional<bool> png_says(Bytes png, std::string_view prefix, std::optional<std::string_view> expected);

}  // namespace carried
}  // namespace zev::photo
