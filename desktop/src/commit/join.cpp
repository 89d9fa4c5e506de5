/*
 * Groups the active codes by subject, checks every delivered subject against them, and only then
 * builds the frames' code lists.
 */
#include "desktop/src/commit/join.hpp"

#include <map>

#include "desktop/src/commit/rules.hpp"

namespace zev::commit {

std::expected<std::vector<FrameCodes>, JoinRefusal> join(const std::vector<matching::Delivery>& deliveries,
                                                         const std::vector<provider::PasswordCode>& codes) {
    // Points into `codes`, which outlives the map; nothing is copied until the lists are built.
    std::map<SubjectId, std::vector<const AccessCode*>> held;
    for (const auto& code : codes) {
        if (code.active && code.subject) held[*code.subject].push_back(&code.code);
    }
    matching::AssignmentPlan plan;
    plan.deliveries = deliveries;
    const DeliveredTo frames = delivered_to(plan);
    JoinRefusal refusal;
    // Walks all frames before refusing, so one refusal names every subject at fault. With active
    // codes A and B for subject 7 and none for 9, `several` is {7} and `without` is {9}.
    for (const auto& [frame, subjects] : frames) {
        for (SubjectId s : subjects) {
            const auto it = held.find(s);
            if (it == held.end()) {
                refusal.without.insert(s);
            } else if (it->second.size() > 1) {
                refusal.several.insert(s);
            }
        }
    }
    if (!refusal.without.empty() || !refusal.several.empty()) return std::unexpected(std::move(refusal));
    std::vector<FrameCodes> out;
    for (const auto& [frame, subjects] : frames) {
        FrameCodes fc{frame, {}};
        // The check above proved exactly one code per subject, so `at` finds it and `front` is the
        // only choice.
        for (SubjectId s : subjects) fc.codes.push_back(*held.at(s).front());
        out.push_back(std::move(fc));
    }
    return out;
}

}  // namespace zev::commit
