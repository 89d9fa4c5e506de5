#pragma once

// The closing marker beside a roster path ("<job>.roster.closing"): one line
// "zev.roster-closing", TAB, 2, TAB, the instant in ms, TAB, the control, LF.
// Its presence alone makes the job's roster and codes writes refuse; its
// content is read only by `closing`.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "store/fs/files.hpp"

namespace zev::store::cache::roster_cache {

enum class CloseControl : std::uint8_t { done, remove_from_device };

struct ClosingMarker {
    std::int64_t at_ms = 0;
    CloseControl control = CloseControl::done;
    friend bool operator==(const ClosingMarker&, const ClosingMarker&) = default;
};

std::filesystem::path closing_path(const std::filesystem::path& roster_path);

// Writes (or replaces) the marker. The caller holds the job's write lock.
// Temporary ".closing.marking" (created or truncated, mode 0666), whole text,
// full sync, close, rename over the marker, directory sync: the first failing
// step's error is the answer; a failed write, sync or rename removes the
// temporary. A failed directory sync leaves the marker in place.
fs::IoResult<void> write_closing_marker(const std::filesystem::path& roster_path, std::int64_t at_ms,
                                        CloseControl control);

// A marker file longer than this is not read (and so not a marker).
inline constexpr std::uint64_t max_marker_bytes = std::uint64_t{64} * 1024;

// Reads the marker back without a lock: nothing when it is missing, cannot
// be read, is longer than `max_marker_bytes`, or does not hold the format word, version 2, an instant and a
// known control (fields after the fourth are ignored).
std::optional<ClosingMarker> closing(const std::filesystem::path& roster_path);

}  // namespace zev::store::cache::roster_cache
