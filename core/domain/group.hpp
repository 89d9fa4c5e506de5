#pragma once

// A person's value in one roster dimension.

#include <compare>
#include <span>
#include <string>
#include <string_view>

namespace zev {

struct Group {
    std::string field;  // the dimension field, e.g. "Group"
    std::string value;
    friend auto operator<=>(const Group&, const Group&) = default;
};

// The value of the first group whose field equals `field` byte for byte, or
// nullptr: a person's value on a dimension.
const std::string* value_on(std::span<const Group> groups, std::string_view field);

}  // namespace zev
