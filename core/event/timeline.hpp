#pragma once

// A subject's timeline: the story of one person on one job as every device's
// journal tells it, as values in a fixed order (instant, event identity, and
// a moved-on entry after the other entries of its identity and instant).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <variant>
#include <vector>

#include "core/event/merge.hpp"
#include "core/event/resolution.hpp"

namespace zev::event {

struct SubjectEntryKind {
    struct SatDown {
        bool shared = false;  // the tap named more than one subject
        bool added = false;   // the tap that added the walk-up at a camera
        friend bool operator==(const SatDown&, const SatDown&) = default;
    };
    struct Corrected {
        friend bool operator==(const Corrected&, const Corrected&) = default;
    };
    struct Retracted {
        friend bool operator==(const Retracted&, const Retracted&) = default;
    };
    struct Flag {
        FlagKind flag = FlagKind::absent;
        bool raised = false;
        friend bool operator==(const Flag&, const Flag&) = default;
    };
    struct Coverage {
        CoverageState state = CoverageState::settled;
        friend bool operator==(const Coverage&, const Coverage&) = default;
    };
    struct Bound {
        friend bool operator==(const Bound&, const Bound&) = default;
    };
    struct MovedOn {
        std::vector<SubjectRef> to;  // whom the ending tap named
        friend bool operator==(const MovedOn&, const MovedOn&) = default;
    };
    std::variant<SatDown, Corrected, Retracted, Flag, Coverage, Bound, MovedOn> value;

    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    friend bool operator==(const SubjectEntryKind&, const SubjectEntryKind&) = default;
};

struct SubjectEntry {
    std::int64_t at_ms = 0;  // wall_ms of the event drawn at; a display value
    SubjectEntryKind kind;
    EventId id;  // for MovedOn, the ending tap's identity
    PersonId actor;
    bool mine = false;    // the given device appended the event
    bool undone = false;  // taken back by a later entry; on MovedOn, the ending tap was voided
    friend bool operator==(const SubjectEntry&, const SubjectEntry&) = default;
};

// The person's entries on `job`. `references` may mix issued and walk-up
// references, with repeats; a walk-up and the subject its own device bound it
// to share one timeline. Never fails.
std::vector<SubjectEntry> subject_timeline(const MergedLog& log, JobId job, std::span<const SubjectRef> references,
                                           const DeviceId* device);

// The job's "owed" coverage notes that come with a device's adding of its own
// walk-up: the first mention of the walk-up by its device.
std::set<EventId> mint_annotations(const MergedLog& log, JobId job);

}  // namespace zev::event
