/*
 * Builds the rows of a people list and answers the same questions about a row whichever kind of
 * person it holds. everyone() merges the two sources into one vector; the accessors then visit the
 * variant, or test for a subject first and otherwise take the row to be a walk-up.
 */
#include "core/roster/listing.hpp"

#include <set>
#include <unordered_set>

namespace zev::roster {

std::vector<Listed> Listed::everyone(std::vector<Subject> subjects, std::vector<annex::WalkUp> walk_ups) {
    std::unordered_set<SubjectId> rostered;
    rostered.reserve(subjects.size());
    // Ids are gathered before the subjects are moved into rows below.
    for (const Subject& subject : subjects) rostered.insert(subject.id);
    std::vector<Listed> rows;
    rows.reserve(subjects.size() + walk_ups.size());
    for (Subject& subject : subjects) rows.emplace_back(std::move(subject));
    std::set<std::string, std::less<>> seen_keys;
    for (annex::WalkUp& walk_up : walk_ups) {
        bool first_with_key = seen_keys.insert(walk_up.key).second;
        auto issued = walk_up.created_subject();
        bool on_roster = issued && rostered.contains(*issued);
        if (first_with_key && !on_roster) rows.emplace_back(std::move(walk_up));
    }
    return rows;
}

const std::string& Listed::given_name() const {
    // The explicit reference return type matters: without it the lambda would return a copy and
    // the caller a dangling reference.
    return std::visit([](const auto& p) -> const std::string& { return p.given_name; }, person);
}

const std::string& Listed::family_name() const {
    return std::visit([](const auto& p) -> const std::string& { return p.family_name; }, person);
}

std::span<const Group> Listed::groups() const {
    // The span views the groups stored in this row, so it must not outlive the row.
    return std::visit([](const auto& p) { return std::span<const Group>(p.groups); }, person);
}

std::optional<SubjectId> Listed::issued_id() const {
    if (const Subject* s = subject()) return s->id;
    return walk_up()->created_subject();
}

std::vector<SubjectRef> Listed::filed_under() const {
    std::vector<SubjectRef> refs;
    if (const Subject* s = subject()) {
        refs.emplace_back(s->id);
        return refs;
    }
    const annex::WalkUp& w = *walk_up();
    if (w.provisional) refs.emplace_back(*w.provisional);
    if (auto issued = w.created_subject()) refs.emplace_back(*issued);
    return refs;
}

std::string Listed::key() const {
    // The prefixes keep subject 12 apart from a walk-up whose key is "12".
    if (const Subject* s = subject()) return "subject:" + to_string(s->id);
    return "walk-up:" + walk_up()->key;
}

}  // namespace zev::roster
