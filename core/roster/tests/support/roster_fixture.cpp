/*
 * Turns plain test arguments into roster and walk-up values, moving the strings in and checking
 * nothing, so a test gets just what it wrote.
 */
#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::roster::testing {

Subject person(std::int64_t id, std::string given, std::string family, std::initializer_list<Group> groups) {
    return Subject{SubjectId{id}, std::move(given), std::move(family), std::vector<Group>(groups)};
}

annex::WalkUp walk_up(std::string key, std::string given, std::string family, std::initializer_list<Group> groups,
                      std::optional<std::int64_t> created, std::optional<ProvisionalRef> provisional) {
    annex::WalkUp w;
    w.key = std::move(key);
    w.provisional = std::move(provisional);
    w.given_name = std::move(given);
    w.family_name = std::move(family);
    w.groups = std::vector<Group>(groups);
    // Without `created` the provider state stays as WalkUp makes it by default; a `created` of 7
    // sets Created with SubjectId 7.
    if (created) w.provider.state = annex::ProviderState::Created{SubjectId{*created}};
    return w;
}

GroupDimension dimension(std::string field, std::vector<std::string> values) {
    return GroupDimension{std::move(field), std::nullopt, std::move(values)};
}

}  // namespace zev::roster::testing
