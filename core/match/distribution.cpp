/*
 * Sorts its own copy of the values and picks each figure by rank.
 */
#include "core/match/distribution.hpp"

#include <algorithm>

namespace zev::matching {

std::optional<Distribution> Distribution::from_values(std::vector<std::int64_t> values) {
    if (values.empty()) return std::nullopt;
    std::ranges::sort(values);
    const std::uint64_t n = values.size();
    // ceil(95n/100) without forming 95n: n = 100h + r.
    const std::uint64_t hundreds = n / 100, rest = n % 100;
    // For n = 250 this is 190 + 48 = 238, the ceiling of 237.5. Ranks count from 1, hence the - 1
    // below.
    const std::uint64_t p95_rank = 95 * hundreds + (95 * rest + 99) / 100;
    const std::uint64_t median_rank = n / 2 + n % 2;
    return Distribution{n, values.front(), values[median_rank - 1], values[p95_rank - 1], values.back()};
}

}  // namespace zev::matching
