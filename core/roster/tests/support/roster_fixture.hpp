#pragma once

// Small builders for roster tests: people, walk-ups and row lists written in
// one line each.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/annex/walk_up.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/roster.hpp"

namespace zev::roster::testing {

Subject person(std::int64_t id, std::string given, std::string family, std::initializer_list<Group> groups = {});

annex::WalkUp walk_up(std::string key, std::string given, std::string family, std::initializer_list<Group> groups = {},
                      std::optional<std::int64_t> created = std::nullopt,
                      std::optional<ProvisionalRef> provisional = std::nullopt);

// Dimensions whose values are given directly (ascending by bytes is the caller's care).
GroupDimension dimension(std::string field, std::vector<std::string> values);

}  // namespace zev::roster::testing
