#pragma once

// Reading JSON that may carry a secret (a sign-in's password on its way from
// the page to the command that takes it).

#include <string_view>

#include "core/json/strict.hpp"

namespace zev::json {

// As `parse`, with the same values and the same errors, but every string
// value is held in an allocation of its own, so moving the tree never leaves
// a copy of its bytes behind, and no buffer of the reader's own ever holds a
// well-formed string's bytes.
Result<Value> parse_holding_secrets(std::string_view text);

}  // namespace zev::json
