#pragma once

// The matcher: files every photo of a job under the phone tap made before it
// was taken, on the clock of the phone its camera body is calibrated against.
// Photos within BOUNDARY_MS of a tap are held and settled onto one side of the
// tap by the rhythm of the photos around it; photos the taps cannot place may
// be filed by the code their file carries.
//
// Every instant is signed milliseconds on the phones' clock: a tap's recorded
// wall instant, and a photo's shutter instant (camera wall time carried as
// UTC) plus its body's offset. Differences saturate instead of wrapping.
//
// Pure and deterministic: the outcome depends on nothing but the input, and
// not on the order of its photos, tags or taps.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/dimension_field.hpp"
#include "core/domain/ids.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/event/integrity.hpp"
#include "core/event/resolution.hpp"
#include "core/match/clock_offsets.hpp"

namespace zev::matching {

// How near a tap a photo has to be to be held; exactly this far is clear.
inline constexpr std::int64_t BOUNDARY_MS = 2000;

// One photo as the matcher takes it.
struct Frame {
    std::string id;
    BodyKey body;
    std::int64_t shot_at_ms = 0;  // as the camera stamped it
    friend bool operator==(const Frame&, const Frame&) = default;
};

// What a code carried in a photo file names: roster people in the code's
// order, or nobody this machine can name.
struct Tagged {
    struct Subjects {
        std::vector<SubjectRef> refs;
        friend bool operator==(const Subjects&, const Subjects&) = default;
    };
    struct Unknown {
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    std::variant<Subjects, Unknown> value;

    static Tagged subjects(std::vector<SubjectRef> refs) { return Tagged{Subjects{std::move(refs)}}; }
    static Tagged unknown() { return Tagged{Unknown{}}; }
    const std::vector<SubjectRef>* refs() const {
        const auto* s = std::get_if<Subjects>(&value);
        return s ? &s->refs : nullptr;
    }
    friend bool operator==(const Tagged&, const Tagged&) = default;
};

struct FrameTag {
    std::string frame;
    Tagged tagged;
    friend bool operator==(const FrameTag&, const FrameTag&) = default;
};

struct MatchInput {
    event::TapTimeline timeline;
    Calibration calibration;
    std::vector<Frame> frames;
    std::vector<event::Finding> findings;
    std::vector<FrameTag> tags;
};

// What the matcher made of a photo, in this order.
enum class FrameStatus : std::uint8_t {
    Assigned,           // inside one subject's interval, clear of both edges
    Boundary,           // near a tap, settled onto one side of it; filed and delivered
    Tagged,             // filed by its code
    Undecided,          // near a tap, and the run around it could not say which side
    TagDisagrees,       // its code names someone the taps do not; filed with nobody
    UnknownTag,         // its code names nobody on the roster; filed with nobody
    BeforeFirstTap,     // shot before the first tap of its partition
    Uncalibrated,       // its body has no offset in force at the shutter instant
    VoidedSubject,      // in the interval of a tap taken back
    UnresolvedSubject,  // in the interval of a tap the log disagrees with itself about
    MissingTaps,        // its interval spans a sequence number that never arrived
    CalibrationFrame,   // a picture of a phone's clock screen
};

// The page's kebab-case word: "assigned", "boundary", ... "calibration-frame".
std::string_view kebab_name(FrameStatus status);

// Whom a photo is filed under: people, or the group a group tap names.
struct FrameTarget {
    struct Subjects {
        std::vector<SubjectRef> refs;
        friend bool operator==(const Subjects&, const Subjects&) = default;
    };
    std::variant<Subjects, GroupTarget> value;

    const std::vector<SubjectRef>* refs() const {
        const auto* s = std::get_if<Subjects>(&value);
        return s ? &s->refs : nullptr;
    }
    const GroupTarget* group() const { return std::get_if<GroupTarget>(&value); }
    friend bool operator==(const FrameTarget&, const FrameTarget&) = default;
};

// A tap a held photo could be filed under. `vouched`: whom the tap names,
// where the log can vouch for it as the photo's neighbour.
struct NearbyTap {
    EventId tap;
    std::optional<std::vector<SubjectRef>> vouched;
    friend bool operator==(const NearbyTap&, const NearbyTap&) = default;
};

// What the taps around an undecided photo offer its code.
struct Between {
    std::vector<std::vector<SubjectRef>> candidates;  // the vouched lists, in nearby order
    bool any_unvouched = false;
    friend bool operator==(const Between&, const Between&) = default;
};

struct FrameAssignment {
    std::string frame;
    BodyKey body;
    std::int64_t shot_at_ms = 0;
    std::optional<std::int64_t> corrected_at_ms;  // absent for screens and uncalibrated bodies
    std::optional<DeviceId> device;               // the phone of the body's partition
    std::optional<EventId> tap;                   // the tap it falls after, or the side it settled on
    std::optional<std::int64_t> gap_before_ms;    // corrected - that tap's instant
    std::optional<std::int64_t> gap_after_ms;     // next tap's instant - corrected
    std::optional<FrameTarget> target;
    std::optional<Tagged> tagged;  // what its own code names, wherever it carries one
    std::vector<NearbyTap> nearby;
    FrameStatus status = FrameStatus::Assigned;
    friend bool operator==(const FrameAssignment&, const FrameAssignment&) = default;
};

struct MatchOutcome {
    std::vector<FrameAssignment> assignments;  // by body, shutter instant, photo id (bytes)
    std::vector<BodyKey> unplaced_bodies;      // bodies in no partition, ascending, each once
    friend bool operator==(const MatchOutcome&, const MatchOutcome&) = default;
};

// Sequence numbers that never arrived on one phone: ascending, each once.
using Holes = std::vector<std::uint64_t>;

// The holes of `device` on `job`: every SeqGap and TruncatedSession of that
// session adds its missing numbers, at most 4097 of them per finding.
Holes holes_of(std::span<const event::Finding> findings, const DeviceId& device, JobId job);

// One phone's taps in instant order, borrowed from a timeline.
using PartitionTaps = std::vector<const event::Tap*>;

// Whether a missing sequence number may hide a tap right after tap `index`:
// one lies strictly between its seq and the next tap's, or, for the last tap,
// above its seq. False past the end or without holes.
bool spans_a_hole(std::span<const event::Tap* const> taps, std::size_t index, const Holes& holes);

// The taps a photo at `at_ms` could be filed under, in tap order.
std::vector<NearbyTap> nearby(std::span<const event::Tap* const> taps, std::int64_t at_ms, const Holes& holes);

// Files every frame of `input`. Never fails; every oddity shows as a status.
MatchOutcome assign(const MatchInput& input);

}  // namespace zev::matching
