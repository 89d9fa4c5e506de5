#include "core/clock/candidates.hpp"

#include <algorithm>
#include <set>

#include "core/clock/saturating.hpp"

namespace zev::calibration {
namespace {

bool shutter_order(const Photo* a, const Photo* b) {
    return a->shot->shot_at_ms != b->shot->shot_at_ms ? a->shot->shot_at_ms < b->shot->shot_at_ms : a->id < b->id;
}

bool nearest_first(const Near& a, const Near& b) {
    return a.distance_ms != b.distance_ms ? a.distance_ms < b.distance_ms : a.photo->id < b.photo->id;
}

const std::vector<const Photo*> no_photos;

// The run of `sorted` whose shots lie in [from, to].
std::pair<std::vector<const Photo*>::const_iterator, std::vector<const Photo*>::const_iterator> between(
    const std::vector<const Photo*>& sorted, std::int64_t from, std::int64_t to) {
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), from,
                                        [](const Photo* p, std::int64_t t) { return p->shot->shot_at_ms < t; });
    const auto last = std::upper_bound(first, sorted.end(), to,
                                       [](std::int64_t t, const Photo* p) { return t < p->shot->shot_at_ms; });
    return {first, last};
}

}  // namespace

std::int64_t day_of(std::int64_t instant_ms) { return sat::floor_div(instant_ms, day_ms); }

PhotoRef photo_ref(const Photo& photo) {
    return PhotoRef{photo.id, photo.shot->body, photo.shot->model, photo.shot->shot_at_ms};
}

Shots Shots::of(const Photos& photos) {
    Shots out;
    for (const auto& [id, photo] : photos) {
        if (!photo.shot) continue;
        out.models_.try_emplace(photo.shot->body, photo.shot->model);
        auto found = out.by_body_.find(photo.shot->body);
        if (found == out.by_body_.end()) found = out.by_body_.emplace(photo.shot->body, std::vector<const Photo*>{}).first;
        found->second.push_back(&photo);
    }
    for (auto& [body, list] : out.by_body_) std::sort(list.begin(), list.end(), shutter_order);
    return out;
}

const std::vector<const Photo*>& Shots::of_body(std::string_view body) const {
    const auto found = by_body_.find(body);
    return found == by_body_.end() ? no_photos : found->second;
}

std::span<const Photo* const> Shots::on_day(std::string_view body, std::int64_t day) const {
    const std::int64_t start = sat::mul(day, day_ms);
    const auto& list = of_body(body);
    const auto [first, last] = between(list, start, sat::add(start, day_ms - 1));
    return std::span<const Photo* const>(list.data() + (first - list.begin()), static_cast<std::size_t>(last - first));
}

std::vector<Near> Shots::window(std::string_view body, std::int64_t instant) const {
    const auto [first, last] = between(of_body(body), sat::sub(instant, near_ms), sat::add(instant, near_ms));
    std::vector<Near> out;
    out.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) out.push_back(Near{sat::distance((*it)->shot->shot_at_ms, instant), *it});
    std::sort(out.begin(), out.end(), nearest_first);
    return out;
}

std::vector<std::string> candidates(const Photos& photos, const Phones& phones) {
    const Shots shots = Shots::of(photos);
    std::set<std::int64_t> pass_days;
    for (const Pass& pass : phones.passes) pass_days.insert(day_of(pass.local_ms()));

    std::set<std::string_view> chosen;
    for (const auto& [body, model] : shots.bodies()) {
        const auto& list = shots.of_body(body);
        std::size_t taken = 0;
        std::int64_t day = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::int64_t this_day = day_of(list[i]->shot->shot_at_ms);
            if (i == 0 || this_day != day) {
                day = this_day;
                taken = 0;
            }
            if (pass_days.contains(day) || taken == per_day_without_pass) continue;
            chosen.insert(list[i]->id);
            ++taken;
        }
    }
    for (const Pass& pass : phones.passes) {
        const std::int64_t t = pass.local_ms();
        for (const auto& [body, model] : shots.bodies()) {
            for (const std::int64_t at : {t, sat::sub(t, hour_shift_ms), sat::add(t, hour_shift_ms)}) {
                const auto near = shots.window(body, at);
                const std::size_t n = std::min(near.size(), per_search);
                for (std::size_t i = 0; i < n; ++i) chosen.insert(near[i].photo->id);
            }
        }
    }
    return {chosen.begin(), chosen.end()};
}

std::vector<PhotoRef> nearby(const Photos& photos, const Search& search) {
    std::vector<const Photo*> found;
    const std::int64_t day = day_of(search.at_ms);
    for (const auto& [id, photo] : photos) {
        if (!photo.shot || photo.shot->body != search.body) continue;
        const std::int64_t shot = photo.shot->shot_at_ms;
        const bool in = search.whole_day ? day_of(shot) == day : sat::distance(shot, search.at_ms) <= near_ms;
        if (in) found.push_back(&photo);
    }
    std::sort(found.begin(), found.end(), shutter_order);
    std::vector<PhotoRef> out;
    out.reserve(found.size());
    for (const Photo* p : found) out.push_back(photo_ref(*p));
    return out;
}

}  // namespace zev::calibration
