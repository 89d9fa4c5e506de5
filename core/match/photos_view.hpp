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

namespace zev::matching {

// ---- Subject references and group readings ----

// Who a photo is filed under, with the subjects list's key for their row: an
// issued id's key is always present ("subject:<id>" where the list has no
// row); a walk-up's is none where no row carries it.
using SubjectRefDto = wire::SubjectRefDto;
// A group photo's group, read against the names held now.
using GroupReadingDto = wire::GroupReadingDto;

// The page's form of a section's scope.
wire::SectionScopeDto to_wire(const roster::SectionScope& scope);
wire::Unresolved to_wire(roster::Unresolved why);

// The names held now for the open job: the roster's rows and dimensions, the
// (field, provider's dimension name) pairs the page draws and the provider's
// name for the scope field. Borrows what `roster` borrows.
struct GroupNames {
    roster::GroupRoster roster;
    std::vector<std::pair<std::string, std::string>> drawn_fields;
    std::optional<std::string> scope_field;

    // "resolved", or "unresolved" with field-not-offered where the names draw
    // no dimension of the identity's field.
    GroupReadingDto drawn(const roster::GroupIdentity& identity) const;
};

// The subjects list open on this machine: when its names were pulled, and
// its group names where it is this job's list.
struct OpenList {
    std::int64_t pulled_at_ms = 0;
    const GroupNames* names = nullptr;
};

// "\0group\0<field>\0<value>\0" then "job", "unassigned" or "within\0<scope>".
std::string group_key(const roster::GroupIdentity& identity);

// "not-read" without names; else the roster's reading of the target.
GroupReadingDto group_reading(const GroupNames* names, const GroupTarget& target);

// The subjects list's row key of a reference, where it has a row.
using RowKeys = std::function<std::optional<std::string>(const SubjectRef&)>;
// Whose phone a device is, where this machine can say.
using PhoneNames = std::function<std::optional<std::string>(const DeviceId&)>;

SubjectRefDto subject_ref(const SubjectRef& ref, const RowKeys& row_key);

// ---- Ruler and nearby taps ----

using TapNamesDto = wire::TapNamesDto;

// Whom a tap names: voided "undone", contested "unsettled", people "named",
// a group "group" with its reading.
TapNamesDto names(const event::TapSubject& subject, const RowKeys& row_key, const GroupNames* group_names);

using FallsEdgeDto = wire::FallsEdgeDto;
using FallsTapDto = wire::FallsTapDto;
using FallsDto = wire::FallsDto;
using NearbyTapDto = wire::NearbyTapDto;

// ---- Tag, move and screen records ----

// Why a code names nobody this machine can name.
using UnknownCodeDto = wire::UnknownCodeDto;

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

using TaggedDto = wire::TaggedDto;
using MovedDto = wire::MovedDto;

using CalibrationPhotoDto = wire::CalibrationPhotoDto;
using ForeignScreenDto = wire::ForeignScreenDto;
using HeldScreenDto = wire::HeldScreenDto;

using JournalsStateDto = wire::JournalsStateDto;

// ---- Photo rows ----

// The matcher's twelve statuses, then the desktop's own "awaiting-phone-log".
using FrameStatusDto = wire::FrameStatusDto;
FrameStatusDto status_dto(matching::FrameStatus status);

using PhotoDto = wire::PhotoDto;

using BodyCountDto = wire::BodyCountDto;

// What the page is sent, and beside it what only the desktop reads.
struct PhotosView : wire::PhotosView {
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
    const clock::Phones* phones = nullptr;
    const clock::Calibrated* calibrated = nullptr;
    const matching::Matching* matching = nullptr;  // none where the job cannot be matched
    Standing standing;                             // each photo's standing decision line
    PhoneNames phone_name;
    RowKeys row_key;
    std::optional<OpenList> open_list;
};

PhotosView photos_view(const ViewInputs& inputs);

// The same view, but each photo is handed to `each` as soon as it is drawn,
// in the view's order, and not kept: the view returned lists no photos.
// What `each` throws leaves the view unfinished and goes on to the caller.
using EachPhoto = std::function<void(PhotoDto&)>;
PhotosView photos_view(const ViewInputs& inputs, const EachPhoto& each);

}  // namespace zev::matching
