#pragma once

// A job's phones as their journals tell: every pass (clock-screen showing)
// with its local day and zone, every clock sample, each phone's UTC offset,
// the photographer each journal names, which phones were heard and which
// session digits belong to which phone, and the merged event log. Built from
// journal bytes the caller has read; the lookups answer which pass a reading,
// an instant or a shot belongs to.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/clock/calibrate.hpp"
#include "core/clock/clock.hpp"
#include "core/domain/ids.hpp"
#include "core/event/merge.hpp"

namespace zev::journal {
struct Replay;
}

namespace zev::clock {

// The job's merged journal log, as far as it could be read.
struct Journals {
    struct NothingHere {
        friend bool operator==(const NothingHere&, const NothingHere&) = default;
    };
    struct Unreadable {
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    std::variant<NothingHere, event::MergedLog, Unreadable> value;
    friend bool operator==(const Journals&, const Journals&) = default;
};

// One showing of a phone's clock screen.
struct Pass {
    CalibrationMark mark;
    std::string day;                           // "YYYY-MM-DD" of the local instant
    std::optional<std::int32_t> zone_minutes;  // the phone's UTC offset here, where known

    // The mark's instant moved into the phone's local time where the zone is
    // known: the coordinate of the photos' shot instants.
    std::int64_t local_ms() const;
    friend bool operator==(const Pass&, const Pass&) = default;
};

// One journal handed to `Phones::from_files`: the device it is filed under
// and its bytes.
struct JournalBytes {
    DeviceId device;
    std::string_view bytes;
};

struct Phones {
    std::optional<StudioId> studio;
    std::vector<Pass> passes;          // reading order, exact copies once
    std::vector<ClockSample> samples;  // reading order, exact copies once
    Journals log;
    std::map<DeviceId, PersonId> actors;
    std::map<DeviceId, std::int32_t> zones;  // the first offset heard per phone
    std::set<DeviceId> devices;
    std::map<std::string, DeviceId> sessions;  // session digits shared by no two journals
    std::set<std::string> heard;               // session digits of every journal read

    // Replays each journal in order. A journal whose header names another job
    // adds nothing; records of another device, and events of another job,
    // are passed over.
    static Phones from_files(JobId job, Journals log, std::span<const JournalBytes> journals);

    // The device's passes as (index in `passes`, pass), by `at_ms`, stable.
    std::vector<std::pair<std::size_t, const Pass*>> passes_of(const DeviceId& device) const;
    // The pass of the reading's phone whose `at_ms` is nearest the reading's
    // instant, the earlier on a tie: the pass `clock::calibrate` gives it.
    std::optional<std::size_t> pass_index_of(const clock::ClockReading& reading) const;
    // The device's pass whose local instant is nearest `instant`, the earlier on a tie.
    std::optional<std::size_t> pass_nearest_on_device(const DeviceId& device, std::int64_t instant) const;
    // The pass of any phone whose local instant is nearest the shot; ties go
    // to the smaller `at_ms`, then the smaller device id, then list order.
    std::optional<std::size_t> pass_index_nearest_shot(std::int64_t shot_ms) const;
};

// Builds `Phones` one journal at a time, so the caller holds only the
// journal in hand: adding the journals `from_files` is given, in its order,
// then finishing gives the same answer.
class PhonesFold {
public:
    explicit PhonesFold(JobId job) : job_(job) {}

    void add(const JournalBytes& journal);
    // The same over the replay of the device's journal, when the caller has it.
    void add(const DeviceId& device, const journal::Replay& replayed);
    Phones finish(Journals log) &&;

private:
    JobId job_;
    Phones out_;
    std::set<std::string> shared_;  // session digits heard from two journals
    std::vector<CalibrationMark> marks_;
    std::set<CalibrationMark> marks_seen_;
    std::set<ClockSample> samples_seen_;
};

// "YYYY-MM-DD" of the proleptic Gregorian day holding `instant_ms` (floor
// division by days from the Unix epoch), the year zero-padded to four digits.
std::string day_text(std::int64_t instant_ms);

}  // namespace zev::clock
