#pragma once

// The JSON library's own parse, which `parse` falls back on to name a fault
// in text its one-pass reader does not take: its answers are the ones
// `parse` must give, value for value and fault for fault, so readers of both
// compare them.

#include "core/json/strict.hpp"

namespace zev::json {

namespace detail {
Result<Value> parse_by_library(std::string_view text);
}  // namespace detail

// Two values alike: the same kind and content, members in the same order.
bool operator==(const Value& a, const Value& b);
bool operator==(const Member& a, const Member& b);

}  // namespace zev::json
