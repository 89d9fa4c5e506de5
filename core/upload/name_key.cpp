/*
 * Reduces file names to comparison keys and relates a listed name to the candidate names of a
 * logical name. key_of does the reduction through ICU: normalize and fold, drop marks and
 * ignorable code points, then trim. Shape splits a logical name into a sendable name and folder,
 * candidate builds the name for a rank, and rank goes the other way by taking a key apart. Because
 * rank compares keys and not raw names, candidate's format and rank's parsing must change
 * together.
 */
#include "core/upload/name_key.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <utility>

namespace zev::upload_names {

namespace {

// The Default_Ignorable_Code_Point ranges the key drops.
constexpr std::array<std::pair<char32_t, char32_t>, 17> ignorable = {{
    {0x00AD, 0x00AD},
    {0x034F, 0x034F},
    {0x061C, 0x061C},
    {0x115F, 0x1160},
    {0x17B4, 0x17B5},
    {0x180B, 0x180F},
    {0x200B, 0x200F},
    {0x202A, 0x202E},
    {0x2060, 0x206F},
    {0x3164, 0x3164},
    {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
}};

bool is_ignorable(char32_t c) {
    for (auto [low, high] : ignorable)
        if (c >= low && c <= high) return true;
    return false;
}

bool is_mark(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A failed normalization gives the text back as it was, so a key is produced in any case.
icu::UnicodeString normalized(const icu::Normalizer2& form, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = form.normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

std::string key_of(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    if (U_SUCCESS(status)) {
        text = normalized(*nfd, text);
        text.foldCase(U_FOLD_CASE_DEFAULT);
        text = normalized(*nfkd, text);
        // The second fold is needed because NFKD can bring out new capitals: the trade mark sign
        // U+2122 has no case of its own but decomposes to "TM", which must end as "tm". The last
        // normalization then decomposes whatever folding produced.
        text.foldCase(U_FOLD_CASE_DEFAULT);
        text = normalized(*nfkd, text);
    }
    // Marks and ignorable code points go before trimming, so white space hidden behind them at an
    // end is trimmed too: a name ending in a space and U+200B loses both.
    std::u32string kept;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        auto cp = static_cast<char32_t>(c);
        if (!is_mark(cp) && !is_ignorable(cp)) kept.push_back(cp);
    }
    std::size_t first = 0;
    while (first < kept.size() && is_white_space(kept[first])) ++first;
    std::size_t last = kept.size();
    while (last > first && is_white_space(kept[last - 1])) --last;
    icu::UnicodeString trimmed;
    for (std::size_t i = first; i < last; ++i) trimmed.append(static_cast<UChar32>(kept[i]));
    std::string out;
    trimmed.toUTF8String(out);
    return out;
}

bool all_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // Empty text is no number; rank relies on this before it looks at the first digit.
    return !text.empty();
}

}  // namespace

NameKey NameKey::of(std::string_view name) { return NameKey(key_of(name)); }

std::string sendable(std::string_view name) {
    std::string out(name);
    // Going byte by byte is fine for UTF-8, as these ASCII values do not occur inside multi-byte
    // sequences.
    for (char& c : out)
        if (c == '\0' || c == '\n' || c == '\r' || c == '"' || c == '\\') c = '_';
    return out;
}

Shape Shape::of(std::string_view logical_name) {
    Shape shape;
    std::size_t slash = logical_name.rfind('/');
    if (slash == std::string_view::npos) {
        shape.name = sendable(logical_name);
        return shape;
    }
    shape.name = sendable(logical_name.substr(slash + 1));
    std::string_view before = logical_name.substr(0, slash);
    std::size_t previous = before.rfind('/');
    // For "2024/Class 4B/IMG.jpg" before is "2024/Class 4B" and the folder is "Class 4B"; earlier
    // components are dropped.
    std::string_view folder = previous == std::string_view::npos ? before : before.substr(previous + 1);
    if (!folder.empty() && folder.front() != '@') shape.folder = sendable(folder);
    return shape;
}

std::string Shape::candidate(std::uint32_t rank) const {
    if (rank == 0) return name;
    if (rank == 1) return folder ? *folder + "_" + name : name;
    std::string n = std::to_string(rank);
    return folder ? *folder + "_" + n + "_" + name : n + "_" + name;
}

// Parses the number out of the key instead of trying candidates one after another, so a high rank
// costs no more than a low one.
std::optional<std::uint32_t> Shape::rank(const NameKey& key) const {
    // Tested first, so without a folder, where candidates 0 and 1 are the same name, the answer is
    // 0.
    if (key == NameKey::of(name)) return 0;
    if (folder && key == NameKey::of(candidate(1))) return 1;
    // The underscore is keyed together with the folder, and below with the name, so that white
    // space next to it is inner and not trimmed, just as in the full candidate.
    std::string prefix = folder ? NameKey::of(*folder + "_").text() : std::string();
    std::string suffix = NameKey::of("_" + name).text();
    std::string_view text = key.text();
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    if (!text.ends_with(suffix)) return std::nullopt;
    std::string_view middle = text.substr(0, text.size() - suffix.size());
    // Only spellings that candidate writes count: "class 4b_07_img.jpg" leaves "07", which is
    // refused for its leading zero. The limit of ten digits keeps stoull within 64 bits.
    if (!all_digits(middle) || middle.front() == '0' || middle.size() > 10) return std::nullopt;
    std::uint64_t value = std::stoull(std::string(middle));
    // Ranks 0 and 1 have unnumbered forms, so a written 1 is no candidate, and 4294967296 would
    // not fit the result.
    if (value < 2 || value > 4294967295u) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> rank_among_its_names(std::string_view logical_name, std::string_view file_name) {
    return Shape::of(logical_name).rank(NameKey::of(file_name));
}

}  // namespace zev::upload_names
