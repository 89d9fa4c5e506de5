#pragma once

// The photos view: everything the job screen draws about a job's photos, in
// one value. Every photo the index holds a reading for becomes one row that
// says where its images are, what the camera recorded, what the matcher made
// of it, whom it is filed under now (the operator's standing decision laid
// over the matcher's filing), what its code names, the tap that filed it with
// the ruler around that tap, and the taps it could be filed under.
//
// People reach the page as subject references with the subjects list's row
// key, groups as group readings against the names held now with an opaque
// key; instants of the phones' clocks are moved into the display coordinate
// (local wall-clock time carried as UTC) by the photo's wall offset.
//
// Pure: rebuilt from its inputs on every call, never fails; what is missing
// shows as null, an empty list or a state word.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/clock/calibration_input.hpp"
#include "core/clock/phones.hpp"
#include "core/domain/dimension_field.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/event/resolution.hpp"
#include "core/json/strict.hpp"
#include "core/match/matching.hpp"
#include "core/roster/group_photo.hpp"
#include "wire/types.hpp"

namespace zev::assign {

// ---- Subject references and group readings ----

// Who a photo is filed under, with the subjects list's key for their row.
struct SubjectRefDto {
    struct Issued {
        SubjectId id;
        std::string key;  // always present: "subject:<id>" where the list has no row
        friend bool operator==(const Issued&, const Issued&) = default;
    };
    struct Provisional {
        std::string device;
        std::uint32_t seq = 0;           // saturated
        std::optional<std::string> key;  // none where no row carries the walk-up
        friend bool operator==(const Provisional&, const Provisional&) = default;
    };
    std::variant<Issued, Provisional> value;
    friend bool operator==(const SubjectRefDto&, const SubjectRefDto&) = default;
};

// A group photo's group, read against the names held now.
struct GroupReadingDto {
    struct Resolved {
        std::string key;
        std::string field;
        std::string dimension;
        std::string value;
        SectionScope scope;
        std::optional<std::string> scope_field;
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };
    struct NotResolved {
        Unresolved why;
        friend bool operator==(const NotResolved&, const NotResolved&) = default;
    };
    struct NotRead {
        friend bool operator==(const NotRead&, const NotRead&) = default;
    };
    std::variant<Resolved, NotResolved, NotRead> value;
    friend bool operator==(const GroupReadingDto&, const GroupReadingDto&) = default;
};

// The names held now for the open job: the roster's rows and dimensions, the
// (field, provider's dimension name) pairs the page draws and the provider's
// name for the scope field. Borrows what `roster` borrows.
struct GroupNames {
    GroupRoster roster;
    std::vector<std::pair<std::string, std::string>> drawn_fields;
    std::optional<std::string> scope_field;

    // "resolved", or "unresolved" with field-not-offered where the names draw
    // no dimension of the identity's field.
    GroupReadingDto drawn(const GroupIdentity& identity) const;
};

// The subjects list open on this machine: when its names were pulled, and
// its group names where it is this job's list.
struct OpenList {
    std::int64_t pulled_at_ms = 0;
    const GroupNames* names = nullptr;
};

// "\0group\0<field>\0<value>\0" then "job", "unassigned" or "within\0<scope>".
std::string group_key(const GroupIdentity& identity);

// "not-read" without names; else the roster's reading of the target.
GroupReadingDto group_reading(const GroupNames* names, const GroupTarget& target);

// The subjects list's row key of a reference, where it has a row.
using RowKeys = std::function<std::optional<std::string>(const SubjectRef&)>;
// Whose phone a device is, where this machine can say.
using PhoneNames = std::function<std::optional<std::string>(const DeviceId&)>;

SubjectRefDto subject_ref(const SubjectRef& ref, const RowKeys& row_key);

// ---- Ruler and nearby taps ----

struct TapNamesDto {
    struct Named {
        std::vector<SubjectRefDto> subjects;
        friend bool operator==(const Named&, const Named&) = default;
    };
    struct Undone {
        friend bool operator==(const Undone&, const Undone&) = default;
    };
    struct Unsettled {
        friend bool operator==(const Unsettled&, const Unsettled&) = default;
    };
    struct Group {
        GroupReadingDto group;
        friend bool operator==(const Group&, const Group&) = default;
    };
    std::variant<Named, Undone, Unsettled, Group> value;
    friend bool operator==(const TapNamesDto&, const TapNamesDto&) = default;
};

// Whom a tap names: voided "undone", contested "unsettled", people "named",
// a group "group" with its reading.
TapNamesDto names(const event::TapSubject& subject, const RowKeys& row_key, const GroupNames* group_names);

// Whom a tap names, made once per tap and shared by every row that shows the
// tap (in its ruler or among its nearby taps); compared by what it names.
// An empty one reads as naming nobody.
struct SharedTapNames {
    std::shared_ptr<const TapNamesDto> names;

    const TapNamesDto& operator*() const;
    friend bool operator==(const SharedTapNames& a, const SharedTapNames& b) { return a.names == b.names || *a == *b; }
};

struct FallsEdgeDto {
    struct Tap {
        std::int64_t at_ms = 0;
        SharedTapNames names;
        friend bool operator==(const Tap&, const Tap&) = default;
    };
    struct Session {
        std::optional<std::int64_t> at_ms;
        friend bool operator==(const Session&, const Session&) = default;
    };
    std::variant<Session, Tap> value;
    friend bool operator==(const FallsEdgeDto&, const FallsEdgeDto&) = default;
};

struct FallsTapDto {
    std::int64_t at_ms = 0;
    SharedTapNames names;
    friend bool operator==(const FallsTapDto&, const FallsTapDto&) = default;
};

struct FallsDto {
    FallsEdgeDto before;
    FallsTapDto tap;
    FallsEdgeDto after;
    std::int64_t band_ms = matching::BOUNDARY_MS;
    std::vector<std::int64_t> resumes;
    friend bool operator==(const FallsDto&, const FallsDto&) = default;
};

struct NearbyTapDto {
    std::int64_t at_ms = 0;
    SharedTapNames names;
    bool filed = false;
    bool doubtful = false;
    friend bool operator==(const NearbyTapDto&, const NearbyTapDto&) = default;
};

// ---- Tag, move and screen records ----

// Why a code names nobody this machine can name.
enum class UnknownCodeDto : std::uint8_t {
    NotRead,
    Checking,
    Stale,
    NoLongerMatches,
    NotOnThisMachine,
    NamesNobody,
    Unreadable,
    NoKey,
};
std::string_view kebab_name(UnknownCodeDto why);

// How a photo's code tag state stands against the book it is weighed with.
enum class TagStanding : std::uint8_t {
    Checking,          // a re-reading is owed or running
    Stale,             // stale, nothing reading it again
    NoLongerMatches,   // the named person no longer matches the names or codes
    NotRead,           // the header has not been read
    NamesNobody,       // read against the current codes, naming no one person
    Unreadable,        // the header cannot be walked
    NotOnThisMachine,  // no codes or names for the job here
    NoKey,             // the codes' sealing key could not be reached
    Current,           // read against what is here
};
UnknownCodeDto why_of(TagStanding standing);

struct TaggedDto {
    struct Subjects {
        std::vector<SubjectRefDto> subjects;
        friend bool operator==(const Subjects&, const Subjects&) = default;
    };
    struct Unknown {
        UnknownCodeDto why = UnknownCodeDto::NamesNobody;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    std::variant<Subjects, Unknown> value;
    friend bool operator==(const TaggedDto&, const TaggedDto&) = default;
};

struct MovedDto {
    std::vector<SubjectRefDto> from;
    std::optional<GroupReadingDto> from_group;
    std::int64_t at_ms = 0;
    bool changed_since = false;
    bool confirmed = false;
    friend bool operator==(const MovedDto&, const MovedDto&) = default;
};

using CalibrationPhotoDto = wire::CalibrationPhotoDto;
using ForeignScreenDto = wire::ForeignScreenDto;
using HeldScreenDto = wire::HeldScreenDto;

enum class JournalsStateDto : std::uint8_t { NothingHere, Read, CouldNotBeRead };

// ---- Photo rows ----

// The matcher's twelve statuses, then the desktop's own "awaiting-phone-log".
enum class FrameStatusDto : std::uint8_t {
    Assigned,
    Boundary,
    Tagged,
    Undecided,
    TagDisagrees,
    UnknownTag,
    BeforeFirstTap,
    Uncalibrated,
    VoidedSubject,
    UnresolvedSubject,
    MissingTaps,
    CalibrationFrame,
    AwaitingPhoneLog,
};
std::string_view kebab_name(FrameStatusDto status);
FrameStatusDto status_dto(matching::FrameStatus status);

struct PhotoDto {
    std::vector<std::string> source_paths;
    std::string id;
    std::string tile;
    std::string thumbnail;
    std::string large;
    std::string body;
    std::string model;
    std::int64_t shot_at_ms = 0;
    std::optional<std::int64_t> corrected_at_ms;
    std::optional<std::int64_t> offset_ms;
    std::uint8_t orientation = 1;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<FrameStatusDto> status;
    std::vector<SubjectRefDto> subjects;
    std::vector<SubjectRefDto> matched;
    std::optional<GroupReadingDto> group;
    std::optional<GroupReadingDto> matched_group;
    std::optional<TaggedDto> tagged;
    std::vector<SubjectRefDto> tapped;
    std::optional<MovedDto> moved;
    std::optional<std::int64_t> tap_at_ms;
    std::optional<std::int64_t> gap_before_ms;
    std::optional<std::int64_t> gap_after_ms;
    std::optional<std::string> device;
    std::optional<std::string> phone;
    std::optional<CalibrationPhotoDto> calibration;
    std::optional<ForeignScreenDto> foreign_screen;
    std::optional<FallsDto> falls;
    std::vector<NearbyTapDto> nearby;
    friend bool operator==(const PhotoDto&, const PhotoDto&) = default;
};

using BodyCountDto = wire::BodyCountDto;

struct PhotosView {
    std::vector<PhotoDto> photos;
    JournalsStateDto journals = JournalsStateDto::NothingHere;
    std::vector<BodyCountDto> uncalibrated;
    std::vector<HeldScreenDto> held_screens;
    std::optional<std::int64_t> names_pulled_at_ms;
    std::uint32_t checking = 0;
    // The group each photo's log files it under; for the move task, never written.
    std::map<std::string, GroupTarget, std::less<>> matched_targets;
};

// ---- Inputs ----

// The reading the scan made of a photo file.
struct ViewReading {
    BodyKey body;
    std::string model;
    std::int64_t shot_at_ms = 0;
    std::uint8_t orientation = 1;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

// One row of the logical view, with what the scan's records give of it: its
// three image addresses and how its code tag stands against the book.
struct ViewPhoto {
    std::string id;
    std::string tile;
    std::string thumbnail;
    std::string large;
    std::optional<ViewReading> reading;  // none: the row draws nothing
    TagStanding standing = TagStanding::Current;
};

// Where a standing decision line sends a photo.
struct ToNobody {
    friend bool operator==(const ToNobody&, const ToNobody&) = default;
};
struct StandingLine {
    std::variant<ToNobody, SubjectRef, GroupTarget> to;
    std::vector<SubjectRef> from;
    std::optional<GroupTarget> from_group;
    std::int64_t at_ms = 0;
    bool confirmed = false;
};
using Standing = std::map<std::string, StandingLine, std::less<>>;

// Everything the view reads, borrowed.
struct ViewInputs {
    JobId job;
    std::vector<ViewPhoto> photos;  // the logical view's rows, ascending id (bytes)
    const Phones* phones = nullptr;
    const calibration::Calibrated* calibrated = nullptr;
    const matching::Matching* matching = nullptr;  // none where the job cannot be matched
    Standing standing;                             // each photo's standing decision line
    PhoneNames phone_name;
    RowKeys row_key;
    std::optional<OpenList> open_list;
};

PhotosView photos_view(const ViewInputs& inputs);

}  // namespace zev::assign
