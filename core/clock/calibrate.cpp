/*
 * Works out, for each camera body, how far the phone's clock was from the camera's and from which
 * camera time each offset holds. calibrate groups readings by body and then by nearest pass,
 * measure turns each group into a segment, and apply_steps adds segments where the phone's clock
 * samples show a jump or a loss. An offset is phone time minus camera time, so adding it to a
 * camera time gives phone time. Sums saturate at the ends of the range instead of overflowing.
 */
#include "core/clock/calibrate.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/saturating/saturating.hpp"

namespace zev::clock {
namespace {

// A resolution of zero or less would give an interval with nothing in it, so the width is at least
// 1 ms.
std::int64_t width_of(const ClockReading& r) { return std::max<std::int64_t>(r.resolution_ms, 1); }

// shown - shot, or none when it does not fit.
std::optional<std::int64_t> difference(const ClockReading& r) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(r.shown_ms, r.shot_ms, &d)) return std::nullopt;
    return d;
}

// The segment of one pass's readings: their intervals intersected.
OffsetSegment measure(const std::vector<const ClockReading*>& group) {
    // Differences of 5000 and 5400 at a resolution of 1000 give 5000 to 6000 and 5400 to 6400.
    // They share 5400 to 6000, so the offset is 5700 and the window 600.
    std::int64_t lo = sat::min;
    std::int64_t hi = sat::max;
    std::int64_t from = sat::max;
    OffsetSegment segment;
    for (const ClockReading* r : group) {
        const auto d = difference(*r);
        // A difference that does not fit counts as the empty interval 0 to 0, which makes the
        // whole group contradicted.
        const std::int64_t low = d ? *d : 0;
        const std::int64_t high = d ? sat::add(*d, width_of(*r)) : 0;
        lo = std::max(lo, low);
        hi = std::min(hi, high);
        from = std::min(from, r->shot_ms);
        segment.photos.push_back(r->photo);
    }
    std::sort(segment.photos.begin(), segment.photos.end());
    segment.from_ms = from;
    // Intervals that merely touch share no width and count as contradicted; the segment then has
    // no offset or window.
    if (lo < hi) {
        const std::int64_t w = sat::sub(hi, lo);
        segment.offset_ms = sat::add(lo, w / 2);
        segment.window_ms = w;
        segment.basis.value = SegmentBasis::Agreed{};
    } else {
        segment.basis.value = SegmentBasis::Contradicted{};
    }
    return segment;
}

// One event in the sweep: a pass segment taking effect, or a step or loss seen between two clock
// samples.
struct Movement {
    enum class Kind : std::uint8_t { segment, step, lost };
    Kind kind = Kind::segment;
    // Place in the sweep, in phone time.
    std::int64_t instant = 0;
    // Breaks ties: steps and losses have 0 and segments 1, so a pass measured at the same instant
    // has the last word.
    std::uint8_t order = 0;
    std::size_t segment = 0;  // index into the pass segments, for a segment
    std::int64_t at_ms = 0;   // for a step or a loss
    std::int64_t delta_ms = 0;
};

// Counts in both directions and includes the limit: 70 and -70 are big, 69 is not.
bool big_drift(std::int64_t drift) { return sat::abs(drift) >= 70; }

// The sweep of the pass segments across the phone's clock steps and losses.
std::vector<OffsetSegment> apply_steps(const std::vector<OffsetSegment>& segments, const DeviceId& phone,
                                       const std::vector<ClockSample>& samples) {
    // At least one segment must have an offset, because the result is dereferenced unchecked;
    // calibrate makes sure of it before calling.
    const auto first =
        std::find_if(segments.begin(), segments.end(), [](const OffsetSegment& s) { return s.offset_ms.has_value(); });
    const std::int64_t first_offset = *first->offset_ms;
    const std::int64_t threshold = sat::add(first->from_ms, first_offset);

    std::vector<Movement> moves;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // A contradicted segment has no offset of its own, so the first measured one places it in
        // phone time.
        const std::int64_t offset = segments[i].offset_ms.value_or(first_offset);
        moves.push_back({Movement::Kind::segment, sat::add(segments[i].from_ms, offset), 1, i, 0, 0});
    }
    const ClockSample* prev = nullptr;
    std::int64_t carried = 0;
    for (const ClockSample& cur : samples) {
        if (cur.device_id != phone) continue;
        if (prev != nullptr) {
            // The samples are compared in the order given and are not sorted here.
            const std::int64_t wall = sat::sub(cur.at_ms, prev->at_ms);
            std::int64_t mono = 0;
            // The counters are unsigned, so the smaller is taken from the larger and the sign put
            // back, which avoids wrapping.
            if (cur.monotonic_ms >= prev->monotonic_ms) {
                const std::uint64_t up = cur.monotonic_ms - prev->monotonic_ms;
                mono = up > static_cast<std::uint64_t>(sat::max) ? sat::max : static_cast<std::int64_t>(up);
            } else {
                const std::uint64_t down = prev->monotonic_ms - cur.monotonic_ms;
                mono = down > static_cast<std::uint64_t>(sat::max) ? sat::min : -static_cast<std::int64_t>(down);
            }
            // If the wall clock moved 10,100 ms and the monotonic one 10,000, the phone's clock
            // was put forward by 100.
            const std::int64_t drift = sat::sub(wall, mono);
            if (cur.boot_id != prev->boot_id) {
                // Across a reboot the jump cannot be measured, so the offset is lost. The
                // exception is a monotonic clock that still went forward in step with the wall
                // clock.
                if (cur.monotonic_ms <= prev->monotonic_ms || big_drift(drift))
                    moves.push_back({Movement::Kind::lost, cur.at_ms, 0, 0, cur.at_ms, 0});
                carried = 0;
            } else if (big_drift(drift)) {
                // Taking the drift away gives the time the old clock would have shown, which puts
                // the step in order with segments placed by that clock.
                moves.push_back({Movement::Kind::step, sat::sub(cur.at_ms, drift), 0, 0, cur.at_ms, drift});
                carried = 0;
            } else {
                // Small drifts add up until they matter: three of 30 make 90, which becomes one
                // step of 90. Drifts in opposite directions cancel out.
                carried = sat::add(carried, drift);
                if (big_drift(carried)) {
                    moves.push_back({Movement::Kind::step, sat::sub(cur.at_ms, carried), 0, 0, cur.at_ms, carried});
                    carried = 0;
                }
            }
        }
        prev = &cur;
    }
    std::stable_sort(moves.begin(), moves.end(), [](const Movement& a, const Movement& b) {
        return a.instant != b.instant ? a.instant < b.instant : a.order < b.order;
    });

    std::vector<OffsetSegment> out;
    // When two neighbouring segments start at the same camera time, the later one replaces the
    // earlier.
    auto emit = [&out](OffsetSegment s) {
        if (!out.empty() && out.back().from_ms == s.from_ms) out.pop_back();
        out.push_back(std::move(s));
    };
    bool tracking = false;
    std::int64_t current = 0;
    std::optional<std::int64_t> window;
    for (const Movement& m : moves) {
        if (m.kind == Movement::Kind::segment) {
            const OffsetSegment& s = segments[m.segment];
            window = s.window_ms;
            tracking = s.offset_ms.has_value();
            if (tracking) current = *s.offset_ms;
            emit(s);
            continue;
        }
        // Steps up to the first measured segment are already part of its offset. After a loss or a
        // contradicted pass there is no offset to shift until a pass is measured again.
        if (!tracking || m.instant <= threshold) continue;
        if (m.kind == Movement::Kind::step) {
            // With an offset of 5000, a step of 100 seen at phone time 10,100 gives 5100 from
            // camera time 5000.
            current = sat::add(current, m.delta_ms);
            emit(OffsetSegment{
                current, window, SegmentBasis{SegmentBasis::Stepped{m.delta_ms}}, {}, sat::sub(m.at_ms, current)});
        } else {
            // The last known offset still serves to turn the time of the loss into camera time.
            emit(OffsetSegment{
                std::nullopt, std::nullopt, SegmentBasis{SegmentBasis::Lost{}}, {}, sat::sub(m.at_ms, current)});
            tracking = false;
        }
    }
    // The sweep ran in phone time; starts converted with different offsets can fall in another
    // order.
    std::stable_sort(out.begin(), out.end(),
                     [](const OffsetSegment& a, const OffsetSegment& b) { return a.from_ms < b.from_ms; });
    return out;
}

}  // namespace

// The phone time at the middle of the reading's interval. Shown 15,000 and shot 10,000 at a
// resolution of 1000 give 15,500. If the difference does not fit, the camera time stands in.
std::int64_t reading_instant(const ClockReading& reading) {
    const auto d = difference(reading);
    if (!d) return reading.shot_ms;
    const std::int64_t hi = sat::add(*d, width_of(reading));
    const std::int64_t middle = sat::add(*d, sat::sub(hi, *d) / 2);
    return sat::add(reading.shot_ms, middle);
}

std::vector<Partition> Calibration::partitions() const {
    std::map<DeviceId, std::vector<BodyKey>> by_device;
    for (const BodyCalibration& b : bodies) by_device[b.device].push_back(b.body);
    std::vector<Partition> out;
    for (auto& [device, keys] : by_device) {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        out.push_back(Partition{device, std::move(keys)});
    }
    return out;
}

// The search needs screen_photos sorted. calibrate fills it from a set, and other code that fills
// it must sort it too.
bool Calibration::is_calibration_photo(std::string_view photo) const {
    return std::binary_search(screen_photos.begin(), screen_photos.end(), photo, std::less<>{});
}

std::string ClockError::message() const {
    std::string names;
    for (const DeviceId& d : devices) names += (names.empty() ? "" : ", ") + d.text;
    return fmt::format("camera body {} was calibrated against more than one phone: {}", body.text, names);
}

std::expected<Calibration, ClockError> calibrate(const CalibrationInput& input) {
    std::map<BodyKey, std::vector<const ClockReading*>> groups;
    // The groups point into input.readings, which must stay unchanged until the work is done.
    for (const ClockReading& r : input.readings) groups[r.body].push_back(&r);

    Calibration out;
    for (const auto& [body, readings] : groups) {
        std::set<DeviceId> devices;
        for (const ClockReading* r : readings) devices.insert(r->device);
        // One body read against two phones fails the whole calibration, not just that body.
        if (devices.size() > 1) return std::unexpected(ClockError{body, {devices.begin(), devices.end()}});
        const DeviceId& phone = *devices.begin();

        std::vector<std::int64_t> passes;
        for (const CalibrationMark& m : input.marks)
            if (m.device_id == phone) passes.push_back(m.at_ms);
        std::stable_sort(passes.begin(), passes.end());

        std::map<std::size_t, std::vector<const ClockReading*>> by_pass;
        for (const ClockReading* r : readings) {
            // Without marks for this phone, all the body's readings fall into one group, number 0.
            std::size_t nearest = 0;
            if (!passes.empty()) {
                const std::int64_t instant = reading_instant(*r);
                std::int64_t best = sat::max;
                for (std::size_t i = 0; i < passes.size(); ++i) {
                    const std::int64_t gap = sat::distance(passes[i], instant);
                    // A tie goes to the earlier pass: an instant of 2000 between passes at 1000
                    // and 3000 joins the first. Testing for i == 0 sets a starting choice even
                    // when the gap is as large as can be.
                    if (i == 0 || gap < best) {
                        best = gap;
                        nearest = i;
                    }
                }
            }
            by_pass[nearest].push_back(r);
        }

        std::vector<OffsetSegment> segments;
        for (const auto& [pass, group] : by_pass) segments.push_back(measure(group));
        std::stable_sort(segments.begin(), segments.end(),
                         [](const OffsetSegment& a, const OffsetSegment& b) { return a.from_ms < b.from_ms; });
        const bool any_offset = std::any_of(segments.begin(), segments.end(),
                                            [](const OffsetSegment& s) { return s.offset_ms.has_value(); });
        // With no offset at all there is nothing to shift, so the contradicted segments stand as
        // they are.
        if (any_offset) segments = apply_steps(segments, phone, input.samples);
        out.bodies.push_back(BodyCalibration{body, phone, std::move(segments)});
    }

    // The set merges the given screen photos with those of the readings, drops repeats and leaves
    // them sorted.
    std::set<std::string> screens(input.screen_photos.begin(), input.screen_photos.end());
    for (const ClockReading& r : input.readings) screens.insert(r.photo);
    out.screen_photos.assign(screens.begin(), screens.end());
    return out;
}

}  // namespace zev::clock
