#pragma once

// "sequence.high": the next sequence number a journal hands out, as decimal
// digits and nothing else. Rewritten in place; read leniently (surrounding
// Unicode white space, one leading "+").

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "store/journal/store_error.hpp"

namespace zev {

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
// Truncate, write the digits whole, full sync unless skipping, close.
std::expected<void, StoreError> write_high_water(const std::filesystem::path& path, std::uint64_t value,
                                                 bool skip_sync);

}  // namespace zev
