/*
 * Merges device logs by sorting pointers instead of whole events, copying out each distinct event
 * once and inspecting the result.
 */
#include "core/event/merge.hpp"

#include <algorithm>

namespace zev::event {

MergedLog merge(std::span<const LogEvent> events) {
    std::vector<const LogEvent*> order;
    order.reserve(events.size());
    for (const auto& e : events) order.push_back(&e);
    std::sort(order.begin(), order.end(), [](const LogEvent* a, const LogEvent* b) { return *a < *b; });

    MergedLog log;
    log.events.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Equal events are neighbours after sorting, so a, a, b skips the first a.
        if (i + 1 < order.size() && *order[i] == *order[i + 1]) continue;
        log.events.push_back(*order[i]);
    }
    log.report = inspect(log.events);
    return log;
}

}  // namespace zev::event
