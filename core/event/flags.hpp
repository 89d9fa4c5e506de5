#pragma once

// Subject flags: every "subject_flag" event of a job folded into one mark per
// subject and flag, and the marks that stand grouped by subject.
//
// The event that wins a slot is the one with the greatest key (effective
// instant, EventId, state, after_ms). The effective instant is wall_ms, or
// after_ms + 1 when that is later (saturating), so a flag written over a
// standing mark wins even on a device whose clock runs behind.

#include <cstdint>
#include <vector>

#include "core/event/integrity.hpp"
#include "core/event/merge.hpp"

namespace zev::event {

struct FlagMark {
    SubjectRef subject;
    FlagKind flag = FlagKind::absent;
    FlagState state = FlagState::cleared;
    std::int64_t at_ms = 0;         // the winning event's wall_ms; a display value only
    std::int64_t effective_ms = 0;  // the instant that ordered it
    bool mine = false;              // appended by the key's device
    friend bool operator==(const FlagMark&, const FlagMark&) = default;
};

struct StandingFlag {
    FlagKind flag = FlagKind::absent;
    std::int64_t at_ms = 0;
    bool mine = false;
    friend bool operator==(const StandingFlag&, const StandingFlag&) = default;
};

struct SubjectFlags {
    SubjectRef subject;
    std::vector<StandingFlag> flags;  // by FlagKind index, never empty
    friend bool operator==(const SubjectFlags&, const SubjectFlags&) = default;
};

// A "subject_flag" event's effective instant.
std::int64_t effective_instant(std::int64_t wall_ms, std::optional<std::int64_t> after_ms);

// One mark per (subject, flag) that an event of the key's job names, in
// subject order then flag index; cleared marks included. The key's device
// only decides `mine`.
std::vector<FlagMark> flags(const MergedLog& log, const SessionKey& key);

// The raised marks grouped by subject, in subject order.
std::vector<SubjectFlags> standing_flags(const std::vector<FlagMark>& marks);

}  // namespace zev::event
