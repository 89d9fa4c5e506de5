#pragma once

// Integrity inspection of a merged log: every gap, missing or doubtful session
// end, contested identity, broken supersession and contested walk-up binding,
// reported as data. Nothing is repaired or refused here.
//
// Terms: a session is all events of one job and device; an identity is an
// event's (job, device, seq); a terminus is a "session_end" event.

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/event/log_event.hpp"

namespace zev::event {

// One device's session of one job. Orders by job (signed), then device bytes.
struct SessionKey {
    JobId job;
    DeviceId device;
    friend auto operator<=>(const SessionKey&, const SessionKey&) = default;
};

// An event's identity within the log: its job and EventId.
struct Identity {
    JobId job;
    EventId id;
    friend auto operator<=>(const Identity&, const Identity&) = default;
};

inline SessionKey session_of(const LogEvent& e) { return SessionKey{e.job_id, e.device_id}; }
inline Identity identity_of(const LogEvent& e) { return Identity{e.job_id, EventId{e.device_id, e.seq}}; }

struct Finding {
    struct SeqGap {
        SessionKey session;
        std::uint64_t missing_from = 0;
        std::uint64_t missing_through = 0;
        friend auto operator<=>(const SeqGap&, const SeqGap&) = default;
    };
    struct MissingSessionEnd {
        SessionKey session;
        friend auto operator<=>(const MissingSessionEnd&, const MissingSessionEnd&) = default;
    };
    struct TruncatedSession {
        SessionKey session;
        std::uint64_t missing_from = 0;
        std::uint64_t missing_through = 0;
        friend auto operator<=>(const TruncatedSession&, const TruncatedSession&) = default;
    };
    struct EventsAfterSessionEnd {
        SessionKey session;
        std::uint64_t end_seq = 0;
        std::uint64_t last_seq = 0;
        friend auto operator<=>(const EventsAfterSessionEnd&, const EventsAfterSessionEnd&) = default;
    };
    struct RepeatedSessionEnd {
        SessionKey session;
        std::vector<std::uint64_t> at;
        friend auto operator<=>(const RepeatedSessionEnd&, const RepeatedSessionEnd&) = default;
    };
    struct InconsistentSessionEnd {
        SessionKey session;
        std::uint64_t end_seq = 0;
        std::uint64_t last_seq = 0;
        friend auto operator<=>(const InconsistentSessionEnd&, const InconsistentSessionEnd&) = default;
    };
    struct ContestedSeq {
        SessionKey session;
        std::uint64_t seq = 0;
        std::uint32_t variants = 0;
        friend auto operator<=>(const ContestedSeq&, const ContestedSeq&) = default;
    };
    struct DanglingSupersession {
        SessionKey session;
        EventId event;
        EventId target;
        friend auto operator<=>(const DanglingSupersession&, const DanglingSupersession&) = default;
    };
    struct BranchedSupersession {
        JobId job;
        EventId target;
        std::vector<EventId> superseders;
        friend auto operator<=>(const BranchedSupersession&, const BranchedSupersession&) = default;
    };
    struct MisdirectedSupersession {
        SessionKey session;
        EventId event;
        EventId target;
        friend auto operator<=>(const MisdirectedSupersession&, const MisdirectedSupersession&) = default;
    };
    struct SupersessionAcrossActors {
        SessionKey session;
        EventId event;
        EventId target;
        PersonId event_actor;
        PersonId target_actor;
        friend auto operator<=>(const SupersessionAcrossActors&, const SupersessionAcrossActors&) = default;
    };
    struct ContestedBinding {
        JobId job;
        ProvisionalRef provisional;
        std::vector<SubjectId> subjects;
        friend auto operator<=>(const ContestedBinding&, const ContestedBinding&) = default;
    };
    struct ForeignBinding {
        JobId job;
        DeviceId binder;
        ProvisionalRef provisional;
        friend auto operator<=>(const ForeignBinding&, const ForeignBinding&) = default;
    };

    // In finding order: the variant's index is the first key.
    using Variant = std::variant<SeqGap, MissingSessionEnd, TruncatedSession, EventsAfterSessionEnd, RepeatedSessionEnd,
                                 InconsistentSessionEnd, ContestedSeq, DanglingSupersession, BranchedSupersession,
                                 MisdirectedSupersession, SupersessionAcrossActors, ContestedBinding, ForeignBinding>;
    Variant value;

    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Finding> && std::constructible_from<Variant, T>)
    Finding(T finding) : value(std::move(finding)) {}  // NOLINT: every variant is a finding

    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    friend auto operator<=>(const Finding&, const Finding&) = default;
};

// The variant of a finding without its fields, in the same order.
enum class FindingKind : std::uint8_t {
    SeqGap,
    MissingSessionEnd,
    TruncatedSession,
    EventsAfterSessionEnd,
    RepeatedSessionEnd,
    InconsistentSessionEnd,
    ContestedSeq,
    DanglingSupersession,
    BranchedSupersession,
    MisdirectedSupersession,
    SupersessionAcrossActors,
    ContestedBinding,
    ForeignBinding,
};

inline FindingKind kind_of(const Finding& f) { return static_cast<FindingKind>(f.value.index()); }
// The page's kebab-case name: "seq-gap", "missing-session-end", ...
std::string_view kebab_name(FindingKind kind);

struct IntegrityReport {
    std::vector<Finding> findings;  // ascending finding order; equal findings both stay

    // The number of findings of each kind that occurs, in FindingKind order.
    std::vector<std::pair<FindingKind, std::uint32_t>> summary() const;
    friend bool operator==(const IntegrityReport&, const IntegrityReport&) = default;
};

using EndPair = std::pair<std::uint64_t, std::uint64_t>;  // (end_seq, last_seq)

// The session ends of one session, in log order within each list.
struct Terminuses {
    std::vector<EndPair> clear;      // not withdrawn and not doubtful
    std::vector<EndPair> doubtful;   // contested, or withdrawn only by a contested void
    std::vector<EndPair> withdrawn;  // named by an uncontested void of the same device

    // All three lists joined, ascending by end_seq then last_seq.
    std::vector<EndPair> all() const;
    // `clear` and `doubtful` joined, sorted the same way.
    std::vector<EndPair> in_force() const;
    friend bool operator==(const Terminuses&, const Terminuses&) = default;
};

using ContestedMap = std::map<Identity, std::uint32_t>;
using TerminusMap = std::map<SessionKey, Terminuses>;

// Maximal stretches of consecutive events with the same (job, device, seq),
// each a slice of the input, in input order.
std::vector<std::span<const LogEvent>> key_runs(std::span<const LogEvent> events);
// Identities carried by two or more events of a merged list, with their number
// of variants.
ContestedMap contested_ids(std::span<const LogEvent> events);
// The session ends of every session that has one, sorted into clear, doubtful
// and withdrawn. `contested` is contested_ids of the same list.
TerminusMap terminuses_against(std::span<const LogEvent> events, const ContestedMap& contested);
// Whether `session` owes a session end: it recorded work (a tap, group tap,
// correction, void, binding, session end, or a resume that discarded lines),
// or nothing but resumes. Other sessions' events are ignored; any order.
bool owes_a_terminus(std::span<const LogEvent> events, const SessionKey& session);

// The report of a merged list (merge order, exact copies removed).
IntegrityReport inspect(std::span<const LogEvent> events);

}  // namespace zev::event
