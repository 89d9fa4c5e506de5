#include "store/journal/high_water.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "core/domain/unicode.hpp"

namespace zev {

HighWater parse_high_water(std::string_view text) {
    text = unicode::trim_white_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const HighWater unreadable{HighWater::State::Unreadable, 0};
    if (text.empty()) return unreadable;
    for (char c : text)
        if (c < '0' || c > '9') return unreadable;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return unreadable;
    return HighWater{HighWater::State::Read, value};
}

std::expected<HighWater, StoreError> read_high_water(const std::filesystem::path& path) {
    // A sane high-water file is a few bytes; anything huge is unreadable.
    auto text = fs::read_whole(path, 4096);
    if (!text) {
        if (text.error().fault == fs::ReadFault::too_large) return HighWater{HighWater::State::Unreadable, 0};
        if (text.error().io.not_found()) return HighWater{HighWater::State::Absent, 0};
        return std::unexpected(StoreError::io(text.error().io));
    }
    return parse_high_water(*text);
}

std::expected<void, StoreError> write_high_water(const std::filesystem::path& path, std::uint64_t value,
                                                 bool skip_sync) {
    fs::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(StoreError::io(fs::IoError::from_errno(errno)));
    const std::string digits = std::to_string(value);
    if (auto written = fs::write_whole(fd.get(), digits); !written)
        return std::unexpected(StoreError::io(written.error()));
    if (auto synced = fs::sync(fd.get(), skip_sync); !synced) return std::unexpected(StoreError::io(synced.error()));
    return {};
}

}  // namespace zev
