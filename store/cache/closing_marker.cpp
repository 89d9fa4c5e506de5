#include "store/cache/closing_marker.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unicode/unicode.hpp"
#include "core/text/utf8.hpp"

namespace zev::store::cache::roster_cache {

namespace {

constexpr std::string_view marker_format = "zev.roster-closing";
constexpr std::uint32_t marker_version = 2;

std::string_view control_word(CloseControl control) {
    return control == CloseControl::done ? "done" : "remove-from-device";
}

// A decimal number with an optional leading "+" (or "-" where T is signed).
template <class T>
std::optional<T> parse_number(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::filesystem::path closing_path(const std::filesystem::path& roster_path) {
    std::filesystem::path marker = roster_path;
    marker += ".closing";
    return marker;
}

fs::IoResult<void> write_closing_marker(const std::filesystem::path& roster_path, std::int64_t at_ms,
                                        CloseControl control) {
    const std::string text =
        fmt::format("{}\t{}\t{}\t{}\n", marker_format, marker_version, at_ms, control_word(control));
    const std::filesystem::path marker = closing_path(roster_path);
    std::filesystem::path temporary = marker;
    temporary += ".marking";
    // Temporary, full sync, rename, directory sync: a crash leaves no marker
    // or a whole one, and a standing marker always reads back.
    return fs::atomic_write(marker, text, fs::AtomicWrite{0666, false, std::move(temporary)});
}

std::optional<ClosingMarker> closing(const std::filesystem::path& roster_path) {
    // A marker is a line of a few words; anything longer is not one.
    auto bytes = fs::read_whole(closing_path(roster_path), max_marker_bytes);
    if (!bytes) return std::nullopt;
    std::string_view text = *bytes;
    // A marker that is not UTF-8 reads as nothing; trailing white space is
    // Unicode White_Space, as everywhere else names are read.
    if (!text::utf8::valid(text)) return std::nullopt;
    std::size_t kept = 0;
    unicode::for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t length) {
        if (!unicode::is_white_space(c)) kept = at + length;
    });
    text = text.substr(0, kept);
    std::vector<std::string_view> fields;
    while (true) {
        std::size_t tab = text.find('\t');
        fields.push_back(text.substr(0, tab));
        if (tab == std::string_view::npos) break;
        text.remove_prefix(tab + 1);
    }
    if (fields.size() < 4 || fields[0] != marker_format) return std::nullopt;
    auto version = parse_number<std::uint32_t>(fields[1]);
    if (!version || *version != marker_version) return std::nullopt;
    auto at_ms = parse_number<std::int64_t>(fields[2]);
    if (!at_ms) return std::nullopt;
    if (fields[3] == "done") return ClosingMarker{*at_ms, CloseControl::done};
    if (fields[3] == "remove-from-device") return ClosingMarker{*at_ms, CloseControl::remove_from_device};
    return std::nullopt;
}

}  // namespace zev::store::cache::roster_cache
