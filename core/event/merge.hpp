#pragma once

// Merging device logs: every device's events of a job brought into one list in
// the total LogEvent order, exact copies collapsed, with the integrity report
// of that list. The result does not depend on how many copies of an event are
// handed in, nor on their order.

#include <span>
#include <vector>

#include "core/event/integrity.hpp"
#include "core/event/log_event.hpp"

namespace zev::event {

struct MergedLog {
    std::vector<LogEvent> events;  // strictly increasing in the LogEvent order
    IntegrityReport report;        // inspect(events)
    friend bool operator==(const MergedLog&, const MergedLog&) = default;
};

// The input is the concatenation of the lists to merge, in any order and with
// any repetitions; it is not changed.
MergedLog merge(std::span<const LogEvent> events);

}  // namespace zev::event
