#pragma once

// Tap resolution: whom every tap of a job stands for after all the log's
// voids, corrections and walk-up bindings. Anomalies end in `Undecided` (or
// `Voided`); the integrity report is where they are reported.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/event/merge.hpp"

namespace zev::event {

// Whom a tap stands for.
struct TapSubject {
    struct People {
        SubjectSet subjects;  // walk-ups with a unique binding replaced by the issued subject
        friend auto operator<=>(const People&, const People&) = default;
    };
    struct Group {
        DimensionField field;
        SubjectId anchor;
        friend auto operator<=>(const Group&, const Group&) = default;
    };
    struct Voided {
        friend auto operator<=>(const Voided&, const Voided&) = default;
    };
    struct Undecided {
        friend auto operator<=>(const Undecided&, const Undecided&) = default;
    };
    using Variant = std::variant<People, Group, Voided, Undecided>;
    Variant value;

    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, TapSubject> && std::constructible_from<Variant, T>)
    TapSubject(T subject) : value(std::move(subject)) {}  // NOLINT: every form is a tap subject

    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    friend auto operator<=>(const TapSubject&, const TapSubject&) = default;
};

struct Tap {
    EventId id;
    DeviceId device;
    BootId boot_id;
    std::int64_t wall_ms = 0;  // never changed by a correction
    std::uint64_t monotonic_ms = 0;
    TapSubject subject;
    std::optional<std::int64_t> revised_at_ms;  // wall_ms of the last void or correction applied
    std::uint32_t revisions = 0;                // steps of the supersession chain applied
    friend bool operator==(const Tap&, const Tap&) = default;
};

struct SubjectBinding {
    ProvisionalRef provisional;
    SubjectId subject_id;
    friend auto operator<=>(const SubjectBinding&, const SubjectBinding&) = default;
};

struct TapTimeline {
    std::vector<Tap> taps;                 // by wall_ms, then id device bytes, then id seq
    std::vector<SubjectBinding> bindings;  // walk-ups bound to exactly one subject, by reference
    JobId job;

    // The distinct walk-ups its People taps still name, ascending.
    std::vector<ProvisionalRef> unbound() const;
};

// The timeline of `job`. Only events of that job are read; never fails.
TapTimeline resolve(const MergedLog& log, JobId job);

// The tap made from `event`: its identity, device, boot, times and the given
// subject, never revised.
Tap tombstone(const LogEvent& event, TapSubject subject);

}  // namespace zev::event
