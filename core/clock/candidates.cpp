/*
 * Indexes photos by camera body in shutter order, chooses those worth trying for a clock screen,
 * and answers searches around an instant. The `candidates` overloads form a chain: passes become
 * local instants, photos become bare shot readings, and the last overload does the choosing on
 * positions, which the middle one maps back to ids. `Shots` is filled once by `of` and then only
 * read, with `window` and `on_day` both cutting ranges from its sorted lists through `between`.
 * Ties are settled by place in id order throughout, so equal input gives equal output.
 */
#include "core/clock/candidates.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/saturating/saturating.hpp"

namespace zev::clock {
namespace {

using Entry = Shots::Entry;

// Both entries need a shot, which `Shots::of` ensures by skipping photos without one. The ordinal
// makes the order total, so `std::sort`, which is not stable, still gives one definite result.
bool shutter_order(const Entry& a, const Entry& b) {
    const std::int64_t x = a.photo->shot->shot_at_ms, y = b.photo->shot->shot_at_ms;
    return x != y ? x < y : a.ordinal < b.ordinal;
}

bool nearest_first(const Near& a, const Near& b) {
    return a.distance_ms != b.distance_ms ? a.distance_ms < b.distance_ms : a.ordinal < b.ordinal;
}

// Lets `of_body` return a reference for an unknown body without adding an entry to the map.
const std::vector<Entry> no_photos;

// The run of `sorted` whose shots lie in [from, to].
std::span<const Entry> between(const std::vector<Entry>& sorted, std::int64_t from, std::int64_t to) {
    // Both ends are inclusive, hence a lower bound for `from` and an upper bound for `to`. The
    // list must already be in shutter order, and the span returned points into it.
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), from,
                                        [](const Entry& e, std::int64_t t) { return e.photo->shot->shot_at_ms < t; });
    const auto last = std::upper_bound(first, sorted.end(), to,
                                       [](std::int64_t t, const Entry& e) { return t < e.photo->shot->shot_at_ms; });
    // Built from an index because `first` may be the end iterator, which must not be dereferenced.
    return std::span<const Entry>(sorted.data() + (first - sorted.begin()), static_cast<std::size_t>(last - first));
}

}  // namespace

// Rounding down matters before the epoch: instant -1 belongs to day -1, where plain division would
// put it in day 0.
std::int64_t day_of(std::int64_t instant_ms) { return sat::floor_div(instant_ms, day_ms); }

PhotoRef photo_ref(const Photo& photo) {
    return PhotoRef{photo.id, photo.shot->body, photo.shot->model, photo.shot->shot_at_ms};
}

Shots Shots::of(const Photos& photos) {
    Shots out;
    std::vector<Entry>* list = nullptr;
    const std::string* list_body = nullptr;
    for (const auto& [id, photo] : photos) {
        if (!photo.shot) continue;
        const std::string& body = photo.shot->body;
        // Remembers the last body's list so that a run of photos from one camera costs one lookup.
        // The pointers survive later insertions because `std::map` nodes do not move.
        if (list_body == nullptr || *list_body != body) {
            auto found = out.by_body_.find(body);
            if (found == out.by_body_.end()) {
                found = out.by_body_.emplace(body, std::vector<Entry>{}).first;
                out.models_.emplace(body, photo.shot->model);
            }
            list = &found->second;
            list_body = &found->first;
        }
        // The ordinal is the size before the push below, so it equals the photo's index in
        // `in_id_order_`. Swapping the two pushes would put every ordinal one too high.
        list->push_back(Entry{&photo, static_cast<std::uint32_t>(out.in_id_order_.size())});
        out.in_id_order_.push_back(&photo);
    }
    for (auto& [body, entries] : out.by_body_) std::sort(entries.begin(), entries.end(), shutter_order);
    return out;
}

const std::vector<Entry>& Shots::of_body(std::string_view body) const {
    const auto found = by_body_.find(body);
    return found == by_body_.end() ? no_photos : found->second;
}

std::span<const Entry> Shots::on_day(std::string_view body, std::int64_t day) const {
    const std::int64_t start = sat::mul(day, day_ms);
    // The last millisecond is start + `day_ms` - 1, since `between` includes both ends and the
    // next midnight belongs to the next day.
    return between(of_body(body), start, sat::add(start, day_ms - 1));
}

std::vector<Near> Shots::window(std::string_view body, std::int64_t instant) const {
    const auto near = between(of_body(body), sat::sub(instant, near_ms), sat::add(instant, near_ms));
    std::vector<Near> out;
    out.reserve(near.size());
    for (const Entry& e : near)
        out.push_back(Near{sat::distance(e.photo->shot->shot_at_ms, instant), e.photo, e.ordinal});
    // The range arrives in shutter order, so it is sorted again by distance; shots 100 ms before
    // and 100 ms after the instant tie and fall back to id order.
    std::sort(out.begin(), out.end(), nearest_first);
    return out;
}

std::vector<std::string> candidates(const Photos& photos, const Phones& phones) {
    std::vector<std::int64_t> instants;
    instants.reserve(phones.passes.size());
    // Shot times are wall time carried as UTC, so they are compared with a pass's local instant
    // and not its UTC one.
    for (const Pass& pass : phones.passes) instants.push_back(pass.local_ms());
    return candidates(photos, instants);
}

std::vector<std::string> candidates(const Photos& photos, std::span<const std::int64_t> pass_instants) {
    std::vector<ShotOf> shots;
    shots.reserve(photos.size());
    std::vector<const Photo*> with_shot;
    with_shot.reserve(photos.size());
    for (const auto& [id, photo] : photos) {
        if (!photo.shot) continue;
        shots.push_back(ShotOf{photo.shot->body, photo.shot->shot_at_ms});
        // Kept in step with `shots`, so a position returned by the overload below indexes both.
        with_shot.push_back(&photo);
    }
    std::vector<std::string> out;
    for (const std::size_t at : candidates(shots, pass_instants)) out.push_back(with_shot[at]->id);
    return out;
}

std::vector<std::size_t> candidates(std::span<const ShotOf> shots, std::span<const std::int64_t> pass_instants) {
    // Every photo's place by body, each body's in shutter order (ties by
    // place, which is id order).
    std::map<std::string_view, std::vector<std::uint32_t>> by_body;
    std::vector<std::uint32_t>* list = nullptr;
    std::string_view list_body;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        if (list == nullptr || list_body != shots[i].body) {
            list = &by_body[shots[i].body];
            list_body = shots[i].body;
        }
        list->push_back(static_cast<std::uint32_t>(i));
    }
    const auto shot_of = [&](std::uint32_t at) { return shots[at].shot_at_ms; };
    const auto shutter = [&](std::uint32_t a, std::uint32_t b) {
        return shot_of(a) != shot_of(b) ? shot_of(a) < shot_of(b) : a < b;
    };
    std::set<std::int64_t> pass_days;
    // Only the pass's own day counts. A pass at 23:50 also searches past midnight, yet the next
    // day still gets its first photos unless it has a pass itself.
    for (const std::int64_t t : pass_instants) pass_days.insert(day_of(t));

    std::vector<bool> chosen(shots.size(), false);
    std::vector<Near> near;
    for (auto& [name, places] : by_body) {
        // Places start in id order, which often is shutter order already; the check then saves the
        // sort.
        if (!std::is_sorted(places.begin(), places.end(), shutter)) std::sort(places.begin(), places.end(), shutter);
        const std::span<const std::uint32_t> body(places);
        // Each day without a pass: the body's first photos that day.
        std::size_t taken = 0;
        std::int64_t day = 0;
        bool pass_day = false;
        for (std::size_t i = 0; i < body.size(); ++i) {
            const std::int64_t this_day = day_of(shot_of(body[i]));
            // The `i == 0` test is needed because the initial `day` of 0 is a real day number, and
            // a first photo on that day would otherwise skip the `pass_days` lookup.
            if (i == 0 || this_day != day) {
                day = this_day;
                pass_day = pass_days.contains(day);
                taken = 0;
            }
            if (pass_day || taken == per_day_without_pass) continue;
            // Marking by place lets the day rule and the pass searches overlap without listing a
            // photo twice.
            chosen[body[i]] = true;
            ++taken;
        }
        // Each pass, and an hour either side: the body's nearest photos.
        for (const std::int64_t t : pass_instants) {
            // For a pass at 10:00 this searches 08:45 to 09:15, 09:45 to 10:15 and 10:45 to 11:15.
            // A shot at 09:30 is in none of them. The `per_search` limit applies to each window
            // separately, so one pass can mark up to 120 photos of a body.
            for (const std::int64_t at : {t, sat::sub(t, hour_shift_ms), sat::add(t, hour_shift_ms)}) {
                const std::int64_t from = sat::sub(at, near_ms), to = sat::add(at, near_ms);
                const auto begin = std::lower_bound(body.begin(), body.end(), from,
                                                    [&](std::uint32_t e, std::int64_t v) { return shot_of(e) < v; });
                const auto end = std::upper_bound(begin, body.end(), to,
                                                  [&](std::int64_t v, std::uint32_t e) { return v < shot_of(e); });
                near.clear();
                // The photo pointer stays null because `nearest_first` reads only the distance and
                // the ordinal, which here holds the place in `shots`.
                for (auto e = begin; e != end; ++e) near.push_back(Near{sat::distance(shot_of(*e), at), nullptr, *e});
                const std::size_t n = std::min(near.size(), per_search);
                // Only the n nearest are needed, so the rest of the window is left unsorted.
                std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(n), near.end(),
                                  nearest_first);
                for (std::size_t i = 0; i < n; ++i) chosen[near[i].ordinal] = true;
            }
        }
    }
    std::vector<std::size_t> out;
    // Scanning the flags by place gives ascending positions, and so ascending ids in the caller.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i]) out.push_back(i);
    return out;
}

// Walks every photo, without a `Shots` index and without the `per_search` limit, so all matches
// are returned.
std::vector<PhotoRef> nearby(const Photos& photos, const Search& search) {
    std::vector<const Photo*> found;
    const std::int64_t day = day_of(search.at_ms);
    for (const auto& [id, photo] : photos) {
        if (!photo.shot || photo.shot->body != search.body) continue;
        const std::int64_t shot = photo.shot->shot_at_ms;
        // The whole day widens the search, never narrows it: a pass just after
        // midnight keeps the photos shot just before it.
        const bool near = sat::distance(shot, search.at_ms) <= near_ms;
        if (near || (search.whole_day && day_of(shot) == day)) found.push_back(&photo);
    }
    std::sort(found.begin(), found.end(), [](const Photo* a, const Photo* b) {
        return a->shot->shot_at_ms != b->shot->shot_at_ms ? a->shot->shot_at_ms < b->shot->shot_at_ms : a->id < b->id;
    });
    std::vector<PhotoRef> out;
    out.reserve(found.size());
    for (const Photo* p : found) out.push_back(photo_ref(*p));
    return out;
}

}  // namespace zev::clock
