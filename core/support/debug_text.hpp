#pragma once

#include <string>
#include <string_view>

namespace zev {

// A text quoted the way stored fault texts render it: in double quotes, with
// `"` and `\` escaped, \n \r \t \0 named, and other control bytes as \u{hex}.
std::string debug_quoted(std::string_view text);

}  // namespace zev
