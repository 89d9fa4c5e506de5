#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/carried_search.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "desktop/src/photo/png.hpp"
#include "desktop/src/photo/png_chunks.hpp"

namespace zev::carried {

namespace {

// A field's reading and the header range its text occupies (absent when the
// field has no position, as for a raw file's fields).
struct FieldReading {
    Said said;
    std::optional<Range> place;
};

// What an XMP packet says in its rights text, and where it spells the prefix.
struct PacketSaid {
    Said said;
    std::set<std::size_t> places;
    std::optional<Range> rights;
};

// A PNG's texts to search.
struct PngParts {
    std::vector<std::vector<std::uint8_t>> runs;    // bytes to search as they are
    std::optional<std::vector<std::uint8_t>> exif;  // JPEG-style header of the first eXIf
    std::optional<std::vector<std::uint8_t>> xmp;   // text of the first XMP iTXt
    bool unread = false;                            // some text was not obtained
};

// The lenient reading of a header: its fields and mirror ranges.
struct Readable {
    std::optional<TagFields> fields;
    mirrors::MirrorRanges ranges;
};

constexpr std::uint8_t lower(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c; }
constexpr bool is_alnum(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(std::uint8_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr std::size_t unit_size(Units units) { return units == Units::Utf8 ? 1 : 2; }

constexpr Units all_units[] = {Units::Utf8, Units::Utf16Le, Units::Utf16Be};

// The character of the unit at `offset`, or -1 when the unit does not lie
// wholly in the buffer or is not an ASCII-range unit.
int unit_char(Units units, Bytes bytes, std::size_t offset) {
    if (offset >= bytes.size()) return -1;
    if (units == Units::Utf8) return bytes[offset];
    if (bytes.size() - offset < 2) return -1;
    if (units == Units::Utf16Le) return bytes[offset + 1] == 0 ? bytes[offset] : -1;
    return bytes[offset] == 0 ? bytes[offset + 1] : -1;
}

bool equal_ci(std::uint8_t a, char b) { return lower(a) == lower(static_cast<std::uint8_t>(b)); }

Bytes as_bytes(std::string_view text) { return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

// memchr that accepts an empty span.
const std::uint8_t* find_byte(Bytes bytes, std::uint8_t byte) {
    if (bytes.empty()) return nullptr;
    return static_cast<const std::uint8_t*>(std::memchr(bytes.data(), byte, bytes.size()));
}

bool is_ascii_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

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
    const std::size_t step = unit_size(units);
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const int c = unit_char(units, bytes, offset + i * step);
        if (c < 0 || !equal_ci(static_cast<std::uint8_t>(c), prefix[i])) return false;
    }
    return true;
}

// The places where the prefix matches with no word-start condition.
bool spelled_anywhere(Units units, Bytes bytes, std::string_view prefix) {
    const std::size_t step = unit_size(units);
    const std::size_t need = prefix.size() * step;
    if (bytes.size() < need) return false;
    for (std::size_t at = 0; at + need <= bytes.size(); ++at) {
        if (spells(units, bytes, at, prefix)) return true;
    }
    return false;
}

}  // namespace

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
    std::size_t next_lower = next_of(first, shift);
    std::size_t next_upper = upper == first ? bytes.size() : next_of(upper, shift);
    while (true) {
        const std::size_t hit = std::min(next_lower, next_upper);
        if (hit >= bytes.size()) break;
        if (hit == next_lower) next_lower = next_of(first, hit + 1);
        if (hit == next_upper) next_upper = next_of(upper, hit + 1);
        const std::size_t at = hit - shift;
        if (!spells(units, bytes, at, prefix)) continue;
        if (at >= step) {
            const int before = unit_char(units, bytes, at - step);
            if (before >= 0 && is_alnum(before)) continue;
        }
        out.push_back(at);
    }
    return out;
}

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
        if (first >= 'A' && first <= 'Z' && second >= 'a' && second <= 'z') break;
        const std::size_t run_end = alnum_run(at);
        if (run_end == at) break;
        end = run_end;
    }
    return end;
}

std::vector<Range> code_ranges_within(Bytes bytes, Range range, std::string_view prefix) {
    std::vector<Range> out;
    if (prefix.empty()) return out;
    const Bytes searched = bytes.first(std::min(range.end, bytes.size()));
    for (Units units : all_units) {
        std::set<std::size_t> found;
        for (std::size_t place : positions_in(searched, prefix, units)) {
            if (place >= range.start) found.insert(place);
        }
        if (spells(units, searched, range.start, prefix)) found.insert(range.start);
        for (std::size_t place : found) out.push_back(Range{place, code_end_in(searched, place, prefix.size(), units)});
    }
    return out;
}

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
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

std::size_t TracedText::offset_at(const Run& run, std::size_t index) {
    if (run.position & one_offset) return run.position & ~one_offset;
    return run.position + (index - run.index);
}

std::size_t TracedText::position(std::size_t index) const {
    auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                  [](std::size_t at, const Run& run) { return at < run.index; });
    return offset_at(*std::prev(after), index);
}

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
                    out.spans.push_back(Span{out.bytes.size(), j + 1 - i});
                    copy(i, j + 1);
                }
                i = plain_from = j + 1;
                continue;
            }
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

std::set<std::size_t> referenced_places(Bytes bytes, std::string_view prefix, ReferenceMode mode) {
    std::set<std::size_t> out;
    const std::size_t n = prefix.size();
    if (n == 0) return out;
    const std::size_t reach = 12 * n;
    std::vector<Range> windows;
    for (const std::uint8_t* p = find_byte(bytes, '&'); p != nullptr;) {
        const std::size_t j = static_cast<std::size_t>(p - bytes.data());
        const std::size_t start = j >= reach ? j - reach : 0;
        const std::size_t end = std::min(bytes.size(), j + reach + 1);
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
            decoded.copy(bytes.subspan(i, 1), i);
            ++i;
        }
        const Bytes plain = decoded.bytes();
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
            for (std::size_t j = 0; j < n; ++j) {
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
                out.insert(decoded.bytes.position(span.index));
                break;
            }
        }
    };
    for (const Range& packet : packets.standard) {
        const std::size_t end = std::min(packet.end, bytes.size());
        if (packet.start >= end) continue;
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
        std::sort(chunks.begin(), chunks.end());
        TracedText joined;
        for (const auto& [offset, index] : chunks) {
            const Range& data = packets.extended[index].data;
            const std::size_t end = std::min(data.end, bytes.size());
            if (data.start < end) joined.copy(bytes.subspan(data.start, end - data.start), data.start);
        }
        search(xml_decoded(joined));
    }
    return out;
}

// ---- reading texts and fields ----------------------------------------------

Said text_says(Bytes text, std::string_view prefix) {
    const auto found = positions_in(text, prefix, Units::Utf8);
    if (found.empty()) return Said::nothing();
    if (found.size() > 1) return Said::unclear();
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_ascii_blank(text[begin])) ++begin;
    while (end > begin && is_ascii_blank(text[end - 1])) --end;
    if (end - begin < prefix.size() || !spells(Units::Utf8, text, begin, prefix)) return Said::unclear();
    CodeSet codes;
    std::size_t at = begin + prefix.size();
    while (true) {
        std::size_t comma = at;
        while (comma < end && text[comma] != ',') ++comma;
        std::size_t a = at;
        std::size_t b = comma;
        while (a < b && is_ascii_blank(text[a])) ++a;
        while (b > a && is_ascii_blank(text[b - 1])) --b;
        if (a == b) return Said::unclear();
        std::string code;
        for (std::size_t k = a; k < b; ++k) {
            const std::uint8_t c = text[k];
            if (c < 0x20 || c > 0x7E) return Said::unclear();
            code.push_back(static_cast<char>(lower(c)));
        }
        codes.insert(std::move(code));
        if (comma == end) break;
        at = comma + 1;
    }
    return Said::of(std::move(codes));
}

Said text_says(std::string_view text, std::string_view prefix) { return text_says(as_bytes(text), prefix); }

namespace {

// Copyright and tagger values: BYTE, ASCII or UNDEFINED, read up to the first NUL.
FieldReading value_said(const RawValue& value, std::string_view prefix) {
    std::optional<Range> place;
    if (value.type != 1 && value.type != 2 && value.type != 7) {
        if (value.range) place = Range{value.range->start, value.range->start};
        return FieldReading{Said::nothing(), place};
    }
    const auto nul = std::find(value.bytes.begin(), value.bytes.end(), std::uint8_t{0});
    const auto length = static_cast<std::size_t>(nul - value.bytes.begin());
    if (value.range) place = Range{value.range->start, value.range->start + length};
    return FieldReading{text_says(Bytes(value.bytes.data(), length), prefix), place};
}

}  // namespace

namespace {

FieldReading user_comment(const RawValue& value, std::string_view prefix) {
    const auto& b = value.bytes;
    const std::optional<std::size_t> start = value.range ? std::optional(value.range->start) : std::nullopt;
    auto place_of = [&](std::size_t length) -> std::optional<Range> {
        if (!start) return std::nullopt;
        return Range{*start, *start + length};
    };
    if (b.size() >= 8 && std::memcmp(b.data(), "ASCII\0\0\0", 8) == 0) {
        const auto nul = std::find(b.begin() + 8, b.end(), std::uint8_t{0});
        const auto length = static_cast<std::size_t>(nul - (b.begin() + 8));
        return FieldReading{text_says(Bytes(b.data() + 8, length), prefix), place_of(8 + length)};
    }
    if (b.size() >= 8 && std::memcmp(b.data(), "UNICODE\0", 8) == 0) {
        bool big = value.order == ifd0::Order::big;
        std::size_t at = 8;
        if (b.size() - 8 >= 2) {
            if (b[8] == 0xFE && b[9] == 0xFF) {
                big = true, at = 10;
            } else if (b[8] == 0xFF && b[9] == 0xFE) {
                big = false, at = 10;
            }
        }
        std::vector<std::uint16_t> units;
        for (std::size_t k = at; b.size() - k >= 2; k += 2) {
            const auto unit = static_cast<std::uint16_t>(big ? (b[k] << 8) | b[k + 1] : b[k] | (b[k + 1] << 8));
            if (unit == 0) break;
            units.push_back(unit);
        }
        std::vector<std::uint8_t> text;
        for (std::size_t k = 0; k < units.size(); ++k) {
            const std::uint16_t u = units[k];
            char32_t cp = u;
            if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
                units[k + 1] <= 0xDFFF) {
                cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[k + 1]} - 0xDC00);
                ++k;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                cp = 0xFFFD;
            }
            append_utf8(text, cp);
        }
        return FieldReading{text_says(Bytes(text), prefix), place_of(at + 2 * units.size())};
    }
    const bool blank = std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0x00 || c == 0x20; });
    return FieldReading{blank ? Said::nothing() : Said::unread(), place_of(0)};
}

std::vector<FieldReading> fields_said(const TagFields* fields, std::optional<HeaderView> header,
                                      std::string_view prefix) {
    std::vector<FieldReading> out;
    if (fields != nullptr) {
        if (fields->copyright) out.push_back(value_said(*fields->copyright, prefix));
        if (fields->user_comment) out.push_back(user_comment(*fields->user_comment, prefix));
        for (const RawValue& value : fields->tagger) out.push_back(value_said(value, prefix));
    }
    if (header && header->ranges != nullptr) {
        const Bytes bytes = header->header;
        if (const auto& iptc = header->ranges->iptc; iptc && iptc->end <= bytes.size()) {
            out.push_back(FieldReading{text_says(bytes.subspan(iptc->start, iptc->size()), prefix), *iptc});
        }
        if (const auto& xmp = header->ranges->xmp; xmp && xmp->end <= bytes.size()) {
            const auto decoded = xml_decoded(traced(bytes, *xmp));
            out.push_back(FieldReading{text_says(decoded.bytes.bytes(), prefix), *xmp});
        }
    }
    return out;
}

}  // namespace

Carried weigh(const TagFields* fields, std::optional<HeaderView> header, std::string_view prefix) {
    std::optional<CodeSet> said;
    std::vector<Range> coded;
    for (const FieldReading& reading : fields_said(fields, header, prefix)) {
        switch (reading.said.kind) {
            case Said::Kind::Nothing:
                continue;
            case Said::Kind::Unclear:
            case Said::Kind::Unread:
                return Carried::unclear();
            case Said::Kind::Codes:
                if (said && *said != reading.said.codes) return Carried::unclear();
                said = reading.said.codes;
                if (reading.place) coded.push_back(*reading.place);
        }
    }
    if (header && header->ranges != nullptr) {
        const Range* maker_note = fields != nullptr && fields->maker_note ? &*fields->maker_note : nullptr;
        for (std::size_t place : places(header->header, prefix, header->ranges->packets)) {
            const bool excepted =
                (maker_note != nullptr && maker_note->contains(place)) ||
                std::any_of(coded.begin(), coded.end(), [&](const Range& r) { return r.contains(place); });
            if (!excepted) return Carried::unclear();
        }
    }
    return said ? Carried::of(std::move(*said)) : Carried::nothing();
}

namespace {

std::vector<std::uint8_t> with_sos(Bytes header) {
    std::vector<std::uint8_t> copy(header.size() + 2);
    if (!header.empty()) std::memcpy(copy.data(), header.data(), header.size());
    copy[header.size()] = 0xFF;
    copy[header.size() + 1] = 0xDA;
    return copy;
}

}  // namespace

Carried in_jpeg_header(Bytes header, std::string_view prefix) {
    if (prefix.empty()) return Carried::nothing();
    const auto copy = with_sos(header);
    auto fields = ifd0::tag_fields(copy);
    if (!fields) return Carried::unreadable();
    auto ranges = mirrors::mirror_ranges(copy);
    if (!ranges) return Carried::unreadable();
    return weigh(*fields ? &**fields : nullptr, HeaderView{header, &*ranges}, prefix);
}

namespace {

PacketSaid packet_said(Bytes packet, std::string_view prefix) {
    PacketSaid out;
    out.rights = mirrors::rights_text(packet);
    if (out.rights) {
        const auto decoded = xml_decoded(traced(packet, *out.rights));
        out.said = text_says(decoded.bytes.bytes(), prefix);
    }
    mirrors::Packets whole;
    whole.standard.push_back(Range{0, packet.size()});
    out.places = places(packet, prefix, whole);
    if (out.rights && (out.said.kind == Said::Kind::Codes || out.said.kind == Said::Kind::Unclear)) {
        out.places.insert(out.rights->start);
    }
    return out;
}

}  // namespace

// ---- may these bytes be written or sent ------------------------------------

namespace {

// The lenient reading of a header with FF DA appended; none when its
// segments cannot be listed.
std::optional<Readable> readable(Bytes header_with_sos) {
    Readable out;
    if (auto fields = ifd0::tag_fields(header_with_sos)) {
        out.fields = std::move(*fields);
    } else if (auto copyright = ifd0::copyright_value(header_with_sos)) {
        TagFields fallback;
        fallback.copyright = std::move(*copyright);
        out.fields = std::move(fallback);
    }
    if (auto ranges = mirrors::mirror_ranges(header_with_sos)) {
        out.ranges = std::move(*ranges);
    } else {
        auto walked = ifd0::header_segments(header_with_sos);
        if (!walked) return std::nullopt;
        out.ranges.packets = mirrors::packets_in(header_with_sos, walked->segments);
    }
    return out;
}

}  // namespace

namespace {

bool codes_or_unclear(const Said& said) { return said.kind == Said::Kind::Codes || said.kind == Said::Kind::Unclear; }

}  // namespace

std::optional<bool> says_prefix(Bytes header, std::string_view prefix) {
    const auto copy = with_sos(header);
    const auto read = readable(copy);
    if (!read) return std::nullopt;
    if (prefix.empty()) return false;
    const TagFields* fields = read->fields ? &*read->fields : nullptr;
    for (const FieldReading& reading : fields_said(fields, HeaderView{header, &read->ranges}, prefix)) {
        if (reading.place && codes_or_unclear(reading.said)) return true;
    }
    return !places(header, prefix, read->ranges.packets).empty();
}

std::optional<bool> says_other_than(Bytes header, std::string_view prefix, std::string_view expected) {
    const auto copy = with_sos(header);
    const auto read = readable(copy);
    if (!read) return std::nullopt;
    const TagFields* fields = read->fields ? &*read->fields : nullptr;
    const auto readings = fields_said(fields, HeaderView{header, &read->ranges}, prefix);
    const Said wanted = text_says(expected, prefix);
    std::vector<Range> allowed;
    if (wanted.kind == Said::Kind::Codes) {
        for (const FieldReading& reading : readings) {
            if (reading.place && reading.said == wanted) allowed.push_back(*reading.place);
        }
    }
    auto is_allowed = [&](std::size_t at) {
        return std::any_of(allowed.begin(), allowed.end(), [&](const Range& r) { return r.contains(at); });
    };
    for (std::size_t place : places(header, prefix, read->ranges.packets)) {
        if (!is_allowed(place)) return true;
    }
    for (const FieldReading& reading : readings) {
        if (reading.place && codes_or_unclear(reading.said) && !is_allowed(reading.place->start)) return true;
    }
    return false;
}

bool spells_prefix(Bytes bytes, std::string_view prefix) {
    if (prefix.empty()) return false;
    for (Units units : all_units) {
        if (spelled_anywhere(units, bytes, prefix)) return true;
    }
    return !referenced_places(bytes, prefix, ReferenceMode::Plain).empty();
}

bool unread_with_prefix(Bytes header, std::string_view prefix) {
    const auto copy = with_sos(header);
    if (ifd0::tag_fields(copy)) return false;
    return spells_prefix(header, prefix);
}

namespace {

bool run_says(Bytes bytes, std::string_view prefix) {
    mirrors::Packets whole;
    whole.standard.push_back(Range{0, bytes.size()});
    return !places(bytes, prefix, whole).empty();
}

}  // namespace

// ---- PNG ------------------------------------------------------------------

namespace {

namespace chunks = photo::png_chunks;

constexpr std::string_view xmp_keyword = "XML:com.adobe.xmp";
constexpr std::string_view raw_profile = "Raw profile type";

std::vector<std::uint8_t> hex_decoded(Bytes text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (std::uint8_t c : text) {
        if (!is_hex(c)) continue;
        const int nibble = is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<std::uint8_t>((high << 4) | nibble));
            high = -1;
        }
    }
    return out;
}

// The bytes of a "Raw profile type" text after its third line feed, or none.
std::optional<Bytes> after_third_line_feed(Bytes text) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' && ++seen == 3) return text.subspan(at + 1);
    }
    return std::nullopt;
}

// Inflates within what is left of the file's allowance and spends what it
// inflated, also when it fails: none when the stream is broken or would go
// past the allowance. A file of many streams that each run past what is
// left is held to the allowance, not inflated to it again and again.
std::optional<std::vector<std::uint8_t>> inflate_within(Bytes stream, std::size_t& allowance) {
    std::size_t spent = 0;
    auto inflated = chunks::bounded_inflate(stream, allowance, &spent);
    allowance -= std::min(allowance, spent);
    return inflated;
}

// Every chunk but the first XMP iTXt and the first eXIf: its data, and the
// texts and profiles inside it. What the chunks inflate to together is held
// to `allowance`; a text past it is left unread.
void take_other(PngParts& out, const chunks::Chunk& chunk, Bytes data, std::size_t& allowance) {
    out.runs.emplace_back(data.begin(), data.end());
    if (chunk.is("iCCP")) {
        const auto* nul = find_byte(data, 0);
        const std::size_t name_end = nul == nullptr ? data.size() : static_cast<std::size_t>(nul - data.data());
        if (nul == nullptr || name_end + 1 >= data.size() || data[name_end + 1] != 0) {
            out.unread = true;
            return;
        }
        auto profile = inflate_within(data.subspan(name_end + 2), allowance);
        if (!profile) {
            out.unread = true;
            return;
        }
        out.runs.push_back(std::move(*profile));
        return;
    }
    if (chunk.is("tEXt") || chunk.is("zTXt") || chunk.is("iTXt")) {
        std::optional<std::vector<std::uint8_t>> text;
        if (chunk.is("tEXt")) {
            text = chunks::text_of(std::span<const std::uint8_t, 4>(chunk.type), data);
        } else if (chunk.is("zTXt")) {
            const auto* nul = find_byte(data, 0);
            const auto at = nul == nullptr ? data.size() : static_cast<std::size_t>(nul - data.data());
            if (nul != nullptr && data.size() >= at + 2) text = inflate_within(data.subspan(at + 2), allowance);
        } else if (auto parsed = chunks::itxt(data)) {
            if (parsed->compressed)
                text = inflate_within(parsed->stored_text, allowance);
            else
                text.emplace(parsed->stored_text.begin(), parsed->stored_text.end());
        }
        if (!text) {
            if (find_byte(data, 0) != nullptr) out.unread = true;
            return;
        }
        const auto* nul = find_byte(data, 0);
        const std::size_t keyword_length = nul == nullptr ? data.size() : static_cast<std::size_t>(nul - data.data());
        if (keyword_length >= raw_profile.size() &&
            std::memcmp(data.data(), raw_profile.data(), raw_profile.size()) == 0) {
            if (auto payload = after_third_line_feed(*text)) out.runs.push_back(hex_decoded(*payload));
        }
        out.runs.push_back(std::move(*text));
    }
}

}  // namespace

namespace {

// None when the chunks will not split or the first eXIf will not wrap.
std::optional<PngParts> png_parts(Bytes png) {
    auto listed = chunks::chunks(png);
    if (!listed) return std::nullopt;
    PngParts out;
    std::size_t allowance = chunks::max_inflate_per_file;
    for (const chunks::Chunk& chunk : *listed) {
        if (chunk.is("IDAT") || chunk.is("fdAT")) continue;
        // Once a text or profile is unread every answer is settled but for
        // the first eXIf, which may still fail the split: nothing more is
        // inflated or searched.
        if (out.unread && !(chunk.is("eXIf") && !out.exif)) continue;
        const Bytes data = png.subspan(chunk.data.start, chunk.data.end - chunk.data.start);
        if (chunk.is("iTXt") && !out.xmp) {
            auto parsed = chunks::itxt(data);
            if (parsed && parsed->keyword.size() == xmp_keyword.size() &&
                std::memcmp(parsed->keyword.data(), xmp_keyword.data(), xmp_keyword.size()) == 0) {
                const auto text_offset = static_cast<std::size_t>(parsed->stored_text.data() - data.data());
                out.runs.emplace_back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text_offset));
                const Bytes stored = parsed->stored_text;
                if (!parsed->compressed) {
                    out.xmp.emplace(stored.begin(), stored.end());
                    continue;
                }
                const auto length = chunks::zlib_len(stored);
                auto inflated = length ? inflate_within(stored.first(*length), allowance) : std::nullopt;
                if (!length || !inflated) {
                    out.unread = true;
                    continue;
                }
                out.xmp = std::move(*inflated);
                if (*length < stored.size())
                    out.runs.emplace_back(stored.begin() + static_cast<std::ptrdiff_t>(*length), stored.end());
                continue;
            }
        }
        if (chunk.is("eXIf") && !out.exif) {
            auto header = png::exif_header(png::without_exif_marker(data));
            if (!header) return std::nullopt;
            auto walked = ifd0::header_segments(*header);
            if (!walked) return std::nullopt;
            header->resize(walked->header_length);
            out.exif = std::move(*header);
            continue;
        }
        take_other(out, chunk, data, allowance);
    }
    return out;
}

}  // namespace

Carried in_png(Bytes png, std::string_view prefix) {
    if (prefix.empty()) return Carried::nothing();
    const auto parts = png_parts(png);
    if (!parts) return Carried::unreadable();
    if (parts->unread) return Carried::unclear();
    for (const auto& run : parts->runs) {
        if (run_says(run, prefix)) return Carried::unclear();
    }
    Carried exif = Carried::nothing();
    if (parts->exif) {
        exif = in_jpeg_header(*parts->exif, prefix);
        if (exif.kind == Carried::Kind::Unreadable) return exif;
    }
    Carried xmp = Carried::nothing();
    if (parts->xmp) {
        const PacketSaid packet = packet_said(*parts->xmp, prefix);
        switch (packet.said.kind) {
            case Said::Kind::Unclear:
            case Said::Kind::Unread:
                xmp = Carried::unclear();
                break;
            case Said::Kind::Codes: {
                const bool inside = std::all_of(packet.places.begin(), packet.places.end(), [&](std::size_t at) {
                    return packet.rights && packet.rights->contains(at);
                });
                xmp = inside ? Carried::of(packet.said.codes) : Carried::unclear();
                break;
            }
            case Said::Kind::Nothing:
                xmp = packet.places.empty() ? Carried::nothing() : Carried::unclear();
                break;
        }
    }
    if (exif.kind == Carried::Kind::Unclear || xmp.kind == Carried::Kind::Unclear) return Carried::unclear();
    if (xmp.kind == Carried::Kind::Codes) {
        if (exif.kind == Carried::Kind::Nothing) return xmp;
        return exif.codes == xmp.codes ? exif : Carried::unclear();
    }
    return exif;
}

bool png_unread_with_prefix(Bytes png, std::string_view prefix) {
    const auto parts = png_parts(png);
    if (!parts || !parts->exif) return false;
    return unread_with_prefix(*parts->exif, prefix);
}

std::optional<bool> png_says(Bytes png, std::string_view prefix, std::optional<std::string_view> expected) {
    if (prefix.empty()) return true;
    const auto parts = png_parts(png);
    if (!parts) return std::nullopt;
    if (parts->unread) return true;
    for (const auto& run : parts->runs) {
        if (run_says(run, prefix)) return true;
    }
    if (parts->exif) {
        const auto says =
            expected ? says_other_than(*parts->exif, prefix, *expected) : says_prefix(*parts->exif, prefix);
        if (!says) return std::nullopt;
        if (*says) return true;
    }
    if (parts->xmp) {
        const PacketSaid packet = packet_said(*parts->xmp, prefix);
        if (expected) {
            const Said wanted = text_says(*expected, prefix);
            if (wanted.kind == Said::Kind::Codes && packet.said == wanted && packet.rights) {
                return std::any_of(packet.places.begin(), packet.places.end(),
                                   [&](std::size_t at) { return !packet.rights->contains(at); });
            }
        }
        return !packet.places.empty();
    }
    return false;
}

}  // namespace zev::carried
