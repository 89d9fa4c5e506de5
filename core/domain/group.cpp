/*
 * Finds a value by linear scan; the returned pointer points into the caller's groups.
 */
#include "core/domain/group.hpp"

namespace zev {

const std::string* value_on(std::span<const Group> groups, std::string_view field) {
    for (const Group& group : groups)
        if (group.field == field) return &group.value;
    return nullptr;
}

}  // namespace zev
