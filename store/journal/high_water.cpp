/*
 * Reads and replaces the stored sequence number, keeping apart a missing file, a file whose text
 * is no number, and a failed read. The first two are ordinary values for the caller to weigh; the
 * last is an error.
 */
#include "store/journal/high_water.hpp"

#include <charconv>

#include "core/unicode/unicode.hpp"

namespace zev::store::journal {

HighWater parse_high_water(std::string_view text) {
    text = unicode::trim_white_space(text);
    // One sign is dropped, so "+12" reads as 12 and "++12" fails the digit check.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const HighWater unreadable{HighWater::State::Unreadable, 0};
    if (text.empty()) return unreadable;
    for (char c : text)
        if (c < '0' || c > '9') return unreadable;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: 18446744073709551616 is one past the largest value and is
    // unreadable, not wrapped to 0.
    if (ec != std::errc() || end != text.data() + text.size()) return unreadable;
    return HighWater{HighWater::State::Read, value};
}

std::expected<HighWater, StoreError> read_high_water(const std::filesystem::path& path) {
    // A sane high-water file is a few bytes; anything huge is unreadable.
    auto text = fs::read_whole(path, 4096);
    if (!text) {
        // Oversized content is treated like bad digits, so it does not stop a journal from
        // opening.
        if (text.error().fault == fs::ReadFault::too_large) return HighWater{HighWater::State::Unreadable, 0};
        if (text.error().io.not_found()) return HighWater{HighWater::State::Absent, 0};
        return std::unexpected(StoreError::io(text.error().io));
    }
    return parse_high_water(*text);
}

std::expected<void, StoreError> write_high_water(const std::filesystem::path& path, std::uint64_t value,
                                                 bool skip_sync) {
    if (auto written = fs::atomic_write(path, std::to_string(value), 0666, skip_sync); !written)
        return std::unexpected(StoreError::io(written.error()));
    return {};
}

}  // namespace zev::store::journal
