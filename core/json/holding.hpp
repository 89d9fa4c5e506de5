#pragma once

// Reading JSON that may carry a secret (a sign-in's password on its way from
// the page to the command that takes it).

#include <string_view>

#include "core/json/strict.hpp"

namespace zev::json {

// As `parse`, but every string value is held in an allocation of its own,
// so moving the tree never leaves a copy of its bytes behind, and the
// reader's own buffer for each is wiped behind it.
Result<Value> parse_holding_secrets(std::string_view text);

}  // namespace zev::json
