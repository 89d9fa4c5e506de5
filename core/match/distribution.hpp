#pragma once

// A summary of a list of values: how many, the least, the median, the 95th
// percentile and the greatest, each one of the values (nearest rank).

#include <cstdint>
#include <optional>
#include <vector>

namespace zev::matching {

struct Distribution {
    std::uint64_t count = 0;
    std::int64_t min = 0;
    std::int64_t median = 0;  // value ceil(n/2) - 1 of the ascending values, from 0
    std::int64_t p95 = 0;     // value ceil(95n/100) - 1
    std::int64_t max = 0;

    // Nothing for no values.
    static std::optional<Distribution> from_values(std::vector<std::int64_t> values);
    friend bool operator==(const Distribution&, const Distribution&) = default;
};

}  // namespace zev::matching
