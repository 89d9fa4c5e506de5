#pragma once

// Settling held photos: a photo within BOUNDARY_MS of a tap may belong to the
// subject before the tap or after it. Where one gap between consecutive photos
// clearly dominates the run around the tap (at least three times every other),
// that gap is where the subject changed. A photo is never moved back across a
// tap it was shot after, and moved forward only along a chain of photos at most
// 3000 ms apart that reaches the tap, never over a missing sequence number.
// Every doubt ends as Undecided. Used by the matcher; pure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/match/matcher.hpp"

namespace zev::matching {

// A photo of a partition that has a corrected instant.
struct StationEntry {
    std::int64_t at_ms = 0;  // corrected instant
    std::size_t index = 0;   // position in the sorted assignments
    friend bool operator==(const StationEntry&, const StationEntry&) = default;
};

// The photos of `indices` (a partition's assignments, in assignment order)
// that have a corrected instant, by instant, then photo id, then index.
std::vector<StationEntry> station(std::span<const FrameAssignment> assignments, std::span<const std::size_t> indices);

// How many of `taps` (in instant order) stand at or before `at_ms`.
std::size_t count_at_or_before(std::span<const event::Tap* const> taps, std::int64_t at_ms);

// Settles every held (Boundary) assignment of one partition: each ends either
// Boundary with its tap, gaps and target moved to the chosen side, or
// Undecided with no target. `taps` in instant order.
void settle_partition(std::vector<FrameAssignment>& assignments, std::span<const std::size_t> indices,
                      std::span<const event::Tap* const> taps, const Holes& holes);

}  // namespace zev::matching
