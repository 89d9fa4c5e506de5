#pragma once

// The wall clock as the scan and the photo write ledger stamp their rows.

#include <cstdint>

namespace zev::scan {

// The wall clock in milliseconds since the epoch, held at the i64 range.
std::int64_t wall_clock_ms();

}  // namespace zev::scan
