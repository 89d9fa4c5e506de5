#pragma once

// For loopback services that read request bodies as strictly as the real
// ones: `parse` keeps a key given twice (the record readers refuse it only
// among the fields they know), a service refuses it anywhere.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json/strict.hpp"

namespace zev::json {

// The first key some object of `value` (at any depth) gives twice, or nothing.
inline std::optional<std::string> repeated_key(const Value& value) {
    std::set<std::string_view> keys;
    for (const Member& m : value.members()) {
        if (!keys.insert(m.key).second) return m.key;
        if (auto inner = repeated_key(m.value)) return inner;
    }
    for (const Value& item : value.items())
        if (auto inner = repeated_key(item)) return inner;
    return std::nullopt;
}

}  // namespace zev::json
