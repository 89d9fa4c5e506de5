#include "core/match/settle.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/saturating/saturating.hpp"

namespace zev::matching {

namespace {

using event::TapSubject;

// The longest step between photos a forward move may follow.
constexpr std::int64_t CHAIN_STEP_MS = 3000;
// How many times every other gap of the run the dividing gap must be.
constexpr std::int64_t DOMINANCE = 3;

struct TapSettle {
    bool settled = false;
    std::size_t split = 0;  // station position of the photo after the dividing gap
};

struct Record {
    std::size_t index = 0;
    std::int64_t at_ms = 0;
    bool settled = false;
    std::size_t side = 0;
};

// Where the run of photos around tap `t` changes subject, if it says.
TapSettle settle_tap(std::span<const std::int64_t> instants, std::span<const event::Tap* const> taps, std::size_t t) {
    const std::size_t n = instants.size();
    const std::int64_t at = taps[t]->wall_ms;
    const std::int64_t low = sat::sub(at, BOUNDARY_MS);
    const std::int64_t high = sat::add(at, BOUNDARY_MS);
    const auto p = static_cast<std::size_t>(std::ranges::upper_bound(instants, low) - instants.begin());
    const auto q = static_cast<std::size_t>(std::ranges::lower_bound(instants, high) - instants.begin());
    // The run needs a photo at or before the low edge and one at or after the high edge.
    if (p == 0 || q >= n) return {};
    // Another tap inside the run makes its rhythm say nothing about this one.
    if (count_at_or_before(taps, instants[q]) - count_at_or_before(taps, instants[p - 1]) > 1) return {};

    std::size_t split = p;
    std::int64_t largest = std::numeric_limits<std::int64_t>::min();
    for (std::size_t k = p; k <= q; ++k) {
        const std::int64_t gap = sat::sub(instants[k], instants[k - 1]);
        if (gap >= largest) {
            largest = gap;
            split = k;
        }
    }
    for (std::size_t k = p; k <= q; ++k) {
        if (k == split) continue;
        if (largest < sat::mul(DOMINANCE, sat::sub(instants[k], instants[k - 1]))) return {};
    }
    return TapSettle{true, split};
}

}  // namespace

std::size_t count_at_or_before(std::span<const event::Tap* const> taps, std::int64_t at_ms) {
    return static_cast<std::size_t>(
        std::partition_point(taps.begin(), taps.end(), [&](const event::Tap* t) { return t->wall_ms <= at_ms; }) -
        taps.begin());
}

std::vector<StationEntry> station(std::span<const FrameAssignment> assignments, std::span<const std::size_t> indices) {
    std::vector<StationEntry> out;
    out.reserve(indices.size());
    for (std::size_t index : indices)
        if (assignments[index].corrected_at_ms) out.push_back(StationEntry{*assignments[index].corrected_at_ms, index});
    std::ranges::sort(out, [&](const StationEntry& a, const StationEntry& b) {
        if (a.at_ms != b.at_ms) return a.at_ms < b.at_ms;
        const auto& fa = assignments[a.index].frame;
        const auto& fb = assignments[b.index].frame;
        if (fa != fb) return fa < fb;
        return a.index < b.index;
    });
    return out;
}

void settle_partition(std::vector<FrameAssignment>& assignments, std::span<const std::size_t> indices,
                      std::span<const event::Tap* const> taps, const Holes& holes) {
    const bool any_held =
        std::ranges::any_of(indices, [&](std::size_t i) { return assignments[i].status == FrameStatus::Boundary; });
    if (!any_held) return;

    const auto stations = station(assignments, indices);
    const std::size_t n = stations.size();
    std::vector<std::int64_t> instants;
    instants.reserve(n);
    for (const auto& s : stations) instants.push_back(s.at_ms);
    // Station position by assignment index; only held photos are looked up.
    std::vector<std::size_t> position(assignments.size(), 0);
    for (std::size_t k = 0; k < n; ++k) position[stations[k].index] = k;

    std::vector<std::optional<TapSettle>> cache(taps.size());
    auto settled_at = [&](std::size_t t) -> const TapSettle& {
        if (!cache[t]) cache[t] = settle_tap(instants, taps, t);
        return *cache[t];
    };

    std::vector<Record> records;
    for (std::size_t index : indices) {
        const FrameAssignment& a = assignments[index];
        if (a.status != FrameStatus::Boundary || !a.corrected_at_ms) continue;
        const std::int64_t x = *a.corrected_at_ms;
        Record record{index, x, false, 0};
        records.push_back(record);
        Record& r = records.back();

        const std::size_t c = count_at_or_before(taps, x);
        if (c == 0) continue;  // held photos always follow a tap
        const std::size_t own = c - 1;
        const bool near_own = sat::sub(x, taps[own]->wall_ms) < BOUNDARY_MS;
        const bool near_next = own + 1 < taps.size() && sat::sub(taps[own + 1]->wall_ms, x) < BOUNDARY_MS;
        if (near_own == near_next) continue;  // near both edges (or neither): no one tap to settle by
        const std::size_t t = near_own ? own : own + 1;

        const TapSettle& verdict = settled_at(t);
        if (!verdict.settled) continue;
        const std::size_t at = position[index];
        if (at < verdict.split && t == 0) continue;
        const std::size_t side = at >= verdict.split ? t : t - 1;

        if (side == own) {
            r.settled = true;
            r.side = own;
        } else if (side > own) {
            // Shot before tap t but belonging after it: only along a chain of
            // photos, none more than CHAIN_STEP_MS apart, reaching the tap.
            const std::int64_t tap_at = taps[t]->wall_ms;
            std::size_t k = at;
            bool reached = true;
            while (instants[k] < tap_at) {
                if (k + 1 >= n || sat::sub(instants[k + 1], instants[k]) > CHAIN_STEP_MS) {
                    reached = false;
                    break;
                }
                ++k;
            }
            if (reached && !spans_a_hole(taps, t, holes)) {
                r.settled = true;
                r.side = t;
            }
        }
        // side < own: a photo shot after a tap is never moved back across it.
    }

    for (const auto& r : records) {
        FrameAssignment& a = assignments[r.index];
        const event::Tap* side = r.settled ? taps[r.side] : nullptr;
        const bool names = side && (side->subject.get<TapSubject::People>() || side->subject.get<TapSubject::Group>());
        if (!names) {
            a.target.reset();
            a.status = FrameStatus::Undecided;
            continue;
        }
        if (const auto* people = side->subject.get<TapSubject::People>())
            a.target = FrameTarget{FrameTarget::Subjects{{people->subjects.begin(), people->subjects.end()}}};
        else if (const auto* group = side->subject.get<TapSubject::Group>())
            a.target = FrameTarget{GroupTarget{group->anchor, group->field}};
        a.tap = side->id;
        a.gap_before_ms = sat::sub(r.at_ms, side->wall_ms);
        if (r.side + 1 < taps.size())
            a.gap_after_ms = sat::sub(taps[r.side + 1]->wall_ms, r.at_ms);
        else
            a.gap_after_ms.reset();
        a.status = FrameStatus::Boundary;
    }
}

}  // namespace zev::matching
