/*
 * Works out which photo group a roster row belongs to and converts between the ways of naming that
 * group. A group is identified by job, scope, field and value, and group_of is the one place that
 * derives this from a row. resolve goes from a field and an anchor person to the identity, while
 * destinations lists the identities with an anchor for each. Both rely on group_of, so a listed
 * target leads back to its group as long as issued ids are unique.
 */
#include "core/roster/group_photo.hpp"

#include <algorithm>
#include <map>

#include "core/unicode/unicode.hpp"

namespace zev::roster {

// A dimension is never scoped by itself, and the scope field counts only if it is among the
// dimensions and groupable. With Institution as scope field, Group is scoped and Institution is
// not.
bool GroupRoster::scope_applies(const std::string& dimension) const {
    if (!scope_field || scope_field->text() == dimension) return false;
    return std::any_of(dimensions.begin(), dimensions.end(),
                       [&](const GroupDimension& d) { return d.field == scope_field->text() && d.is_groupable(); });
}

std::optional<GroupIdentity> GroupRoster::group_of(const Listed& row, const GroupPhotoField& photo_field) const {
    std::span<const Group> groups = row.groups();
    const std::string* value = value_on(groups, photo_field.dimension.text());
    // A missing or blank value means the row is in no group for this field.
    if (!value || unicode::is_blank(*value)) return std::nullopt;
    SectionScope scope = SectionScope::job();
    if (scope_applies(photo_field.dimension.text())) {
        const std::string* held = value_on(groups, scope_field->text());
        // A row without a scope value goes under unassigned, which keeps its group apart from
        // those of the same value in a named scope.
        scope = held ? SectionScope::named(*held) : SectionScope::unassigned();
    }
    return GroupIdentity{job, std::move(scope), photo_field.field, *value};
}

std::expected<GroupIdentity, Unresolved> GroupRoster::resolve(const GroupTarget& target) const {
    auto photo_field = std::find_if(photo_fields.begin(), photo_fields.end(),
                                    [&](const GroupPhotoField& p) { return p.field == target.field.text(); });
    if (photo_field == photo_fields.end()) return std::unexpected(Unresolved::field_not_offered);
    // Rows without an issued id can never be the anchor.
    auto anchor = std::find_if(rows.begin(), rows.end(), [&](const Listed& row) {
        auto issued = row.issued_id();
        return issued && *issued == target.anchor;
    });
    if (anchor == rows.end()) return std::unexpected(Unresolved::anchor_absent);
    auto identity = group_of(*anchor, *photo_field);
    if (!identity) return std::unexpected(Unresolved::no_value);
    return std::move(*identity);
}

std::vector<GroupDestination> GroupRoster::destinations() const {
    // The photo field's index leads the key, so the result follows the order of photo_fields and
    // then of identity.
    std::map<std::pair<std::size_t, GroupIdentity>, SubjectId> smallest;
    for (std::size_t index = 0; index < photo_fields.size(); ++index) {
        for (const Listed& row : rows) {
            auto issued = row.issued_id();
            // A group made up only of rows without an issued id gets no destination, having no one
            // to anchor it.
            if (!issued) continue;
            auto identity = group_of(row, photo_fields[index]);
            if (!identity) continue;
            auto [entry, added] = smallest.try_emplace({index, std::move(*identity)}, *issued);
            // The smallest id wins whatever the row order: ids 12 and then 7 leave 7 as the
            // anchor.
            if (!added && *issued < entry->second) entry->second = *issued;
        }
    }
    std::vector<GroupDestination> out;
    out.reserve(smallest.size());
    for (const auto& [key, anchor] : smallest) {
        // The field comes from a photo field key, which a group target can only
        // name when it is not blank.
        auto field = DimensionField::try_from(key.second.field);
        if (!field) continue;
        out.push_back(GroupDestination{key.second, GroupTarget{anchor, std::move(*field)}});
    }
    return out;
}

// Take group 1a in School 1. Sectioned by Group within Institution it lands in section 1a of
// School 1; sectioned by Institution it lands in the job-wide section School 1. Any other
// dimension gives it no place.
std::optional<SectionAt> GroupRoster::section_of(const Sectioning& sectioning, const GroupIdentity& identity) const {
    auto photo_field = std::find_if(photo_fields.begin(), photo_fields.end(),
                                    [&](const GroupPhotoField& p) { return p.field == identity.field; });
    if (photo_field == photo_fields.end()) return std::nullopt;
    const std::string& dimension = photo_field->dimension.text();
    if (sectioning.by == dimension) {
        bool applies = scope_applies(sectioning.by);
        // The sectioning must be scoped exactly when the group is, and by the same field, or the
        // group's scope would match no section.
        bool matches = sectioning.scope ? (applies && *sectioning.scope == scope_field->text()) : !applies;
        if (!matches) return std::nullopt;
        return SectionAt{identity.value, identity.scope};
    }
    if (scope_field && sectioning.by == scope_field->text()) {
        if (const auto* named = std::get_if<SectionScope::Named>(&identity.scope.kind))
            return SectionAt{named->value, SectionScope::job()};
        // Unassigned groups go to the section without a value; a job-wide group belongs to no
        // single scope and gets none.
        if (std::holds_alternative<SectionScope::Unassigned>(identity.scope.kind))
            return SectionAt{std::nullopt, SectionScope::job()};
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zev::roster
