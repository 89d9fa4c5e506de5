#pragma once

// The assignment plan: what a job delivers. Which photo goes to which issued
// subject, which photos are group photos and under which group, which could
// not be filed, and the journals' findings that stand beside it. Everything
// that would make the plan wrong is collected first as blockers; a job with
// any gets a Refusal listing them instead of a plan.
//
// The operator's standing decisions rewrite a made plan (`adjudicated`): a
// decision about a photo the plan holds always wins over the matcher's filing.
// Pure: nothing here touches a file, a lock or a clock.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/dimension_field.hpp"
#include "core/domain/ids.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/event/integrity.hpp"
#include "core/event/merge.hpp"
#include "core/event/resolution.hpp"
#include "core/match/matcher.hpp"

namespace zev::matching {

// Why a delivery or group photo stands.
struct Basis {
    struct Tap {
        EventId tap;  // the tap the photo falls after
        friend auto operator<=>(const Tap&, const Tap&) = default;
    };
    struct Code {  // filed by the subject code its file carries
        friend auto operator<=>(const Code&, const Code&) = default;
    };
    struct Decision {  // placed by an operator's standing decision
        friend auto operator<=>(const Decision&, const Decision&) = default;
    };
    std::variant<Tap, Code, Decision> value;
    friend bool operator==(const Basis&, const Basis&) = default;
};

// One photo delivered to one issued subject.
struct Delivery {
    std::optional<std::int64_t> corrected_at_ms;
    std::string frame;
    BodyKey body;
    Basis basis;
    std::int64_t shot_at_ms = 0;
    SubjectId subject;
    friend bool operator==(const Delivery&, const Delivery&) = default;
};

// One photo filed under a group.
struct GroupPhoto {
    std::optional<std::int64_t> corrected_at_ms;
    std::string frame;
    BodyKey body;
    GroupTarget group;
    Basis basis;
    std::int64_t shot_at_ms = 0;
    std::optional<FrameStatus> status;  // absent for a photo a decision placed
    friend bool operator==(const GroupPhoto&, const GroupPhoto&) = default;
};

// A photo the plan does not file, with the matcher's status.
struct LeftBehind {
    std::optional<std::int64_t> corrected_at_ms;
    std::string frame;
    BodyKey body;
    std::int64_t shot_at_ms = 0;
    FrameStatus status = FrameStatus::Assigned;
    friend bool operator==(const LeftBehind&, const LeftBehind&) = default;
};

// Why a job cannot have a plan. Orders by arm in this order, then field by field.
struct Blocker {
    struct UnboundWalkUp {  // a walk-up no binding resolves to an issued subject
        DeviceId device;
        std::uint64_t seq = 0;
        friend auto operator<=>(const UnboundWalkUp&, const UnboundWalkUp&) = default;
    };
    struct OverSubjectCeiling {  // a photo delivered to more subjects than the upload can file
        std::string frame;
        std::uint64_t named = 0;
        std::uint32_t ceiling = 0;
        friend auto operator<=>(const OverSubjectCeiling&, const OverSubjectCeiling&) = default;
    };
    struct Integrity {  // the journals cannot be trusted around this finding
        event::Finding finding;
        friend auto operator<=>(const Integrity&, const Integrity&) = default;
    };
    std::variant<UnboundWalkUp, OverSubjectCeiling, Integrity> value;
    friend auto operator<=>(const Blocker&, const Blocker&) = default;
};

// A plan refused: blockers sorted, no two adjacent equal, never empty; the
// findings a plan would have held.
struct Refusal {
    std::vector<Blocker> blockers;
    std::vector<event::Finding> findings;
    JobId job;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// Where the operator put a photo.
struct Destination {
    std::variant<SubjectRef, GroupTarget> value;
    friend bool operator==(const Destination&, const Destination&) = default;
};

// One standing decision about one photo; no destination: the operator took
// the photo's name off.
struct Adjudication {
    std::optional<Destination> destination;
    std::string frame;
    friend bool operator==(const Adjudication&, const Adjudication&) = default;
};

struct AssignmentPlan;
using PlanOrRefusal = std::expected<AssignmentPlan, Refusal>;

struct AssignmentPlan {
    std::vector<Delivery> deliveries;  // a photo's several subjects adjacent, in its target's order
    std::vector<LeftBehind> left_behind;
    std::vector<GroupPhoto> group_photos;
    std::vector<event::Finding> findings;  // this job's findings that do not block, sorted, no repeats
    std::vector<event::SubjectBinding> bindings;
    JobId job;

    // The plan with the operator's decisions applied (the later of two for
    // one photo wins) and the subject ceiling checked again where given. A
    // move to a walk-up no binding resolves refuses the plan.
    PlanOrRefusal adjudicated(std::span<const Adjudication> adjudications, std::optional<std::uint32_t> ceiling) &&;
    friend bool operator==(const AssignmentPlan&, const AssignmentPlan&) = default;
};

// The plan of `job`: runs the matcher over `frames` then `set_apart` (hidden
// photos count as neighbours of the others but are never planned) and files
// the outcome, or refuses with every blocker found.
PlanOrRefusal plan_with_evidence(const event::MergedLog& log, JobId job, const Calibration& calibration,
                                 std::span<const Frame> frames, std::span<const Frame> set_apart,
                                 std::span<const FrameTag> tags, std::optional<std::uint32_t> ceiling);

// The data of one photo of a plan, as `placed` takes it.
struct PlannedPhoto {
    std::optional<std::int64_t> corrected_at_ms;
    std::string frame;
    BodyKey body;
    std::int64_t shot_at_ms = 0;
};

// What placing one photo at a destination makes: a delivery, a group photo,
// or the walk-up no binding resolves.
using Placement = std::variant<Delivery, GroupPhoto, ProvisionalRef>;

// Walk-ups bound to issued subjects, by provisional reference.
using BoundWalkUps = std::map<ProvisionalRef, SubjectId>;
BoundWalkUps index_bindings(std::span<const event::SubjectBinding> bindings);

Placement placed(PlannedPhoto photo, const Destination& destination, const BoundWalkUps& bound);

// The job a finding concerns.
JobId job_of(const event::Finding& finding);

}  // namespace zev::matching
