/*
 * Sorts pointers to the decision lines by photo, keeps the last of each run, and turns what stands
 * into adjudications. The map from `standing` holds views and pointers into the caller's lines, so
 * those must outlive it.
 */
#include "desktop/src/scan/assign.hpp"

#include <algorithm>

namespace zev::scan::assign {

std::map<std::string_view, const Decision*> standing(std::span<const Decision> lines) {
    std::vector<const Decision*> ordered;
    ordered.reserve(lines.size());
    for (const auto& line : lines) ordered.push_back(&line);
    // Stable: a photo's lines keep their file order, so its last is its latest.
    std::ranges::stable_sort(ordered, [](const Decision* a, const Decision* b) { return a->photo < b->photo; });
    std::map<std::string_view, const Decision*> out;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const bool last_of_run = i + 1 == ordered.size() || ordered[i + 1]->photo != ordered[i]->photo;
        // The last line alone decides: for A to x, B to y, A put back, the sorted runs are A A and
        // B, and only B stands; A's earlier line is not revived. Photos arrive in ascending order,
        // so the end is the right hint.
        if (last_of_run && !ordered[i]->puts_back()) out.emplace_hint(out.end(), ordered[i]->photo, ordered[i]);
    }
    return out;
}

std::vector<matching::Adjudication> adjudications(std::span<const Decision> lines) {
    std::vector<matching::Adjudication> out;
    for (const auto& [photo, line] : standing(lines)) {
        matching::Adjudication a{std::nullopt, std::string(photo)};
        if (line->to) {
            if (const auto* person = std::get_if<SubjectRef>(&*line->to))
                a.destination = matching::Destination{*person};
            else {
                const auto& group = std::get<WireGroup>(*line->to);
                a.destination = matching::Destination{GroupTarget{group.anchor, group.field}};
            }
        }
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace zev::scan::assign
