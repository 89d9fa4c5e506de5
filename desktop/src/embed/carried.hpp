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
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/embed/ifd0.hpp"
#include "desktop/src/embed/mirrors.hpp"

namespace zev {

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

using Bytes = std::span<const std::uint8_t>;
using ifd0::Range;

// ---- where the prefix is spelled in raw bytes ------------------------------

enum class Units : std::uint8_t { Utf8, Utf16Le, Utf16Be };

// Whether the prefix is spelled at `offset` in these units, case-insensitively.
bool spells(Units units, Bytes bytes, std::size_t offset, std::string_view prefix);
// Ascending offsets where the prefix starts at a word start (not glued to a
// preceding ASCII letter or digit).
std::vector<std::size_t> positions_in(Bytes bytes, std::string_view prefix, Units units);
// The word-start places in Utf16Le, then those in Utf16Be.
std::vector<std::size_t> utf16_positions(Bytes bytes, std::string_view prefix);
// Where the code text that starts at `place` ends.
std::size_t code_end_in(Bytes bytes, std::size_t place, std::size_t prefix_length, Units units);
// The code texts beginning within `range` (searched no further than its end):
// Utf8's ranges, then Utf16Le's, then Utf16Be's.
std::vector<Range> code_ranges_within(Bytes bytes, Range range, std::string_view prefix);
// Word-start places of all three units within `range`.
std::set<std::size_t> prefix_places_within(Bytes bytes, Range range, std::string_view prefix);

// The character of an XML reference name ("amp", "#65", "#x41"), or none.
std::optional<char32_t> reference(std::string_view name);

// Bytes decoded from a header, each traceable to the header offset it came
// from: a copied run keeps its offsets one to one, and the bytes a reference
// decodes to all carry the offset of its '&'. Runs are kept, not one offset
// per byte, so a packet costs about its own size again.
class TracedText {
public:
    std::size_t size() const { return bytes_.size(); }
    std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }
    Bytes bytes() const { return bytes_; }
    // The header offset the byte at `index` came from.
    std::size_t position(std::size_t index) const;

    // Appends header bytes that start at header offset `position`.
    void copy(Bytes bytes, std::size_t position);
    // Appends bytes that all stand for the one header offset `position`.
    void stand_for(Bytes bytes, std::size_t position);
    // Appends [from, to) of another traced text with the offsets they carry.
    void append(const TracedText& other, std::size_t from, std::size_t to);
    void reserve(std::size_t size) { bytes_.reserve(size); }

private:
    // Where a run starts in `bytes_` and the header offset of its first
    // byte; `one_offset` set in `position` when all its bytes stand for it.
    struct Run {
        std::size_t index = 0;
        std::size_t position = 0;
    };
    static constexpr std::size_t one_offset = std::size_t{1} << (8 * sizeof(std::size_t) - 1);
    static std::size_t offset_at(const Run& run, std::size_t index);
    void start_run(std::size_t position, bool copied);

    std::vector<std::uint8_t> bytes_;
    std::vector<Run> runs_;
};

// A reference left raw by XML decoding: where its bytes start in the decoded
// list and how many raw bytes it keeps.
struct Span {
    std::size_t index = 0;
    std::size_t length = 0;
    friend bool operator==(const Span&, const Span&) = default;
};
struct XmlDecoded {
    TracedText bytes;
    std::vector<Span> spans;
};
XmlDecoded xml_decoded(const TracedText& text);
// The bytes of `range` traced to their offsets.
TracedText traced(Bytes bytes, Range range);

enum class ReferenceMode : std::uint8_t { WordStart, Plain };
// Places where the prefix is spelled with (or near) character references.
std::set<std::size_t> referenced_places(Bytes bytes, std::string_view prefix, ReferenceMode mode);
// Every place where the bytes spell the prefix, the packets' XML decoded.
std::set<std::size_t> places(Bytes bytes, std::string_view prefix, const mirrors::Packets& packets);

// ---- reading texts and fields ----------------------------------------------

// One reading of one text.
struct Said {
    enum class Kind : std::uint8_t { Nothing, Codes, Unclear, Unread };
    Kind kind = Kind::Nothing;
    CodeSet codes;  // only for Codes

    static Said nothing() { return {Kind::Nothing, {}}; }
    static Said unclear() { return {Kind::Unclear, {}}; }
    static Said unread() { return {Kind::Unread, {}}; }
    static Said of(CodeSet codes) { return {Kind::Codes, std::move(codes)}; }
    friend bool operator==(const Said&, const Said&) = default;
};

// A field's reading and the header range its text occupies (absent when the
// field has no position, as for a raw file's fields).
struct FieldReading {
    Said said;
    std::optional<Range> place;
    friend bool operator==(const FieldReading&, const FieldReading&) = default;
};

// A JPEG header (without the FF DA) with its mirror ranges.
struct HeaderView {
    Bytes header;
    const mirrors::MirrorRanges* ranges = nullptr;
};

Said text_says(Bytes text, std::string_view prefix);
Said text_says(std::string_view text, std::string_view prefix);
FieldReading user_comment(const RawValue& value, std::string_view prefix);
std::vector<FieldReading> fields_said(const TagFields* fields, std::optional<HeaderView> header,
                                      std::string_view prefix);
Carried weigh(const TagFields* fields, std::optional<HeaderView> header, std::string_view prefix);

Carried in_jpeg_header(Bytes header, std::string_view prefix);

struct PacketSaid {
    Said said;
    std::set<std::size_t> places;
    std::optional<Range> rights;
};
PacketSaid packet_said(Bytes packet, std::string_view prefix);

// ---- PNG ------------------------------------------------------------------

struct PngParts {
    std::vector<std::vector<std::uint8_t>> runs;    // bytes to search as they are
    std::optional<std::vector<std::uint8_t>> exif;  // JPEG-style header of the first eXIf
    std::optional<std::vector<std::uint8_t>> xmp;   // text of the first XMP iTXt
    bool unread = false;                            // some text was not obtained
};
// None when the chunks will not split or the first eXIf will not wrap.
std::optional<PngParts> png_parts(Bytes png);
Carried in_png(Bytes png, std::string_view prefix);

// ---- may these bytes be written or sent ------------------------------------

struct Readable {
    std::optional<TagFields> fields;
    mirrors::MirrorRanges ranges;
};
// The lenient reading of a header with FF DA appended; none when its
// segments cannot be listed.
std::optional<Readable> readable(Bytes header_with_sos);

std::optional<bool> says_prefix(Bytes header, std::string_view prefix);
std::optional<bool> says_other_than(Bytes header, std::string_view prefix, std::string_view expected);
bool spells_prefix(Bytes bytes, std::string_view prefix);
bool unread_with_prefix(Bytes header, std::string_view prefix);
bool png_unread_with_prefix(Bytes png, std::string_view prefix);
bool run_says(Bytes bytes, std::string_view prefix);
std::optional<bool> png_says(Bytes png, std::string_view prefix, std::optional<std::string_view> expected);

}  // namespace carried
}  // namespace zev
