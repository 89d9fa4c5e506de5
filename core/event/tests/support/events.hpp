/*
 * Wraps plain numbers and strings in the event types, so that a test spells out just the fields it
 * is about. The kind builders produce the payload, and ev() puts it into an envelope whose
 * remaining fields are fixed or follow from the sequence number.
 */
#pragma once

// Short builders for journal events in tests: ev("A", 3, tap({issued(7)}), 1000).

#include <initializer_list>
#include <optional>
#include <string>

#include "core/event/log_event.hpp"

namespace zev::event::testing {

inline SubjectRef issued(std::int64_t id) { return SubjectRef(SubjectId{id}); }
inline SubjectRef walk_up(std::string device, std::uint64_t seq) {
    return SubjectRef(ProvisionalRef{DeviceId{std::move(device)}, seq});
}
inline SubjectSet set_of(std::initializer_list<SubjectRef> refs) {
    // value() unwraps the checked result, so the references passed in must form a valid set.
    return SubjectSet::make(std::vector<SubjectRef>(refs)).value();
}
inline EventId id_of(std::string device, std::uint64_t seq) { return EventId{DeviceId{std::move(device)}, seq}; }

inline LogEventKind tap(std::initializer_list<SubjectRef> refs) { return LogEventKind::Tap{set_of(refs)}; }
inline LogEventKind group_tap(std::int64_t anchor, std::string field) {
    // The field name must be one that try_from accepts.
    return LogEventKind::GroupTap{SubjectId{anchor}, DimensionField::try_from(field).value()};
}
// The numbers agree with each other: 105 - 100 = 5.
inline LogEventKind clock_sync() { return LogEventKind::ClockSync{5, 100, 105}; }
inline LogEventKind correction(std::string device, std::uint64_t seq, std::initializer_list<SubjectRef> refs) {
    return LogEventKind::Correction{id_of(std::move(device), seq), set_of(refs)};
}
// Device and sequence number name the event being voided, not the void itself, whose identity
// comes from ev().
inline LogEventKind void_of(std::string device, std::uint64_t seq) {
    return LogEventKind::Void{id_of(std::move(device), seq)};
}
// Names the walk-up being bound. The device that sends the binding is the one given to ev(), so
// ev("B", 1, bound("A", 7, 1)) is a binding made by another device.
inline LogEventKind bound(std::string device, std::uint64_t seq, std::int64_t subject) {
    return LogEventKind::SubjectBound{ProvisionalRef{DeviceId{std::move(device)}, seq}, SubjectId{subject}};
}
inline LogEventKind session_end(std::uint64_t last_seq) { return LogEventKind::SessionEnd{last_seq}; }
inline LogEventKind resume(std::uint64_t through, std::uint32_t discarded) {
    return LogEventKind::Resume{through, discarded};
}
inline LogEventKind coverage(SubjectRef subject, CoverageState state) {
    return LogEventKind::Coverage{std::move(subject), state};
}
inline LogEventKind flag(SubjectRef subject, FlagKind kind, FlagState state,
                         std::optional<std::int64_t> after = std::nullopt) {
    return LogEventKind::SubjectFlag{std::move(subject), kind, state, after};
}

// Calls with equal arguments give equal events. Keeping job, device and seq but changing the kind,
// time or actor gives a contested identity.
inline LogEvent ev(std::string device, std::uint64_t seq, LogEventKind kind, std::int64_t wall_ms = 0,
                   std::string actor = "person-1", std::int64_t job = 7) {
    // Fields are filled by position, so this list must follow the order of the struct's members.
    return LogEvent{JobId{job},      DeviceId{std::move(device)}, seq, wall_ms, 60, 5000 + seq, BootId{"boot"},
                    std::move(kind), PersonId{std::move(actor)}};
}

}  // namespace zev::event::testing
