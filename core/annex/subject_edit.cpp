/*
 * Reads recorded edits of people in two stages. read_wire_edit turns JSON into a WireEdit, and
 * every amendment it reads passes through Amendment::make, which settles its text. into_edit then
 * applies the rules on content and moves the record into a SubjectEdit. Keeping the stages apart
 * lets unreadable JSON surface as a json::Error and a readable but unacceptable edit as an
 * EditRefusal, to which the annex's open() adds the position.
 */
#include "core/annex/subject_edit.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/unicode/unicode.hpp"
#include "core/support/try.hpp"

namespace zev::annex {

namespace {

// read_target takes index 0 as a subject and the other as a walk-up, so the order matters.
constexpr std::array<std::string_view, 2> target_words{"subject", "walk_up"};

// Keeps absent and empty apart: an absent text stays absent, while one of blanks alone becomes an
// empty string. Amendment::make relies on this to treat names and group values differently.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string(unicode::trim_white_space(*text));
}

json::Result<EditTarget> read_target(const json::Value& v) {
    auto tagged = ZEV_TRY(json::Record::open(v, "WireEditTarget", {"kind"}));
    std::size_t kind = ZEV_TRY(tagged.required(
        "kind", [](const json::Value& tag) { return json::read_variant(tag, target_words, "WireEditTarget"); }));
    if (kind == 0) {
        auto record = ZEV_TRY(json::Record::open(v, "Subject", {"kind", "subject_id"}));
        return EditTarget{ZEV_TRY(record.required("subject_id", read_subject_id))};
    }
    auto record = ZEV_TRY(json::Record::open(v, "WalkUp", {"kind", "key"}));
    // An empty key is let through here; into_edit refuses it, so it is reported as an edit fault
    // and not as a JSON one.
    return EditTarget{WalkUpKey(ZEV_TRY(record.required("key", json::read_string)))};
}

struct GroupChange {
    std::string field;
    std::optional<std::string> value;
};

json::Result<GroupChange> read_group_change(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireGroupChange", {"field", "value"}));
    GroupChange change;
    change.field = ZEV_TRY(record.required("field", json::read_string));
    change.value = ZEV_TRY(read_nullable(record, "value", json::read_string));
    return change;
}

json::Result<Amendment> read_amendment(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireAmendment", {"given_name", "family_name", "groups"}));
    auto given = ZEV_TRY(read_nullable(record, "given_name", json::read_string));
    auto family = ZEV_TRY(read_nullable(record, "family_name", json::read_string));
    auto changes =
        ZEV_TRY(record.required("groups", [](const json::Value& a) { return json::read_array(a, read_group_change); }));
    // In field order; the last change of a field in file order stands.
    std::map<std::string, std::optional<std::string>> groups;
    // Assignment through the index overwrites, where emplace would keep the first value. Field "A"
    // given as "x" and then as null ends up present with no value, which is still a change.
    for (GroupChange& change : changes) groups[std::move(change.field)] = std::move(change.value);
    return Amendment::make(std::move(given), std::move(family), std::move(groups));
}

json::Result<WireEdit::Answered> read_answered(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireAnswered", {"amendment", "saved", "at_ms"}));
    WireEdit::Answered answered;
    answered.amendment = ZEV_TRY(record.required("amendment", read_amendment));
    answered.saved = ZEV_TRY(record.required("saved", json::read_u64));
    answered.at_ms = ZEV_TRY(record.required("at_ms", json::read_i64));
    return answered;
}

json::Result<PendingChange> read_pending(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WirePending", {"amendment", "saved", "made_at_ms", "state"}));
    PendingChange pending;
    pending.amendment = ZEV_TRY(record.required("amendment", read_amendment));
    pending.saved = ZEV_TRY(record.required("saved", json::read_u64));
    pending.made_at_ms = ZEV_TRY(record.required("made_at_ms", json::read_i64));
    pending.state = ZEV_TRY(record.required("state", read_edit_state));
    return pending;
}

}  // namespace

// Field names are taken as they come, so "A" and " A" remain two fields; only the values are
// trimmed.
Amendment Amendment::make(std::optional<std::string> given_name, std::optional<std::string> family_name,
                          std::map<std::string, std::optional<std::string>> groups) {
    Amendment amendment;
    amendment.given_name = trimmed(given_name);
    amendment.family_name = trimmed(family_name);
    for (auto& [field, value] : groups) {
        auto kept = trimmed(value);
        // A blank group value turns into an absent one, so "  " and null both clear the field.
        // Names are not treated this way: a given name of "  " stays present as an empty string
        // and counts as a change.
        if (kept && kept->empty()) kept.reset();
        amendment.groups.emplace(field, std::move(kept));
    }
    return amendment;
}

json::Result<WireEdit> read_wire_edit(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireEdit", {"target", "answered", "pending"}));
    WireEdit edit;
    edit.target = ZEV_TRY(record.required("target", read_target));
    edit.answered =
        ZEV_TRY(record.required("answered", [](const json::Value& a) { return json::read_array(a, read_answered); }));
    edit.pending = ZEV_TRY(read_nullable(record, "pending", read_pending));
    return edit;
}

std::expected<SubjectEdit, EditRefusal> into_edit(WireEdit wire) {
    // For a subject target get_if gives null and the check is passed over. An edit with both an
    // empty key and no change is refused for the key, as this test comes first.
    if (const auto* key = std::get_if<WalkUpKey>(&wire.target.person); key && key->empty())
        return std::unexpected(EditRefusal::without_walk_up_key);
    if (wire.answered.empty() && !wire.pending) return std::unexpected(EditRefusal::without_change);
    SubjectEdit edit;
    edit.target = std::move(wire.target);
    for (WireEdit::Answered& answered : wire.answered) {
        // One empty answered change refuses the whole edit, even when the others hold something. A
        // group being cleared is not empty, since its field is still in the map.
        if (answered.amendment.changes_nothing()) return std::unexpected(EditRefusal::without_change);
        edit.answered.push_back(AnsweredChange{std::move(answered.amendment), answered.saved, answered.at_ms});
    }
    // The pending change moves over as read; the test for changing nothing covers the answered
    // ones.
    edit.pending = std::move(wire.pending);
    return edit;
}

}  // namespace zev::annex
