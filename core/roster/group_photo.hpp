#pragma once

// Group photos: the one reading of a group target (a photo field and an
// anchor subject) into the group it names, the groups a group photo may be
// filed under, and the section of a sectioned list a group's photo is drawn in.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/domain/dimension_field.hpp"
#include "core/domain/ids.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/roster.hpp"
#include "core/roster/sections.hpp"

namespace zev::roster {

// A dimension the platform photographs as a group.
struct GroupPhotoField {
    std::string field;         // the key targets and group taps name it by ("group")
    DimensionField dimension;  // the roster dimension it reads ("Group")
    friend bool operator==(const GroupPhotoField&, const GroupPhotoField&) = default;
};

// One group as a photo filed under it reads. Orders by job, scope, field, value.
struct GroupIdentity {
    JobId job;
    SectionScope scope;
    std::string field;
    std::string value;  // exactly as the row spells it
    friend auto operator<=>(const GroupIdentity&, const GroupIdentity&) = default;
};

struct GroupDestination {
    GroupIdentity identity;
    GroupTarget target;  // the identity's field, anchored at the smallest issued id holding the group
    friend bool operator==(const GroupDestination&, const GroupDestination&) = default;
};

// A section of `sections` named by its value and scope.
struct SectionAt {
    std::optional<std::string> value;
    SectionScope scope;
    friend bool operator==(const SectionAt&, const SectionAt&) = default;
};

// Why a target names no group.
enum class Unresolved : std::uint8_t {
    anchor_absent,      // no row holds the anchor's issued id
    field_not_offered,  // the target's field is none of the group-photo fields
    no_value,           // the anchor holds no non-blank value on the field's dimension
};

// A borrowed view of one job's roster; the spans must outlive it.
struct GroupRoster {
    std::span<const Listed> rows;
    std::span<const GroupDimension> dimensions;
    std::span<const GroupPhotoField> photo_fields;
    JobId job;
    std::optional<DimensionField> scope_field;

    // The group `row` holds for `photo_field`, or nothing when its value there
    // is absent or blank.
    std::optional<GroupIdentity> group_of(const Listed& row, const GroupPhotoField& photo_field) const;
    // The group `target` names: the first photo field with its key, read on
    // the first row holding its anchor.
    std::expected<GroupIdentity, Unresolved> resolve(const GroupTarget& target) const;
    // One destination per group held by a row with an issued id, in photo-field
    // order, then identity order.
    std::vector<GroupDestination> destinations() const;
    // The section a group's photo is drawn in under `sectioning`, or nothing
    // when it is drawn apart.
    std::optional<SectionAt> section_of(const Sectioning& sectioning, const GroupIdentity& identity) const;

private:
    bool scope_applies(const std::string& dimension) const;
};

}  // namespace zev::roster
