#include "provider/gotphoto.hpp"

#include "core/support/try.hpp"

namespace zev {

namespace {

DimensionField field(std::string_view text) { return DimensionField::try_from(text).value(); }

json::Result<Subject> read_subject_record(const json::Value& v) {
    auto record = ZEV_TRY(
        json::Record::open(v, "SubjectRecord", {"id", "first_name", "last_name", "institution", "group", "teacher"}));
    Subject subject;
    subject.id = ZEV_TRY(record.required("id", read_subject_id));
    subject.given_name = ZEV_TRY(record.optional("first_name", json::read_string)).value_or("");
    subject.family_name = ZEV_TRY(record.optional("last_name", json::read_string)).value_or("");
    constexpr std::pair<std::string_view, std::string_view> group_keys[] = {
        {"institution", "Institution"}, {"group", "Group"}, {"teacher", "Teacher"}};
    for (const auto& [key, dimension] : group_keys) {
        auto value = ZEV_TRY(record.optional(key, json::read_string));
        if (value && !value->empty()) subject.groups.push_back(Group{std::string(dimension), std::move(*value)});
    }
    return subject;
}

}  // namespace

std::vector<std::string> GotPhoto::dimension_fields() const { return {"Institution", "Group", "Teacher"}; }

DimensionField GotPhoto::scope_field() const { return field("Institution"); }

std::vector<GroupPhotoField> GotPhoto::group_photo_fields() const {
    return {GroupPhotoField{"group", field("Group")}, GroupPhotoField{"teacher", field("Teacher")}};
}

Capabilities GotPhoto::capabilities() const {
    Capabilities c;
    c.pull_roster = true;
    c.requires_column_mapping = false;
    c.list_jobs = true;
    c.create_subject = true;
    c.creation_makes_findable = true;
    c.edit_subject = true;
    c.attest_actor = false;
    c.max_subjects_per_image = std::nullopt;
    return c;
}

CommitCapabilities GotPhoto::commit_capabilities() const {
    CommitCapabilities c;
    c.embed = Embed{"CODE=", 12};
    c.upload.album_fields = {"Group", "Teacher"};
    c.upload.separator = " - ";
    c.upload.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
    c.upload.name_limit = 120;
    c.upload.max_subjects = 50;
    return c;
}

json::Result<std::vector<Subject>> GotPhoto::parse_subjects(std::string_view page) const {
    auto value = ZEV_TRY(json::parse(page));
    return json::read_array(value, read_subject_record);
}

std::expected<Roster, RosterError> GotPhoto::roster(std::vector<Subject> subjects) const {
    return from_subjects(std::move(subjects), dimension_fields(), capabilities());
}

}  // namespace zev
