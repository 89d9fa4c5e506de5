#pragma once

// "drain.state": how far a journal was handed on. One line of TAB-separated
// fields; this program only reads it.
//
//   zev.drain TAB version(2|3) TAB u64 TAB (none|i64) [TAB (none|u64), version 3] TAB route
//   route: none | relay TAB text TAB u64 | handoff TAB u64

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zev::drain {

struct DrainState {
    enum class State : std::uint8_t { Absent, Unreadable, Read };
    enum class Route : std::uint8_t { None, Relay, Handoff };
    State state = State::Absent;
    std::uint32_t version = 0;
    std::uint64_t handed = 0;             // field 3
    std::optional<std::int64_t> instant;  // field 4
    std::optional<std::uint64_t> extra;   // field 5, version 3 only
    Route route = Route::None;
    std::string relay;        // the relay text
    std::uint64_t count = 0;  // how far the journal was handed on, for Relay and Handoff
    friend bool operator==(const DrainState&, const DrainState&) = default;
};

DrainState parse_drain_state(std::string_view text);
// Absent when the directory holds no "drain.state"; Unreadable for any other
// read failure or any deviation from the format.
DrainState read_drain_state(const std::filesystem::path& journal_directory);

}  // namespace zev::drain
