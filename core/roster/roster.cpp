/*
 * Holds the roster's checksum and its JSON form, the folding of names into search words, and small
 * text builders for names, uploads and embeds. digest() boils the subject ids down to a count and
 * a CRC-32 that do not depend on roster order. For search, searchable_words cuts text into pieces
 * and passes them through folded and fold_into, which reduce them to lowercase letters and digits
 * with common accents removed. Text to be searched and text searched for must go through the same
 * folding to match.
 */
#include "core/roster/roster.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/unicode/unicode.hpp"
#include "core/support/try.hpp"

namespace zev::roster {

std::string_view IngestIssue::name() const {
    // Indexed by the position of the alternative held in `kind`, so the names must stay in the
    // order of that variant's alternatives, with one name for each.
    static constexpr std::array<std::string_view, 7> names = {"short_row",
                                                              "extra_cells",
                                                              "unusable_subject_id",
                                                              "repeated_subject_id",
                                                              "subject_without_name",
                                                              "dimension_without_values",
                                                              "cell_holds_line_break"};
    return names[kind.index()];
}

namespace {

// CRC-32 as IEEE 802.3 and zlib define it (reflected 0xEDB88320).
class Crc32 {
public:
    // State carries over between calls, so splitting the input changes nothing: "1234" then
    // "56789" finishes as 0xCBF43926, just as "123456789" does in one call.
    void update(std::string_view bytes) {
        for (char c : bytes) crc_ = table()[(crc_ ^ static_cast<std::uint8_t>(c)) & 0xFFu] ^ (crc_ >> 8);
    }
    std::uint32_t finish() const { return crc_ ^ 0xFFFFFFFFu; }

private:
    static const std::array<std::uint32_t, 256>& table() {
        // Built once, on first use; initialization of a local static is thread-safe. Each entry is
        // the effect of shifting one byte value through the register bit by bit.
        static const std::array<std::uint32_t, 256> entries = [] {
            std::array<std::uint32_t, 256> t{};
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        return entries;
    }
    std::uint32_t crc_ = 0xFFFFFFFFu;
};

}  // namespace

RosterDigest Roster::digest() const {
    std::vector<std::int64_t> ids;
    ids.reserve(subjects.size());
    for (const Subject& subject : subjects) ids.push_back(subject.id.value);
    // Sorting and removing duplicates make the digest a function of the set of ids alone. Any
    // change to the order, the decimal form or the line ending changes the checksum, so digests
    // stored earlier would stop matching.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return RosterDigest{};
    Crc32 crc;
    for (std::int64_t id : ids) {
        crc.update(std::to_string(id));
        // The line end keeps neighbouring ids apart: without it 1, 23 and 12, 3 would both feed
        // "123".
        crc.update("\n");
    }
    // The count is capped at the 32-bit maximum, as a plain cast would wrap around; the checksum
    // still covers every id.
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    return RosterDigest{static_cast<std::uint32_t>(std::min<std::uint64_t>(ids.size(), most)), crc.finish()};
}

json::Result<RosterDigest> read_roster_digest(const json::Value& v) {
    // The two keys must stay the same as those write_json puts out.
    auto record = ZEV_TRY(json::Record::open(v, "RosterDigest", {"subjects", "checksum"}));
    RosterDigest digest;
    digest.subjects = ZEV_TRY(record.required("subjects", json::read_u32));
    digest.checksum = ZEV_TRY(record.required("checksum", json::read_u32));
    return digest;
}

json::Out write_json(const RosterDigest& digest) {
    json::Out out = json::Out::object();
    out["subjects"] = digest.subjects;
    out["checksum"] = digest.checksum;
    return out;
}

namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 gives 0xC3 0xA9: the top bits 3 go into the lead byte, the low six bits 0x29 into
        // the continuation byte.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The base letter of a Latin-1 accented lowercase letter, or 0.
char latin1_base(char32_t c) {
    // Only lowercase forms are listed, so callers must lowercase first. Letters such as ß and æ
    // answer 0 and fold_lowered then keeps them as they are.
    switch (c) {
        case U'à':
        case U'á':
        case U'â':
        case U'ã':
        case U'ä':
        case U'å':
            return 'a';
        case U'ç':
            return 'c';
        case U'è':
        case U'é':
        case U'ê':
        case U'ë':
            return 'e';
        case U'ì':
        case U'í':
        case U'î':
        case U'ï':
            return 'i';
        case U'ñ':
            return 'n';
        case U'ò':
        case U'ó':
        case U'ô':
        case U'õ':
        case U'ö':
        case U'ø':
            return 'o';
        case U'ù':
        case U'ú':
        case U'û':
        case U'ü':
            return 'u';
        default:
            return 0;
    }
}

// Whatever is neither listed nor alphanumeric is dropped. That includes a combining acute accent,
// so "é" written as one code point or as e plus accent folds to "e" either way.
void fold_lowered(std::string& out, char32_t c) {
    if (char base = latin1_base(c)) {
        out.push_back(base);
    } else if (is_search_alphanumeric(c)) {
        append_utf8(out, c);
    }
}

}  // namespace

// Appends to `out` without clearing it. "Zoë-Ann" adds "zoeann": the ASCII branch lowercases
// letters and drops the hyphen, while ë takes the slower path below.
void fold_into(std::string& out, std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto byte = static_cast<unsigned char>(text[offset]);
        if (byte < 0x80) {  // ASCII: no accents, one-to-one lowercase
            ++offset;
            if (byte >= 'A' && byte <= 'Z')
                out.push_back(static_cast<char>(byte + ('a' - 'A')));
            else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
                out.push_back(static_cast<char>(byte));
            continue;
        }
        std::size_t start = offset;
        unicode::next_code_point(text, offset);
        std::string lowered = unicode::lowercase(text.substr(start, offset - start));
        // Lowercasing one code point may give several, so each one is folded in turn.
        unicode::for_each_code_point(lowered, [&](char32_t l, std::size_t, std::size_t) { fold_lowered(out, l); });
    }
}

// Decides both what folding keeps and where searchable_words cuts. The latter asks about text not
// yet lowercased, hence the uppercase range.
bool is_search_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    fold_into(out, text);
    return out;
}

// "O'Brien-Smith" adds "obriensmith", then "o", "brien" and "smith", so it can be found with or
// without its punctuation. A piece that folds to nothing, such as a lone dash, adds no word.
void searchable_words(std::string_view text, std::vector<std::string>& words) {
    unicode::for_each_piece(text, [&](std::string_view piece) {
        std::string whole = folded(piece);
        if (whole.empty()) return;
        words.push_back(std::move(whole));
        std::vector<std::string> parts;
        std::size_t part_start = 0;
        auto cut = [&](std::size_t end) {
            if (end > part_start) {
                std::string part = folded(piece.substr(part_start, end - part_start));
                if (!part.empty()) parts.push_back(std::move(part));
            }
        };
        unicode::for_each_code_point(piece, [&](char32_t c, std::size_t at, std::size_t length) {
            if (is_search_alphanumeric(c)) return;
            cut(at);
            part_start = at + length;
        });
        // The last part has no separator after it, so it is closed here.
        cut(piece.size());
        // A single part would only repeat the whole: "-Anna" folds to "anna" both ways.
        if (parts.size() >= 2)
            for (std::string& part : parts) words.push_back(std::move(part));
    });
}

// The separator appears only between two non-blank texts: " Ann " and "Lee" with a space give "Ann
// Lee", a blank first text gives just "Lee", and two blanks give an empty string.
std::string joined(std::string_view first, std::string_view second, std::string_view separator) {
    std::string_view a = unicode::trim_white_space(first);
    std::string_view b = unicode::trim_white_space(second);
    std::string out;
    if (!a.empty() && !b.empty()) {
        out.reserve(a.size() + separator.size() + b.size());
        out.append(a).append(separator).append(b);
    } else {
        out.append(a.empty() ? b : a);
    }
    return out;
}

std::string Upload::stored_name(std::string_view name) const {
    std::string out;
    std::uint64_t count = 0;
    std::size_t offset = 0;
    // The limit counts code points, not bytes, and each is replaced by exactly one, so the cut
    // never splits a character. With a limit of 3 and no replacements, "Zoë!" is stored as "Zoë",
    // four bytes long.
    while (offset < name.size() && count < name_limit) {
        std::size_t start = offset;
        char32_t c = unicode::next_code_point(name, offset);
        auto pair =
            std::find_if(name_replaced.begin(), name_replaced.end(), [&](const auto& p) { return p.first == c; });
        if (pair != name_replaced.end())
            append_utf8(out, pair->second);
        else
            out.append(name.substr(start, offset - start));
        ++count;
    }
    return out;
}

// Commas go only between codes: prefix "x:" with codes a and b gives "x:a,b", and no codes give
// the prefix alone.
std::string Embed::value(std::span<const std::string> codes) const {
    std::string out = prefix;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i) out.push_back(',');
        out.append(codes[i]);
    }
    return out;
}

}  // namespace zev::roster
