/*
 * Finds where header bytes spell a code prefix, whether written plainly, in UTF-16 or through XML
 * character references, and reports each find as an offset into the original bytes. Raw matching
 * goes through a case-insensitive, word-start scan in three unit encodings. XML text is first
 * decoded into a TracedText, whose runs remember which offset each decoded byte came from, so a
 * match in decoded text can be mapped back. The top-level search merges raw matches, matches near
 * references, and matches in decoded packets into one ordered set, which also removes duplicates.
 */
#include "desktop/src/photo/carried_search.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>

#include "desktop/src/photo/carried_chars.hpp"

namespace zev::photo::carried {

namespace {

// The character of the unit at `offset`, or -1 when the unit does not lie
// wholly in the buffer or is not an ASCII-range unit.
int unit_char(Units units, Bytes bytes, std::size_t offset) {
    if (offset >= bytes.size()) return -1;
    if (units == Units::Utf8) return bytes[offset];
    // The check above guarantees offset is below the size, so this subtraction cannot wrap. A lone
    // last byte is never a UTF-16 unit.
    if (bytes.size() - offset < 2) return -1;
    // The bytes 41 00 read as 'A' in Utf16Le and 00 41 as 'A' in Utf16Be; a unit whose high byte
    // is not zero gives -1, which no prefix character matches.
    if (units == Units::Utf16Le) return bytes[offset + 1] == 0 ? bytes[offset] : -1;
    return bytes[offset] == 0 ? bytes[offset + 1] : -1;
}

bool equal_ci(std::uint8_t a, char b) { return lower(a) == lower(static_cast<std::uint8_t>(b)); }

}  // namespace

// memchr that accepts an empty span.
const std::uint8_t* find_byte(Bytes bytes, std::uint8_t byte) {
    // An empty span may hold a null pointer, which memchr must not be given even with length zero.
    if (bytes.empty()) return nullptr;
    return static_cast<const std::uint8_t*>(std::memchr(bytes.data(), byte, bytes.size()));
}

// Does no range check: the callers in this file pass only what reference() accepted, so surrogates
// and values past 0x10FFFF do not arrive from them. U+00E9, for example, takes the two-byte branch
// and becomes C3 A9.
void append_utf8(std::vector<std::uint8_t>& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// Whether the prefix is spelled at `offset` in these units, case-insensitively.
bool spells(Units units, Bytes bytes, std::size_t offset, std::string_view prefix) {
    // Running off the end needs no test of its own, since unit_char gives -1 there. An empty
    // prefix would match at any offset, which is why the searches below return early on one.
    const std::size_t step = unit_size(units);
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const int c = unit_char(units, bytes, offset + i * step);
        if (c < 0 || !equal_ci(static_cast<std::uint8_t>(c), prefix[i])) return false;
    }
    return true;
}

// Returns the ascending offsets where the prefix starts a word: a match directly after an ASCII
// letter or digit in the same units is dropped. With prefix "zv", "a-ZV1" matches at 2 and "aZV1"
// not at all. UTF-16 matches may lie at odd offsets, as no alignment is assumed.
std::vector<std::size_t> positions_in(Bytes bytes, std::string_view prefix, Units units) {
    std::vector<std::size_t> out;
    if (prefix.empty()) return out;
    const std::size_t step = unit_size(units);
    const std::uint8_t first = lower(static_cast<std::uint8_t>(prefix[0]));
    const std::uint8_t upper = (first >= 'a' && first <= 'z') ? static_cast<std::uint8_t>(first - 32) : first;
    // Candidates are the bytes holding the first character (at the unit's
    // start for Utf8 and Utf16Le, one byte in for Utf16Be); memchr finds them.
    const std::size_t shift = units == Units::Utf16Be ? 1 : 0;
    auto next_of = [&](std::uint8_t c, std::size_t from) -> std::size_t {
        if (from >= bytes.size()) return bytes.size();
        const void* hit = std::memchr(bytes.data() + from, c, bytes.size() - from);
        return hit == nullptr ? bytes.size()
                              : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
    };
    // Two cursors, one per letter case, are merged in offset order. Starting them at shift keeps
    // hit - shift from wrapping for Utf16Be. For a first character without case the second cursor
    // is parked at the end.
    std::size_t next_lower = next_of(first, shift);
    std::size_t next_upper = upper == first ? bytes.size() : next_of(upper, shift);
    while (true) {
        const std::size_t hit = std::min(next_lower, next_upper);
        if (hit >= bytes.size()) break;
        if (hit == next_lower) next_lower = next_of(first, hit + 1);
        if (hit == next_upper) next_upper = next_of(upper, hit + 1);
        const std::size_t at = hit - shift;
        if (!spells(units, bytes, at, prefix)) continue;
        // The guard keeps at - step from wrapping; a match with no whole unit before it counts as
        // a word start.
        if (at >= step) {
            const int before = unit_char(units, bytes, at - step);
            if (before >= 0 && is_alnum(before)) continue;
        }
        out.push_back(at);
    }
    return out;
}

// Takes the letters and digits after the prefix, then further runs joined by commas with optional
// blanks around them. For "zv12, 34 by" with a two-character prefix the end falls after "34",
// because the next non-blank is not a comma. Returns the offset right after the prefix when no
// letter or digit follows it.
std::size_t code_end_in(Bytes bytes, std::size_t place, std::size_t prefix_length, Units units) {
    const std::size_t step = unit_size(units);
    auto at_char = [&](std::size_t offset) { return unit_char(units, bytes, offset); };
    auto alnum_run = [&](std::size_t offset) {
        while (true) {
            const int c = at_char(offset);
            if (c < 0 || !is_alnum(c)) return offset;
            offset += step;
        }
    };
    auto blanks = [&](std::size_t offset) {
        while (true) {
            const int c = at_char(offset);
            if (c != ' ' && c != '\t') return offset;
            offset += step;
        }
    };
    const std::size_t start = place + prefix_length * step;
    std::size_t end = alnum_run(start);
    if (end == start) return start;
    while (true) {
        std::size_t at = blanks(end);
        if (at_char(at) != ',') break;
        at = blanks(at + step);
        const int first = at_char(at);
        const int second = at_char(at + step);
        // A capital followed by a small letter is taken as the start of ordinary words, not
        // another code: "zv12, By" ends after "12", while "zv12, AB" goes on through "AB".
        if (first >= 'A' && first <= 'Z' && second >= 'a' && second <= 'z') break;
        const std::size_t run_end = alnum_run(at);
        if (run_end == at) break;
        // The end moves only once a whole further run was found, so a trailing comma or blank
        // stays outside the code.
        end = run_end;
    }
    return end;
}

// Results are grouped by encoding and ascend within each group. Cutting the bytes at the range's
// end stops a code from running past it, while the bytes before its start stay visible to the
// word-start test.
std::vector<Range> code_ranges_within(Bytes bytes, Range range, std::string_view prefix) {
    std::vector<Range> out;
    if (prefix.empty()) return out;
    const Bytes searched = bytes.first(std::min(range.end, bytes.size()));
    for (Units units : all_units) {
        std::set<std::size_t> found;
        for (std::size_t place : positions_in(searched, prefix, units)) {
            if (place >= range.start) found.insert(place);
        }
        // The start of the range counts as a word start even when the byte before it, outside the
        // range, is a letter or digit; positions_in would drop that match. The set keeps it from
        // being listed twice.
        if (spells(units, searched, range.start, prefix)) found.insert(range.start);
        for (std::size_t place : found) out.push_back(Range{place, code_end_in(searched, place, prefix.size(), units)});
    }
    return out;
}

// Unlike code_ranges_within, this gives no exception to the range's start: a prefix there that
// follows a letter or digit is not reported.
std::set<std::size_t> prefix_places_within(Bytes bytes, Range range, std::string_view prefix) {
    std::set<std::size_t> out;
    const Bytes searched = bytes.first(std::min(range.end, bytes.size()));
    for (Units units : all_units) {
        for (std::size_t place : positions_in(searched, prefix, units)) {
            if (place >= range.start) out.insert(place);
        }
    }
    return out;
}

// Takes the name without '&' and ';'. "#65" and "#x41" both give 'A'. Only a lowercase 'x' marks
// hexadecimal here, so referenced_places lowers an uppercase one before calling.
std::optional<char32_t> reference(std::string_view name) {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    std::string_view digits = name.substr(1);
    bool hex = false;
    if (digits[0] == 'x') hex = true, digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : digits) {
        const auto c = static_cast<std::uint8_t>(ch);
        std::uint32_t digit;
        if (is_digit(c)) {
            digit = c - '0';
        } else if (hex && is_hex(c)) {
            digit = static_cast<std::uint32_t>(lower(c) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so value stays below 2^32 before the next multiplication and a
        // long digit string cannot overflow the 64 bits.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The top bit of a stored position marks a run whose bytes all share one offset, so real offsets
// must stay below that bit. In a copied run that starts at index 5 with offset 100, index 7 gives
// 102.
std::size_t TracedText::offset_at(const Run& run, std::size_t index) {
    if (run.position & one_offset) return run.position & ~one_offset;
    return run.position + (index - run.index);
}

std::size_t TracedText::position(std::size_t index) const {
    // Finds the first run that begins after the index; the one before it holds the index. The
    // index must lie within the text: an empty text has no run to step back to.
    auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                  [](std::size_t at, const Run& run) { return at < run.index; });
    return offset_at(*std::prev(after), index);
}

// Must run before the new bytes are inserted, because the current size becomes the run's first
// index. A copy that continues the last run extends it instead: three bytes copied from offset 100
// are followed without a new run by a copy from 103.
void TracedText::start_run(std::size_t position, bool copied) {
    const std::size_t stored = copied ? position : position | one_offset;
    if (!runs_.empty()) {
        const Run& last = runs_.back();
        const bool last_copied = (last.position & one_offset) == 0;
        if (copied && last_copied && last.position + (bytes_.size() - last.index) == position) return;
        if (!copied && last.position == stored) return;
    }
    runs_.push_back(Run{bytes_.size(), stored});
}

void TracedText::copy(Bytes bytes, std::size_t position) {
    if (bytes.empty()) return;
    start_run(position, true);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void TracedText::stand_for(Bytes bytes, std::size_t position) {
    if (bytes.empty()) return;
    start_run(position, false);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// Walks the other text's runs and re-adds each piece in its own kind, so offsets survive the move.
// The end must not exceed the other text's size, or the walk would step past its last run.
void TracedText::append(const TracedText& other, std::size_t from, std::size_t to) {
    if (from >= to) return;
    auto run = std::prev(std::upper_bound(other.runs_.begin(), other.runs_.end(), from,
                                          [](std::size_t at, const Run& r) { return at < r.index; }));
    while (from < to) {
        const auto next = std::next(run);
        const std::size_t run_end = next == other.runs_.end() ? other.size() : next->index;
        const std::size_t end = std::min(run_end, to);
        const Bytes piece = other.bytes().subspan(from, end - from);
        if (run->position & one_offset)
            stand_for(piece, run->position & ~one_offset);
        else
            copy(piece, offset_at(*run, from));
        from = end;
        run = next;
    }
}

TracedText traced(Bytes bytes, Range range) {
    TracedText out;
    const std::size_t end = std::min(range.end, bytes.size());
    if (range.start >= end) return out;
    out.copy(bytes.subspan(range.start, end - range.start), range.start);
    return out;
}

namespace {

// One range of header bytes read where it lies, as a traced text is read: a
// standard packet is decoded without a copy of it first.
struct InPlace {
    Bytes bytes;
    std::size_t start = 0;
    std::size_t size() const { return bytes.size(); }
    std::uint8_t operator[](std::size_t index) const { return bytes[index]; }
    std::size_t position(std::size_t index) const { return start + index; }
};

void append_to(TracedText& out, const TracedText& text, std::size_t from, std::size_t to) {
    out.append(text, from, to);
}

void append_to(TracedText& out, const InPlace& text, std::size_t from, std::size_t to) {
    if (from < to) out.copy(text.bytes.subspan(from, to - from), text.start + from);
}

// Decodes in one pass, and decoded output is not scanned again: "&amp;lt;" becomes "&lt;", not
// '<'. In "A&amp;B" the result is "A&B", with its '&' traced to offset 1 and 'B' to offset 6.
// References that cannot be decoded stay raw and are listed as spans.
template <class Text>
XmlDecoded decode_xml(const Text& text) {
    XmlDecoded out;
    out.bytes.reserve(text.size());
    const std::size_t n = text.size();
    auto copy = [&](std::size_t from, std::size_t to) { append_to(out.bytes, text, from, to); };
    auto starts = [&](std::size_t at, std::string_view word) {
        if (n - at < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (text[at + k] != static_cast<std::uint8_t>(word[k])) return false;
        }
        return true;
    };
    auto find_from = [&](std::size_t at, std::string_view word) -> std::size_t {
        for (; at + word.size() <= n; ++at) {
            if (starts(at, word)) return at;
        }
        return n;
    };

    // Plain bytes are copied a run at a time, when something else begins.
    std::size_t plain_from = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = text[i];
        if (c == '&') {
            copy(plain_from, i);
            // A reference ends at ';', but another '&' or a '<' first means this one was never
            // closed.
            std::size_t j = i + 1;
            while (j < n && text[j] != '&' && text[j] != ';' && text[j] != '<') ++j;
            if (j < n && text[j] == ';') {
                std::string name;
                for (std::size_t k = i + 1; k < j; ++k) name.push_back(static_cast<char>(text[k]));
                if (auto cp = reference(name)) {
                    std::vector<std::uint8_t> encoded;
                    append_utf8(encoded, *cp);
                    out.bytes.stand_for(encoded, text.position(i));
                } else {
                    // The span is recorded before the copy, while the output size is still the
                    // index where the raw bytes will start. For "&foo;" its length is 5, both
                    // delimiters included.
                    out.spans.push_back(Span{out.bytes.size(), j + 1 - i});
                    copy(i, j + 1);
                }
                i = plain_from = j + 1;
                continue;
            }
            // An unclosed reference keeps only the characters that could belong to it: "&#65 x"
            // gives a span of 4 bytes and a bare "& " a span of 1. At least the '&' is consumed,
            // so the loop moves on.
            std::size_t k = i + 1;
            if (k < n && text[k] == '#') {
                ++k;
                if (k < n && (text[k] == 'x' || text[k] == 'X')) {
                    ++k;
                    while (k < n && is_hex(text[k])) ++k;
                } else {
                    while (k < n && is_digit(text[k])) ++k;
                }
            } else {
                while (k < n && is_alnum(text[k])) ++k;
            }
            out.spans.push_back(Span{out.bytes.size(), k - i});
            copy(i, k);
            i = plain_from = k;
            continue;
        }
        if (c == '<') {
            // CDATA sections, comments and processing instructions are copied unchanged, so a '&'
            // inside them is not decoded; one without a terminator runs to the end of the text.
            // Other tags leave the terminator empty and are scanned like text, so references in
            // attributes are decoded.
            std::string_view terminator;
            if (n - i >= 9 && starts(i, "<![CDATA[")) {
                terminator = "]]>";
            } else if (starts(i, "<!--")) {
                terminator = "-->";
            } else if (starts(i, "<?")) {
                terminator = "?>";
            }
            if (!terminator.empty()) {
                const std::size_t at = find_from(i, terminator);
                const std::size_t end = at == n ? n : at + terminator.size();
                copy(plain_from, end);
                i = plain_from = end;
                continue;
            }
        }
        ++i;
    }
    copy(plain_from, n);
    return out;
}

}  // namespace

XmlDecoded xml_decoded(const TracedText& text) { return decode_xml(text); }

// Decodes only windows around each '&' and reports matches at their original offsets. Markup is
// not considered here, so references inside comments or CDATA are decoded too, which xml_decoded
// does not do.
std::set<std::size_t> referenced_places(Bytes bytes, std::string_view prefix, ReferenceMode mode) {
    std::set<std::size_t> out;
    const std::size_t n = prefix.size();
    if (n == 0) return out;
    // A reference of up to 12 bytes is recognised below, so this reach covers a prefix whose every
    // character is written as one. For a two-character prefix and a '&' at 100 the window is 76 to
    // 125, end excluded.
    const std::size_t reach = 12 * n;
    std::vector<Range> windows;
    for (const std::uint8_t* p = find_byte(bytes, '&'); p != nullptr;) {
        const std::size_t j = static_cast<std::size_t>(p - bytes.data());
        const std::size_t start = j >= reach ? j - reach : 0;
        const std::size_t end = std::min(bytes.size(), j + reach + 1);
        // Overlapping or touching windows are merged. The '&' bytes come in ascending order, so
        // comparing with the last window is enough.
        if (!windows.empty() && start <= windows.back().end) {
            windows.back().end = std::max(windows.back().end, end);
        } else {
            windows.push_back(Range{start, end});
        }
        const std::size_t rest = bytes.size() - j - 1;
        p = rest == 0 ? nullptr : static_cast<const std::uint8_t*>(std::memchr(p + 1, '&', rest));
    }

    for (const Range& window : windows) {
        TracedText decoded;
        std::size_t i = window.start;
        while (i < window.end) {
            if (bytes[i] == '&') {
                const std::size_t limit = std::min(window.end, i + 12);
                std::size_t semi = i + 1;
                while (semi < limit && bytes[semi] != ';') ++semi;
                if (semi < limit) {
                    std::string name(reinterpret_cast<const char*>(bytes.data() + i + 1), semi - i - 1);
                    if (name.size() >= 2 && name[0] == '#' && name[1] == 'X') name[1] = 'x';
                    if (auto cp = reference(name)) {
                        std::vector<std::uint8_t> encoded;
                        append_utf8(encoded, *cp);
                        decoded.stand_for(encoded, i);
                        i = semi + 1;
                        continue;
                    }
                }
            }
            // When no reference decodes, only this one byte is copied, so a later '&' is still
            // tried: in "&&#65;" the first stays raw and the second gives 'A'.
            decoded.copy(bytes.subspan(i, 1), i);
            ++i;
        }
        const Bytes plain = decoded.bytes();
        // WordStart drops matches that follow a letter or digit; Plain tests each index and keeps
        // them.
        if (mode == ReferenceMode::WordStart) {
            for (std::size_t at : positions_in(plain, prefix, Units::Utf8)) out.insert(decoded.position(at));
        } else {
            for (std::size_t at = 0; at + n <= plain.size(); ++at) {
                if (spells(Units::Utf8, plain, at, prefix)) out.insert(decoded.position(at));
            }
        }
    }
    return out;
}

std::set<std::size_t> places(Bytes bytes, std::string_view prefix, const mirrors::Packets& packets) {
    std::set<std::size_t> out;
    const std::size_t n = prefix.size();
    if (n == 0) return out;
    for (Units units : all_units) {
        for (std::size_t at : positions_in(bytes, prefix, units)) out.insert(at);
    }
    out.merge(referenced_places(bytes, prefix, ReferenceMode::WordStart));

    // Each packet is searched as soon as it is decoded, so one decoded text
    // is held at a time.
    auto search = [&](const XmlDecoded& decoded) {
        const Bytes plain = decoded.bytes.bytes();
        for (std::size_t at : positions_in(plain, prefix, Units::Utf8)) out.insert(decoded.bytes.position(at));
        // A span may stand for exactly one prefix character the decoder did
        // not know how to decode.
        for (const Span& span : decoded.spans) {
            const std::size_t after = span.index + span.length;
            // Tries the raw reference as prefix character j: the j characters before it and the
            // rest after it must match. With prefix "zv", both "&foo;v1" and "z&foo;1" fit.
            for (std::size_t j = 0; j < n; ++j) {
                // Fewer than j bytes precede the reference, and a larger j would need even more.
                if (span.index < j) break;
                const std::size_t before = span.index - j;
                bool fits = true;
                for (std::size_t k = 0; k < j && fits; ++k) fits = equal_ci(plain[before + k], prefix[k]);
                if (!fits) continue;
                if (before > 0 && is_alnum(plain[before - 1])) continue;
                const std::size_t rest = n - j - 1;
                if (plain.size() < after || plain.size() - after < rest) continue;
                for (std::size_t k = 0; k < rest && fits; ++k) fits = equal_ci(plain[after + k], prefix[j + 1 + k]);
                if (!fits) continue;
                // The place recorded is that of the reference's '&', not of the prefix's first
                // character. Any other fitting j would insert the same offset, so one is enough.
                out.insert(decoded.bytes.position(span.index));
                break;
            }
        }
    };
    for (const Range& packet : packets.standard) {
        const std::size_t end = std::min(packet.end, bytes.size());
        if (packet.start >= end) continue;
        // Without a '&' decoding would only copy the packet, and the raw search above has already
        // read those bytes.
        if (std::memchr(bytes.data() + packet.start, '&', end - packet.start) == nullptr) continue;
        search(decode_xml(InPlace{bytes.subspan(packet.start, end - packet.start), packet.start}));
    }
    // Groups in GUID byte order; a group's chunks by offset, then by segment
    // order for equal offsets.
    std::map<std::array<std::uint8_t, 32>, std::vector<std::pair<std::uint32_t, std::size_t>>> groups;
    for (std::size_t i = 0; i < packets.extended.size(); ++i) {
        groups[packets.extended[i].guid].emplace_back(packets.extended[i].offset, i);
    }
    for (auto& [guid, chunks] : groups) {
        // Pairs sort by offset and then by segment index. The chunks are joined in that order,
        // without filling gaps or trimming overlaps.
        std::sort(chunks.begin(), chunks.end());
        TracedText joined;
        for (const auto& [offset, index] : chunks) {
            const Range& data = packets.extended[index].data;
            const std::size_t end = std::min(data.end, bytes.size());
            if (data.start < end) joined.copy(bytes.subspan(data.start, end - data.start), data.start);
        }
        // Searched even without a '&', since the prefix or a reference may be split over two
        // chunks and only appear once they are joined. Each match still traces back to the chunk
        // its first byte came from.
        search(xml_decoded(joined));
    }
    return out;
}

}  // namespace zev::photo::carried
