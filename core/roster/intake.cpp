/*
 * Turns a delivered subject list into a Roster in which each group value has one settled spelling.
 * from_subjects makes two passes: the first drops repeated ids and blank groups and tallies the
 * remaining spellings in a Spellings, the second rewrites the kept groups to the winners. The
 * passes cannot be merged, since the last subject may still change which spelling wins. Dimension
 * values come from the same tallies, so they match what the rows hold byte for byte.
 */
#include "core/roster/intake.hpp"

#include <fmt/format.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <set>

#include "core/unicode/unicode.hpp"

namespace zev::roster {

std::string RosterError::message() const {
    switch (kind_) {
        case Kind::unusable_dimension:
            return fmt::format("the dimension field \"{}\" is empty or named twice", field_);
        case Kind::no_subjects:
            return "the job has no subjects";
    }
    return {};
}

// Positions must arrive in ascending order: try_emplace leaves an existing tally alone, so `first`
// stays the position of the earliest holder while the count grows.
void Spellings::count(const std::string& field, const std::string& spelling, std::uint64_t position) {
    BySpelling& spellings = entries_[field][spelling_key(spelling)];
    auto [entry, added] = spellings.try_emplace(spelling, Tally{0, position});
    ++entry->second.count;
}

namespace {

// With "5A" held twice from position 4 and "5a" twice from position 1, "5A" is visited first, then
// "5a" ties on count and wins by 1 <= 4. The result is null only for an empty map.
const std::string* chosen_in(const Spellings::BySpelling& spellings) {
    const std::string* best = nullptr;
    const Tally* best_tally = nullptr;
    for (const auto& [spelling, tally] : spellings) {
        // Later spellings in byte order win a full tie: `>=` on the first.
        if (!best || tally.count > best_tally->count ||
            (tally.count == best_tally->count && tally.first <= best_tally->first)) {
            best = &spelling;
            best_tally = &tally;
        }
    }
    return best;
}

}  // namespace

std::optional<std::string> Spellings::chosen(std::string_view field, std::string_view key) const {
    auto by_field = entries_.find(field);
    if (by_field == entries_.end()) return std::nullopt;
    auto by_key = by_field->second.find(key);
    if (by_key == by_field->second.end()) return std::nullopt;
    const std::string* best = chosen_in(by_key->second);
    if (!best) return std::nullopt;
    return *best;
}

std::vector<std::string> Spellings::values(std::string_view field) const {
    std::vector<std::string> out;
    auto by_field = entries_.find(field);
    if (by_field == entries_.end()) return out;
    for (const auto& [key, spellings] : by_field->second)
        if (const std::string* best = chosen_in(spellings)) out.push_back(*best);
    return out;
}

// "  Grade   5 " becomes "Grade 5"; a value of nothing but white space becomes empty, which
// from_subjects takes as no group at all.
std::string group_spelling(std::string_view value) {
    std::string out;
    unicode::for_each_piece(value, [&](std::string_view text) {
        if (!out.empty()) out.push_back(' ');
        out.append(text);
    });
    return out;
}

std::string spelling_key(std::string_view spelling) { return unicode::lowercase_text(spelling); }

std::expected<Roster, RosterError> from_subjects(std::vector<Subject> subjects,
                                                 std::span<const std::string> dimension_fields,
                                                 const Capabilities& capabilities) {
    for (std::size_t i = 0; i < dimension_fields.size(); ++i) {
        const std::string& field = dimension_fields[i];
        // Searches only the fields before i: for Grade, Class, Grade the search at i = 2 stops at
        // index 0 instead of 2, so the repeat is refused.
        if (field.empty() || std::find(dimension_fields.begin(), dimension_fields.begin() + static_cast<long>(i),
                                       field) != dimension_fields.begin() + static_cast<long>(i))
            return std::unexpected(RosterError::unusable_dimension(field));
    }

    Roster roster;
    std::set<SubjectId> seen;
    Spellings spellings;
    for (Subject& subject : subjects) {
        // The first delivery of an id wins. A repeat is skipped before its groups are counted, so
        // it sways no spelling.
        if (!seen.insert(subject.id).second) {
            roster.issues.push_back(IngestIssue{IngestIssue::RepeatedSubjectId{std::nullopt, subject.id}});
            continue;
        }
        if (subject.given_name.empty() && subject.family_name.empty())
            roster.issues.push_back(IngestIssue{IngestIssue::SubjectWithoutName{std::nullopt, subject.id}});
        std::erase_if(subject.groups, [](const Group& group) { return group_spelling(group.value).empty(); });
        const std::uint64_t position = roster.subjects.size();
        for (const Group& group : subject.groups) spellings.count(group.field, group_spelling(group.value), position);
        roster.subjects.push_back(std::move(subject));
    }
    if (roster.subjects.empty()) return std::unexpected(RosterError::no_subjects());

    // The key is derived exactly as it was for count(), so "grade  5" finds the tallies it shares
    // with "Grade 5".
    for (Subject& subject : roster.subjects)
        for (Group& group : subject.groups)
            if (auto chosen = spellings.chosen(group.field, spelling_key(group_spelling(group.value))))
                group.value = std::move(*chosen);

    for (const std::string& field : dimension_fields) {
        GroupDimension dimension{field, std::nullopt, spellings.values(field)};
        // values() answers in lowercase-key order; the sort turns that into byte order, where "B"
        // precedes "a".
        std::sort(dimension.values.begin(), dimension.values.end());
        roster.dimensions.push_back(std::move(dimension));
    }
    for (const GroupDimension& dimension : roster.dimensions)
        if (dimension.values.empty())
            roster.issues.push_back(IngestIssue{IngestIssue::DimensionWithoutValues{dimension.field}});
    roster.capabilities = capabilities;
    return roster;
}

}  // namespace zev::roster
