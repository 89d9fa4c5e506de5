#pragma once

// The one name for a run of bytes read in place: a view over bytes someone
// else owns (a mapped file, a buffer, part of either).

#include <cstdint>
#include <span>

namespace zev {

using Bytes = std::span<const std::uint8_t>;

}  // namespace zev
