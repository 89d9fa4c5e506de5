#pragma once

// The job tally: the merged events of every device's journal for a job, seen
// from one device's session (and, where known, the person it acts for): how
// many standing taps name each subject and whose they are, what this device
// is on now, its group taps, whether its session stands ended, and the
// bindings, flag marks and integrity summary of the same log. Pure.

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "core/event/flags.hpp"
#include "core/event/integrity.hpp"
#include "core/event/merge.hpp"
#include "core/event/resolution.hpp"

namespace zev::tally {

struct PeerTaps {
    std::int64_t at_ms = 0;  // the largest wall_ms of the counted taps
    std::uint32_t taps = 0;  // saturating
    friend bool operator==(const PeerTaps&, const PeerTaps&) = default;
};

struct TapMark {
    EventId head;                    // the tap's standing link
    std::vector<SubjectRef> people;  // every subject the standing tap names
    SubjectRef subject;              // the subject this mark is filed under
    std::int64_t at_ms = 0;
    std::uint32_t taps = 0;  // standing taps with their standing link on this device naming the subject
    friend bool operator==(const TapMark&, const TapMark&) = default;
};

struct SubjectMark {
    std::optional<PeerTaps> elsewhere;   // this person on other devices
    std::optional<PeerTaps> colleagues;  // anybody else
    SubjectRef subject;
    std::optional<TapMark> tap;  // this device's latest standing tap on the subject

    // Every standing tap naming the subject, saturating.
    std::uint32_t taps() const;
    friend bool operator==(const SubjectMark&, const SubjectMark&) = default;
};

struct GroupMark {
    DimensionField field;
    SubjectId anchor;
    EventId head;
    std::int64_t at_ms = 0;
    friend bool operator==(const GroupMark&, const GroupMark&) = default;
};

struct LiveTarget {
    struct People {
        std::vector<SubjectRef> subjects;
        friend bool operator==(const People&, const People&) = default;
    };
    struct Group {
        DimensionField field;
        SubjectId anchor;
        friend bool operator==(const Group&, const Group&) = default;
    };
    std::variant<People, Group> value;
    friend bool operator==(const LiveTarget&, const LiveTarget&) = default;
};

struct Live {
    EventId head;  // always an event of this device
    LiveTarget target;
    std::int64_t at_ms = 0;
    bool repeat = false;  // somebody the target names has more than one own tap
    friend bool operator==(const Live&, const Live&) = default;
};

struct Terminus {
    struct Open {
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct Ended {
        EventId end;
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    struct Disputed {
        std::vector<EventId> ends;  // the in-force session ends, ascending, no repeats
        friend bool operator==(const Disputed&, const Disputed&) = default;
    };
    std::variant<Open, Ended, Disputed> value;
    friend bool operator==(const Terminus&, const Terminus&) = default;
};

using IntegritySummary = std::vector<std::pair<event::FindingKind, std::uint32_t>>;

struct JobTally {
    event::SessionKey key;
    std::vector<SubjectMark> subjects;  // SubjectRef order
    IntegritySummary summary;
    std::vector<event::SubjectBinding> bindings;
    std::vector<event::FlagMark> flags;
    std::vector<GroupMark> groups;  // this device's standing group taps, by identity
    std::optional<Live> live;
    Terminus terminus;
    friend bool operator==(const JobTally&, const JobTally&) = default;
};

struct DeviceTally {
    event::SessionKey key;
    std::vector<TapMark> taps;  // the `tap` of every subject mark that has one
    IntegritySummary summary;
    std::vector<event::FlagMark> flags;
    std::vector<GroupMark> groups;
    std::optional<Live> live;
    Terminus terminus;
    friend bool operator==(const DeviceTally&, const DeviceTally&) = default;
};

enum class Authorship : std::uint8_t { ThisDevice, ThisPerson, Others };

using IdentityIndex = std::map<EventId, std::vector<const event::LogEvent*>>;
using SupersessionIndex = std::map<EventId, std::vector<EventId>>;

// The tally of `log` from the viewpoint of `key` and, when given, `person`.
JobTally job_tally(const event::MergedLog& log, const event::SessionKey& key, const std::optional<PersonId>& person);
// The device's own part of job_tally: the tap marks, no bindings or counts.
DeviceTally tally(const event::MergedLog& log, const event::SessionKey& key, const std::optional<PersonId>& person);

// The tap's standing link: follows the supersession index up to `revisions`
// times while exactly one event supersedes the current link.
EventId chain_head(const SupersessionIndex& superseded_by, const event::Tap& tap);
// Who a tap counts for, given its standing link.
Authorship whose(const IdentityIndex& identities, const std::optional<PersonId>& person, const DeviceId& device,
                 const event::Tap& tap, const EventId& head);

}  // namespace zev::tally
