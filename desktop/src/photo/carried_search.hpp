#pragma once

// The pieces the code search in carried.hpp is built from, shared with its
// tests: reading one text's codes, finding a code text's end, XML character
// references and decoding with each byte traced to the offset it came from,
// and every place bytes spell the prefix.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/mirrors.hpp"

namespace zev::photo::carried {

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

Said text_says(Bytes text, std::string_view prefix);
Said text_says(std::string_view text, std::string_view prefix);

// Where the code text that starts at `place` ends.
std::size_t code_end_in(Bytes bytes, std::size_t place, std::size_t prefix_length, Units units);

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

}  // namespace zev::photo::carried
