/*
 * Folds replayed journals into one picture of a job's phones and answers which pass lies nearest a
 * reading, an instant or a shot. Adding a journal collects marks, samples, offsets and session
 * digits; finishing turns the marks into passes, because their zones and the shared digits are
 * settled only once every journal has been added. The lookups then scan the finished passes and
 * return indexes into them. Instants are combined with saturating arithmetic, so extreme values
 * stay at the limits instead of overflowing.
 */
#include "core/clock/phones.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/clock/payload.hpp"
#include "core/clock/photos.hpp"
#include "core/saturating/saturating.hpp"
#include "core/journal/replay.hpp"

namespace zev::clock {
namespace {

// Without a known zone the instant stays as it is; with 120 minutes it moves 7,200,000 ms later.
std::int64_t local_of(std::int64_t at_ms, std::optional<std::int32_t> zone) {
    return zone ? sat::add(at_ms, sat::minutes_ms(*zone)) : at_ms;
}

}  // namespace

// Floor division puts instants before the epoch on the right day: -1 gives day -1, hence
// 1969-12-31, where truncation would give 1970-01-01.
std::string day_text(std::int64_t instant_ms) {
    // Days to civil date (H. Hinnant's algorithm), in 64 bits throughout.
    const std::int64_t z = sat::floor_div(instant_ms, day_ms) + 719468;
    // Splits the day count into 400-year cycles of 146097 days. For instant 0, z is 719468, era 4
    // and doe 135080, which leads to yoe 369 and doy 306.
    const std::int64_t era = sat::floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years are counted from March here, so the leap day comes last and month lengths follow one
    // formula. With doy 306, mp is 10 and d is 1, which is 1 January.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the added 1: 369 + 1600 +
    // 1 is 1970.
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::int64_t Pass::local_ms() const { return local_of(mark.at_ms, zone_minutes); }

void PhonesFold::add(const JournalBytes& journal) { add(journal.device, journal::replay(journal.bytes)); }

void PhonesFold::add(const DeviceId& device, const journal::Replay& replayed) {
    // A header for another job drops the journal before anything is recorded. A journal without a
    // header is still read, but names no actor or studio.
    if (replayed.header && replayed.header->job_id != job_) return;
    if (replayed.header && replayed.header->device_id == device) {
        // A later journal of the same device replaces the actor, while the first studio found is
        // kept.
        out_.actors[device] = replayed.header->actor_id;
        if (!out_.studio) out_.studio = replayed.header->studio_id;
    }
    out_.devices.insert(device);
    std::string digits = payload::session(device, job_);
    out_.heard.insert(digits);
    // Must be tested before the assignment below, which would make it true for each journal.
    if (out_.sessions.contains(digits)) shared_.insert(digits);
    out_.sessions[digits] = device;

    // try_emplace keeps the first offset heard for the device, across its journals too.
    auto hear_zone = [&](std::int32_t minutes) { out_.zones.try_emplace(device, minutes); };
    for (const journal::Record& record : replayed.records) {
        if (const auto* event = record.get<event::LogEvent>()) {
            if (event->device_id == device && event->job_id == job_) hear_zone(event->wall_offset_minutes);
        } else if (const auto* mark = record.get<CalibrationMark>()) {
            if (mark->device_id != device) continue;
            if (mark->readings) hear_zone(mark->readings->wall_offset_minutes);
            // The set spots exact copies while the vector keeps reading order.
            if (marks_seen_.insert(*mark).second) marks_.push_back(*mark);
        } else if (const auto* sample = record.get<ClockSample>()) {
            if (sample->device_id != device) continue;
            if (sample->wall_offset_minutes) hear_zone(*sample->wall_offset_minutes);
            if (samples_seen_.insert(*sample).second) out_.samples.push_back(*sample);
        }
    }
}

Phones PhonesFold::finish(Journals log) && {
    Phones out = std::move(out_);
    out.log = std::move(log);
    // Shared digits are erased only now; erased during the fold, they would look unshared again
    // when a third journal brought them.
    for (const std::string& digits : shared_) out.sessions.erase(digits);

    out.passes.reserve(marks_.size());
    for (CalibrationMark& mark : marks_) {
        std::optional<std::int32_t> zone;
        if (mark.readings) {
            zone = mark.readings->wall_offset_minutes;
        } else if (auto known = out.zones.find(mark.device_id); known != out.zones.end()) {
            // A mark without readings borrows the phone's first known offset, which may have come
            // from a record after the mark.
            zone = known->second;
        }
        // The day is taken before the mark is moved into the pass.
        std::string day = day_text(local_of(mark.at_ms, zone));
        out.passes.push_back(Pass{std::move(mark), std::move(day), zone});
    }
    return out;
}

Phones Phones::from_files(JobId job, Journals log, std::span<const JournalBytes> journals) {
    PhonesFold fold(job);
    for (const JournalBytes& journal : journals) fold.add(journal);
    return std::move(fold).finish(std::move(log));
}

// The pointers refer into `passes` and last only as long as that vector is left unchanged.
std::vector<std::pair<std::size_t, const Pass*>> Phones::passes_of(const DeviceId& device) const {
    std::vector<std::pair<std::size_t, const Pass*>> out;
    for (std::size_t i = 0; i < passes.size(); ++i)
        if (passes[i].mark.device_id == device) out.emplace_back(i, &passes[i]);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second->mark.at_ms < b.second->mark.at_ms; });
    return out;
}

namespace {

// The device's pass whose key is nearest `instant`: of several as near, the
// first by `at_ms`, then by list order, as in `passes_of`. Read on every row
// of a sheet, so it walks the passes in place rather than listing them.
template <class Key>
std::optional<std::size_t> nearest_of(const std::vector<Pass>& passes, const DeviceId& device, std::int64_t instant,
                                      Key key) {
    std::optional<std::size_t> best;
    std::int64_t best_gap = sat::max;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Pass& pass = passes[i];
        if (pass.mark.device_id != device) continue;
        const std::int64_t gap = sat::distance(key(pass), instant);
        // Testing `best` first lets a pass win even when its gap is sat::max. For instant 2000 and
        // keys 3000 then 1000, both gaps are 1000 and the smaller `at_ms` takes over; a full tie
        // keeps the earlier index.
        if (!best || gap < best_gap || (gap == best_gap && pass.mark.at_ms < passes[*best].mark.at_ms)) {
            best = i;
            best_gap = gap;
        }
    }
    return best;
}

}  // namespace

// Compares the unshifted `at_ms`, unlike the two lookups below, which use local time.
std::optional<std::size_t> Phones::pass_index_of(const clock::ClockReading& reading) const {
    return nearest_of(passes, reading.device, clock::reading_instant(reading),
                      [](const Pass& p) { return p.mark.at_ms; });
}

std::optional<std::size_t> Phones::pass_nearest_on_device(const DeviceId& device, std::int64_t instant) const {
    return nearest_of(passes, device, instant, [](const Pass& p) { return p.local_ms(); });
}

std::optional<std::size_t> Phones::pass_index_nearest_shot(std::int64_t shot_ms) const {
    std::optional<std::size_t> best;
    std::int64_t best_gap = sat::max;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Pass& p = passes[i];
        const std::int64_t gap = sat::distance(p.local_ms(), shot_ms);
        if (best) {
            const Pass& b = passes[*best];
            if (gap > best_gap) continue;
            if (gap == best_gap) {
                if (p.mark.at_ms > b.mark.at_ms) continue;
                // An equal device id also keeps the earlier pass, which gives list order as the
                // last tie-break.
                if (p.mark.at_ms == b.mark.at_ms && p.mark.device_id >= b.mark.device_id) continue;
            }
        }
        best = i;
        best_gap = gap;
    }
    return best;
}

}  // namespace zev::clock
