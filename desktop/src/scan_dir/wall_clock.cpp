/*
 * Gives system time in whole milliseconds, which can step backwards when the clock is set.
 */
#include "desktop/src/scan_dir/wall_clock.hpp"

#include <chrono>

namespace zev::scan {

std::int64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return static_cast<std::int64_t>(ms);
}

}  // namespace zev::scan
