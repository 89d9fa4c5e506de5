#pragma once

// The photo platform behind one interface: the roster dimensions, group-photo
// fields, capabilities and rules a provider states, and the reading of its
// subject list into a roster.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/dimension_field.hpp"
#include "core/json/strict.hpp"
#include "core/roster/group_photo.hpp"
#include "core/roster/intake.hpp"
#include "core/roster/roster.hpp"

namespace zev::provider {

// The rules commit and upload follow on a provider.
struct CommitCapabilities {
    roster::Embed embed;
    roster::Upload upload;
    friend bool operator==(const CommitCapabilities&, const CommitCapabilities&) = default;
};

class Provider {
public:
    virtual ~Provider() = default;

    // The roster dimension fields, broadest first.
    virtual std::vector<std::string> dimension_fields() const = 0;
    // The dimension that keeps equal values of another dimension apart.
    virtual DimensionField scope_field() const = 0;
    // The group-photo fields in order; their positions order group destinations.
    virtual std::vector<roster::GroupPhotoField> group_photo_fields() const = 0;
    virtual roster::Capabilities capabilities() const = 0;
    virtual CommitCapabilities commit_capabilities() const = 0;
    // One subject per subject record of one page of the platform's subject
    // list, in page order; the JSON reader's error for a page that does not read.
    virtual json::Result<std::vector<roster::Subject>> parse_subjects(std::string_view page) const = 0;
    // The roster of every subject pulled for a job (in page order), taken in
    // with this provider's dimension fields and capabilities.
    virtual std::expected<roster::Roster, roster::RosterError> roster(std::vector<roster::Subject> subjects) const = 0;
};

}  // namespace zev::provider
