/*
 * Decides which codes a photo's metadata carries, and whether a header spells the prefix before it
 * is written or sent. Each field is first read on its own into a verdict, paired with the header
 * range it came from where there is one. The verdicts are then set against a raw search of the
 * header's bytes, so a spelling that no field accounts for still counts. The carrying answer gives
 * up at the first doubt, while the checks on outgoing bytes fall back to partial readings of a
 * damaged header.
 */
#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/carried_search.hpp"

#include <algorithm>
#include <cstring>

#include "desktop/src/photo/carried_chars.hpp"

namespace zev::photo::carried {

namespace {

// A field's reading and the header range its text occupies (absent when the
// field has no position, as for a raw file's fields).
struct FieldReading {
    Said said;
    std::optional<Range> place;
};

// The lenient reading of a header: its fields and mirror ranges.
struct Readable {
    std::optional<TagFields> fields;
    mirrors::MirrorRanges ranges;
};

Bytes as_bytes(std::string_view text) { return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

bool is_ascii_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The places where the prefix matches with no word-start condition.
bool spelled_anywhere(Units units, Bytes bytes, std::string_view prefix) {
    const std::size_t step = unit_size(units);
    const std::size_t need = prefix.size() * step;
    if (bytes.size() < need) return false;
    // Steps by single bytes in the 16-bit encodings too, so text at an odd offset is found. CODE=
    // needs 5 bytes in Utf8 and 10 in either 16-bit form.
    for (std::size_t at = 0; at + need <= bytes.size(); ++at) {
        if (spells(units, bytes, at, prefix)) return true;
    }
    return false;
}

}  // namespace

// ---- reading texts and fields ----------------------------------------------

Said text_says(Bytes text, std::string_view prefix) {
    const auto found = positions_in(text, prefix, Units::Utf8);
    if (found.empty()) return Said::nothing();
    // Two spellings in one text are unclear even if their codes agree.
    if (found.size() > 1) return Said::unclear();
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_ascii_blank(text[begin])) ++begin;
    while (end > begin && is_ascii_blank(text[end - 1])) --end;
    // The one match must open the trimmed text: "by me CODE=a" is unclear.
    if (end - begin < prefix.size() || !spells(Units::Utf8, text, begin, prefix)) return Said::unclear();
    CodeSet codes;
    std::size_t at = begin + prefix.size();
    // " CODE=Ab12, cd34 " gives ab12 and cd34. An empty item, as in "CODE=a,,b" or after a
    // trailing comma, makes the whole text unclear, and so does a byte outside printable ASCII. A
    // space inside a code is kept.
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
    // The first 8 bytes name the character set. The range covers them and the text up to the NUL,
    // so a spelling after the NUL is not excused by this field.
    if (b.size() >= 8 && std::memcmp(b.data(), "ASCII\0\0\0", 8) == 0) {
        const auto nul = std::find(b.begin() + 8, b.end(), std::uint8_t{0});
        const auto length = static_cast<std::size_t>(nul - (b.begin() + 8));
        return FieldReading{text_says(Bytes(b.data() + 8, length), prefix), place_of(8 + length)};
    }
    if (b.size() >= 8 && std::memcmp(b.data(), "UNICODE\0", 8) == 0) {
        // The value's own byte order applies unless a byte order mark comes first; the mark then
        // wins and is left out of the text.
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
                // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD below.
                cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[k + 1]} - 0xDC00);
                ++k;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                cp = 0xFFFD;
            }
            append_utf8(text, cp);
        }
        return FieldReading{text_says(Bytes(text), prefix), place_of(at + 2 * units.size())};
    }
    // With any other character set, or fewer than 8 bytes, the comment says nothing only if it is
    // empty or all NULs and spaces. Otherwise it is Unread, which weigh turns into an unclear
    // answer.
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
        // The callers here find the ranges in a copy two bytes longer than this header, so the end
        // is checked again before slicing.
        if (const auto& iptc = header->ranges->iptc; iptc && iptc->end <= bytes.size()) {
            out.push_back(FieldReading{text_says(bytes.subspan(iptc->start, iptc->size()), prefix), *iptc});
        }
        if (const auto& xmp = header->ranges->xmp; xmp && xmp->end <= bytes.size()) {
            // Decoding can change the text's length, so the reading is given the whole XMP range.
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
                // Sets are compared, so order, case and repeats do not matter: "CODE=ab,cd" and
                // "CODE=CD,ab" agree. One differing field makes the file unclear.
                if (said && *said != reading.said.codes) return Carried::unclear();
                said = reading.said.codes;
                if (reading.place) coded.push_back(*reading.place);
        }
    }
    if (header && header->ranges != nullptr) {
        const Range* maker_note = fields != nullptr && fields->maker_note ? &*fields->maker_note : nullptr;
        // Each spelling found must lie in the maker note or in a field that said codes. One in a
        // filler segment makes the answer unclear even when all fields agree. Without a header the
        // fields alone decide.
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

// Gives the segment readers a header that ends in a start-of-scan marker, which the callers' bytes
// lack. Appending leaves earlier offsets unchanged, so ranges found in the copy also hold for the
// original.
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
    // An outer none means the header could not be read; an inner none only means no tag fields,
    // and the mirrors and raw bytes are still weighed.
    auto fields = ifd0::tag_fields(copy);
    if (!fields) return Carried::unreadable();
    auto ranges = mirrors::mirror_ranges(copy);
    if (!ranges) return Carried::unreadable();
    return weigh(*fields ? &**fields : nullptr, HeaderView{header, &*ranges}, prefix);
}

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
        // Without mirror ranges the IPTC and XMP fields go unread, but the packets found from the
        // segment list are still handed to the raw search.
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

// A header whose segments cannot be listed gives none whatever the prefix, since that is tested
// before the empty prefix. Fields without a header range are passed over. An Unread comment does
// not count by itself here, though it makes weigh unclear.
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

// Spellings are allowed only inside fields whose code set equals the expected one. The maker note
// gets no exception here, unlike in weigh.
std::optional<bool> says_other_than(Bytes header, std::string_view prefix, std::string_view expected) {
    const auto copy = with_sos(header);
    const auto read = readable(copy);
    if (!read) return std::nullopt;
    const TagFields* fields = read->fields ? &*read->fields : nullptr;
    const auto readings = fields_said(fields, HeaderView{header, &read->ranges}, prefix);
    // When the expected text does not itself read as codes, nothing is allowed and any spelling
    // found answers true.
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

// Needs no word start, so "xCODE=" counts here although the field readers would pass over it.
bool spells_prefix(Bytes bytes, std::string_view prefix) {
    if (prefix.empty()) return false;
    for (Units units : all_units) {
        if (spelled_anywhere(units, bytes, prefix)) return true;
    }
    return !referenced_places(bytes, prefix, ReferenceMode::Plain).empty();
}

// Only a header whose tag fields cannot be read reaches the search; a readable one answers false
// even if it spells the prefix.
bool unread_with_prefix(Bytes header, std::string_view prefix) {
    const auto copy = with_sos(header);
    if (ifd0::tag_fields(copy)) return false;
    return spells_prefix(header, prefix);
}

}  // namespace zev::photo::carried
