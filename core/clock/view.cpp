/*
 * Turns a calibrated job into rows by day, pass and body. prepare first files readings and
 * designated photos under the index of their pass and notes the days on which each body was read.
 * view then walks the days that have passes: a body's readings decide its outcome through
 * from_readings, otherwise from_near judges the photos around the pass. Bodies left unread that
 * day are also listed under phones that passed only on other days. Shots supplies the bodies and
 * the photos by day and by window.
 */
#include "core/clock/view.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/saturating/saturating.hpp"

namespace zev::clock {
namespace {

// Inclusive: a photo exactly ten seconds from the reading still qualifies.
constexpr std::int64_t second_look_ms = 10'000;
constexpr std::size_t nearest_shown = 6;

using PassBody = std::pair<std::size_t, std::string>;

// Caps at the largest 32-bit value, where a plain cast would wrap a huge count to a small one.
std::uint32_t saturating_count(std::size_t n) {
    return n > 0xFFFF'FFFFu ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(n);
}

// Holds references and raw pointers into the photos, phones and calibration given to prepare, so
// it must not outlive them, and they must not change while it is in use.
struct Prepared {
    const Photos& photos;
    const Phones& phones;
    const Calibrated& calibrated;
    Shots shots;
    std::map<PassBody, std::vector<const clock::ClockReading*>> readings_under;
    std::set<std::pair<std::int64_t, std::string>> read_days;  // (day, body) with a reading
    std::map<PassBody, std::vector<const Photo*>> designated_under;
};

Prepared prepare(const Photos& photos, const Phones& phones, const Calibrated& calibrated) {
    Prepared p{photos, phones, calibrated, Shots::of(photos), {}, {}, {}};
    for (const clock::ClockReading& r : calibrated.built.input.readings) {
        if (const auto pass = phones.pass_index_of(r)) {
            p.readings_under[{*pass, r.body.text}].push_back(&r);
            // A reading with a pass counts for the pass's local day; one without, such as a screen
            // of a phone that made no pass, counts for the day of the shot. Either way the body is
            // not unread on that day.
            p.read_days.emplace(day_of(phones.passes[*pass].local_ms()), r.body.text);
        } else {
            p.read_days.emplace(day_of(r.shot_ms), r.body.text);
        }
    }
    for (const std::string& id : calibrated.built.input.screen_photos) {
        const auto row = photos.find(id);
        // An id without a known photo or without shot data is skipped, since there is no time by
        // which to find the nearest pass.
        if (row == photos.end() || !row->second.shot) continue;
        if (const auto pass = phones.pass_index_nearest_shot(row->second.shot->shot_at_ms))
            p.designated_under[{*pass, row->second.shot->body}].push_back(&row->second);
    }
    for (auto& [key, list] : p.designated_under) {
        std::sort(list.begin(), list.end(), [](const Photo* a, const Photo* b) {
            return a->shot->shot_at_ms != b->shot->shot_at_ms ? a->shot->shot_at_ms < b->shot->shot_at_ms
                                                              : a->id < b->id;
        });
    }
    return p;
}

// Finds the photo nearest to the reading that was tried without yielding a code and is not itself
// a calibration photo. Equal gaps go to the smaller id, so the choice does not depend on the order
// of near. Every photo in near must have shot data, because it is dereferenced unchecked.
std::optional<PhotoRef> second_undecoded(const Prepared& p, const std::vector<Near>& near,
                                         const clock::ClockReading& reading) {
    const Photo* best = nullptr;
    std::int64_t best_gap = 0;
    for (const Near& n : near) {
        if (n.photo->code != CodeSeen::none || p.calibrated.is_calibration_photo(n.photo->id)) continue;
        const std::int64_t gap = sat::distance(n.photo->shot->shot_at_ms, reading.shot_ms);
        if (gap > second_look_ms) continue;
        if (best == nullptr || gap < best_gap || (gap == best_gap && n.photo->id < best->id)) {
            best = n.photo;
            best_gap = gap;
        }
    }
    if (best == nullptr) return std::nullopt;
    return photo_ref(*best);
}

// The outcome of the body's readings under a pass.
BodyOutcome from_readings(const Prepared& p, const Pass& pass, std::string_view body,
                          std::vector<const clock::ClockReading*> readings) {
    // The photo id breaks ties between equal shot times, so the refs come out the same whatever
    // order the readings arrived in.
    std::sort(readings.begin(), readings.end(), [](const clock::ClockReading* a, const clock::ClockReading* b) {
        return a->shot_ms != b->shot_ms ? a->shot_ms < b->shot_ms : a->photo < b->photo;
    });
    std::vector<PhotoRef> refs;
    clock::CalibrationInput alone;
    bool typed = false;
    for (const clock::ClockReading* r : readings) {
        if (const auto row = p.photos.find(r->photo); row != p.photos.end() && row->second.shot)
            refs.push_back(photo_ref(row->second));
        // Only this body's readings under this one pass go into the calibration, so bodies.front()
        // below is this body and readings from other passes cannot shift its offset.
        alone.readings.push_back(*r);
        typed = typed || p.calibrated.built.typed.contains(r->photo);
    }
    const auto calibration = clock::calibrate(alone);
    // Each level is checked before it is dereferenced. A failed calibration, no body, no segment
    // or a segment without an offset all end as Contradicted.
    if (calibration && !calibration->bodies.empty() && !calibration->bodies.front().segments.empty() &&
        calibration->bodies.front().segments.front().offset_ms) {
        const clock::OffsetSegment& segment = calibration->bodies.front().segments.front();
        BodyOutcome::Found found{std::move(refs), *segment.offset_ms, segment.window_ms.value_or(0), typed,
                                 std::nullopt};
        // The screens show UTC, so the offset found is UTC minus camera time. Adding the zone
        // makes it phone local time: -7199100 ms at UTC+2 becomes -7199100 + 7200000 = 900.
        // Without a known zone it stays as computed.
        if (pass.zone_minutes) found.offset_ms = sat::add(found.offset_ms, sat::minutes_ms(*pass.zone_minutes));
        // With two or more agreeing readings the search is skipped and second_undecoded stays
        // empty.
        if (readings.size() == 1)
            found.second_undecoded = second_undecoded(p, p.shots.window(body, pass.local_ms()), *readings.front());
        return BodyOutcome{std::move(found)};
    }
    return BodyOutcome{BodyOutcome::Contradicted{std::move(refs)}};
}

// The outcome of the photos near a pass.
BodyOutcome from_near(const Prepared& p, std::int64_t t, std::string_view body) {
    const std::vector<Near> near = p.shots.window(body, t);
    if (near.empty()) return BodyOutcome{BodyOutcome::NothingShotNearby{}};
    // Must run before the NoneDecoded count: one foreign code in the window decides the outcome,
    // and the first in window order is the one reported.
    for (const Near& n : near) {
        if (const auto foreign = p.calibrated.built.foreign.find(n.photo->id);
            foreign != p.calibrated.built.foreign.end())
            return BodyOutcome{BodyOutcome::ForeignCode{photo_ref(*n.photo), foreign->second}};
    }
    BodyOutcome::NoneDecoded none;
    none.looked_at = saturating_count(static_cast<std::size_t>(
        std::count_if(near.begin(), near.end(), [](const Near& n) { return n.photo->code == CodeSeen::none; })));
    // Saturating arithmetic keeps the bounds in range for a pass time close to the limits of the
    // integer.
    none.from_ms = sat::sub(t, near_ms);
    none.to_ms = sat::add(t, near_ms);
    for (std::size_t i = 0; i < near.size() && i < nearest_shown; ++i)
        none.nearest.push_back(photo_ref(*near[i].photo));
    return BodyOutcome{std::move(none)};
}

}  // namespace

CalibrationView view(const Photos& photos, const Phones& phones, const Calibrated& calibrated,
                     const PhoneNames& phone_of) {
    CalibrationView out;
    if (!calibrated.calibration) out.refused = calibrated.calibration.error();
    const Prepared p = prepare(photos, phones, calibrated);
    const auto& bodies = p.shots.bodies();
    // An empty PhoneNames is allowed and leaves phones unnamed; calling an empty std::function
    // would throw.
    auto name_of = [&phone_of](const DeviceId& device) {
        return phone_of ? phone_of(device) : std::optional<std::string>{};
    };

    // The ordered map makes the days come out ascending. Photos on a day without a pass appear in
    // no row.
    std::map<std::int64_t, std::vector<std::size_t>> passes_by_day;
    std::set<DeviceId> passing_phones;
    for (std::size_t i = 0; i < phones.passes.size(); ++i) {
        passes_by_day[day_of(phones.passes[i].local_ms())].push_back(i);
        passing_phones.insert(phones.passes[i].mark.device_id);
    }

    std::uint64_t attention = 0;
    for (const auto& [day, day_passes] : passes_by_day) {
        struct DayBody {
            std::string_view body;
            std::int64_t earliest = 0;
            std::uint32_t count = 0;
        };
        std::vector<DayBody> unread;
        for (const auto& [body, model] : bodies) {
            const auto shot = p.shots.on_day(body, day);
            // One reading on the day is enough to keep the body out of unread, and so out of the
            // near-photo rows and the rows for phones without a pass.
            if (shot.empty() || p.read_days.contains({day, body})) continue;
            unread.push_back(DayBody{body, shot.front().photo->shot->shot_at_ms, saturating_count(shot.size())});
        }
        // Counted here, once per body and day, and not where the rows are made, because an unread
        // body may get a row under several passes.
        attention += unread.size();
        std::set<PassBody> near_passes;
        for (const DayBody& b : unread)
            for (const std::size_t pass : day_passes)
                if (!p.shots.window(b.body, phones.passes[pass].local_ms()).empty())
                    near_passes.emplace(pass, std::string(b.body));

        DayRow row{day_text(sat::mul(day, day_ms)), {}};
        std::set<DeviceId> passing_today;
        for (const std::size_t index : day_passes) {
            const Pass& pass = phones.passes[index];
            passing_today.insert(pass.mark.device_id);
            const std::int64_t t = pass.local_ms();
            PassRow pass_row{pass.mark.device_id, name_of(pass.mark.device_id), t, pass.zone_minutes.has_value(), {}};
            for (const auto& [body, model] : bodies) {
                const PassBody key{index, body};
                const auto designated = p.designated_under.find(key);
                std::optional<BodyOutcome> outcome;
                // Readings win over near photos. A designated photo alone still earns a row, even
                // with nothing in the window; a body with none of these gets no row under this
                // pass.
                if (const auto readings = p.readings_under.find(key); readings != p.readings_under.end()) {
                    outcome = from_readings(p, pass, body, readings->second);
                } else if (designated != p.designated_under.end() || near_passes.contains(key)) {
                    outcome = from_near(p, t, body);
                }
                if (!outcome) continue;
                // This cannot count a body twice for one day: readings under a pass mark the
                // pass's day as read, so the body is not among the unread.
                if (std::holds_alternative<BodyOutcome::Contradicted>(outcome->value)) ++attention;
                if (const auto* found = std::get_if<BodyOutcome::Found>(&outcome->value);
                    found != nullptr && found->second_undecoded)
                    ++attention;
                BodyRow body_row{body, model, std::move(*outcome), {}};
                if (designated != p.designated_under.end())
                    for (const Photo* photo : designated->second) body_row.designated.push_back(photo_ref(*photo));
                pass_row.bodies.push_back(std::move(body_row));
            }
            if (!pass_row.bodies.empty()) row.passes.push_back(std::move(pass_row));
        }
        if (!unread.empty()) {
            // A phone without a pass today has no instant of its own, so its row takes the
            // earliest shot of the unread bodies, which places it in the time order below.
            std::int64_t earliest = unread.front().earliest;
            for (const DayBody& b : unread) earliest = std::min(earliest, b.earliest);
            for (const DeviceId& phone : passing_phones) {
                if (passing_today.contains(phone)) continue;
                PassRow pass_row{phone, name_of(phone), earliest, phones.zones.contains(phone), {}};
                for (const DayBody& b : unread) {
                    // The lookup cannot miss, because b.body was taken from a key of this same
                    // map.
                    const auto model = bodies.find(b.body);
                    pass_row.bodies.push_back(BodyRow{
                        std::string(b.body), model->second, BodyOutcome{BodyOutcome::NoPassOnThisPhone{b.count}}, {}});
                }
                row.passes.push_back(std::move(pass_row));
            }
        }
        if (row.passes.empty()) continue;
        // Sorted only now, so rows of phones without a pass mix with real passes by time. Equal
        // instants are ordered by device, and two passes of one device at the same instant keep
        // their order.
        std::stable_sort(row.passes.begin(), row.passes.end(), [](const PassRow& a, const PassRow& b) {
            return a.at_ms != b.at_ms ? a.at_ms < b.at_ms : a.device < b.device;
        });
        out.days.push_back(std::move(row));
    }
    out.attention = saturating_count(attention);
    return out;
}

}  // namespace zev::clock
