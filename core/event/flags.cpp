/*
 * Log events are folded into an ordered map with one slot per subject and flag, and the winners
 * are copied out as marks. standing_flags then takes those marks, drops the cleared ones and
 * regroups the rest. The order of both results comes from the maps' keys.
 */
#include "core/event/flags.hpp"
#include "core/saturating/saturating.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

namespace zev::event {

std::int64_t effective_instant(std::int64_t wall_ms, std::optional<std::int64_t> after_ms) {
    if (!after_ms) return wall_ms;
    // With after_ms 250, a wall clock of 100 gives 251 and one of 300 gives 300. The saturating
    // step avoids signed overflow at the maximum.
    const std::int64_t after = sat::next(*after_ms);
    return std::max(wall_ms, after);
}

std::vector<FlagMark> flags(const MergedLog& log, const SessionKey& key) {
    struct Holder {
        const LogEvent* event;
        const LogEventKind::SubjectFlag* flag;
        std::int64_t effective;
    };
    // The key is a tuple of references into the holder and its event, so compare it at once and do
    // not keep it.
    auto ordering_key = [](const Holder& h) {
        return std::tie(h.effective, h.event->device_id, h.event->seq, h.flag->state, h.flag->after_ms);
    };
    std::map<std::pair<SubjectRef, FlagKind>, Holder> slots;
    for (const auto& e : log.events) {
        if (e.job_id != key.job) continue;
        const auto* flag = e.kind.get<LogEventKind::SubjectFlag>();
        if (!flag) continue;
        Holder candidate{&e, flag, effective_instant(e.wall_ms, flag->after_ms)};
        auto [slot, fresh] = slots.try_emplace({flag->subject, flag->flag}, candidate);
        // Only a strictly greater key replaces the holder; on a full tie the event met first
        // stays.
        if (!fresh && ordering_key(candidate) > ordering_key(slot->second)) slot->second = candidate;
    }
    std::vector<FlagMark> marks;
    marks.reserve(slots.size());
    for (const auto& [slot, h] : slots) {
        marks.push_back(FlagMark{slot.first, slot.second, h.flag->state, h.event->wall_ms, h.effective,
                                 h.event->device_id == key.device});
    }
    return marks;
}

std::vector<SubjectFlags> standing_flags(const std::vector<FlagMark>& marks) {
    std::map<SubjectRef, std::vector<StandingFlag>> by_subject;
    for (const auto& mark : marks) {
        // Skipping before the map access means that a subject with only cleared flags gets no
        // entry.
        if (mark.state != FlagState::raised) continue;
        by_subject[mark.subject].push_back(StandingFlag{mark.flag, mark.at_ms, mark.mine});
    }
    std::vector<SubjectFlags> out;
    out.reserve(by_subject.size());
    for (auto& [subject, standing] : by_subject) {
        std::sort(standing.begin(), standing.end(),
                  [](const StandingFlag& a, const StandingFlag& b) { return a.flag < b.flag; });
        out.push_back(SubjectFlags{subject, std::move(standing)});
    }
    return out;
}

}  // namespace zev::event
