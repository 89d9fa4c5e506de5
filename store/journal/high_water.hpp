#pragma once

// "sequence.high": the next sequence number a journal hands out, as decimal
// digits and nothing else. Replaced whole (temporary, rename), never rewritten
// in place, so a crash leaves the old number or the new one; read leniently
// (surrounding Unicode white space, one leading "+").

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string_view>

#include "store/journal/store_error.hpp"

namespace zev::store::journal {

// The last sequence number: a journal whose high water reaches it is spent.
inline constexpr std::uint64_t seq_max = std::numeric_limits<std::uint64_t>::max();

struct HighWater {
    enum class State : std::uint8_t { Read, Absent, Unreadable };
    State state = State::Absent;
    std::uint64_t value = 0;  // for Read
    friend bool operator==(const HighWater&, const HighWater&) = default;
};

// The reading of a high-water text: Read, or Unreadable.
HighWater parse_high_water(std::string_view text);
// Absent when the file does not exist; `Io` for any other read failure.
std::expected<HighWater, StoreError> read_high_water(const std::filesystem::path& path);
// The digits written to "sequence.high.writing", then renamed over the file:
// temporary, fsync, rename, directory sync (both syncs left out when skipping).
std::expected<void, StoreError> write_high_water(const std::filesystem::path& path, std::uint64_t value,
                                                 bool skip_sync);

}  // namespace zev::store::journal
