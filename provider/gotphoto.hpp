#pragma once

// The GotPhoto photo platform.

#include "provider/provider.hpp"

namespace zev {

class GotPhoto : public Provider {
public:
    // "Institution", "Group", "Teacher".
    std::vector<std::string> dimension_fields() const override;
    // "Institution".
    DimensionField scope_field() const override;
    // "group" reading "Group", then "teacher" reading "Teacher".
    std::vector<GroupPhotoField> group_photo_fields() const override;
    Capabilities capabilities() const override;
    // Embed "CODE=" with at most 12 codes; album names from "Group" and
    // "Teacher" joined by " - ", "/" and "\" replaced by "-", names cut at 120
    // characters, at most 50 subjects per photo.
    CommitCapabilities commit_capabilities() const override;
    // A page is a JSON array of subject records: "id" (required integer),
    // "first_name" and "last_name" (string; absent or null read as empty), and
    // "institution", "group", "teacher" (string or null), each present and
    // non-empty value becoming a group under "Institution", "Group", "Teacher".
    json::Result<std::vector<Subject>> parse_subjects(std::string_view page) const override;
    std::expected<Roster, RosterError> roster(std::vector<Subject> subjects) const override;
};

}  // namespace zev
