/*
 * Turns decoded clock screens and the operator's inputs into the readings that `clock::calibrate`
 * consumes, and answers questions about the result. `calibrate_job` drives the path:
 * `calibration_input` seeds readings from the scan and replays the inputs over them in order, then
 * the built input is calibrated and kept beside its outcome. Typed times go through
 * `typed_clock_reading` both in that replay and in `typed_reading`, so the two agree on placement
 * and refusals. Later lookups rely on the photo order that the maps and sets in
 * `calibration_input` produce.
 */
#include "core/clock/calibration_input.hpp"

#include <algorithm>

#include "core/saturating/saturating.hpp"
#include "core/support/try.hpp"

namespace zev::clock {
namespace {

// The pointer leads into `photos` and is valid while that entry lives. Null covers both an absent
// photo and one without a shot reading.
const Shot* shot_of(const Photos& photos, std::string_view photo) {
    const auto row = photos.find(photo);
    if (row == photos.end() || !row->second.shot) return nullptr;
    return &*row->second.shot;
}

// Requires `photo.shot` to be set; `decoded_offset` and the callers of `take_screen` test it
// first.
clock::ClockReading screen_reading(const Photo& photo, const DeviceId& device, std::int64_t epoch_ms) {
    return clock::ClockReading{photo.id, BodyKey{photo.shot->body}, device, photo.shot->shot_at_ms, epoch_ms, 1000};
}

// The middle of a reading's interval: d + (d + w - d) / 2.
std::int64_t middle_offset(const clock::ClockReading& r) {
    // Shown 10,000 at shot 4,000 with resolution 1000 gives d = 6,000 and a middle of 6,500.
    // Taking the width back out of the saturated d + w, instead of halving w directly, keeps the
    // middle within the representable part of the interval when d lies near the top of the range.
    const std::int64_t d = sat::sub(r.shown_ms, r.shot_ms);
    const std::int64_t w = std::max<std::int64_t>(r.resolution_ms, 1);
    return sat::add(d, sat::sub(sat::add(d, w), d) / 2);
}

bool two_digits(std::string_view part) {
    return part.size() == 2 && part[0] >= '0' && part[0] <= '9' && part[1] >= '0' && part[1] <= '9';
}

}  // namespace

std::string_view word(TypedRefusal refusal) {
    switch (refusal) {
        case TypedRefusal::no_such_photo:
            return "no-such-photo";
        case TypedRefusal::could_not_be_read:
            return "could-not-be-read";
        case TypedRefusal::not_a_phone_on_this_job:
            return "not-a-phone-on-this-job";
        case TypedRefusal::not_a_time:
            return "not-a-time";
        case TypedRefusal::zone_unknown:
            return "zone-unknown";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "not-a-time";
}

// Reads the built input and not `calibration`, so it answers even when calibration ended in a
// `ClockError`.
bool Calibrated::is_calibration_photo(std::string_view photo) const {
    // The readings are one per photo, in ascending id.
    const auto& readings = built.input.readings;
    const auto reading =
        std::lower_bound(readings.begin(), readings.end(), photo,
                         [](const clock::ClockReading& r, std::string_view id) { return r.photo < id; });
    if (reading != readings.end() && reading->photo == photo) return true;
    if (built.foreign.find(photo) != built.foreign.end()) return true;
    // Sorted as the search needs, because `calibration_input` fills this list from a `std::set`.
    return std::binary_search(built.input.screen_photos.begin(), built.input.screen_photos.end(), photo);
}

std::optional<std::int64_t> time_of_day_ms(std::string_view text) {
    // Checking the length first makes the fixed indexes and substrings below valid for any input.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const std::string_view hh = text.substr(0, 2), mm = text.substr(3, 2), ss = text.substr(6, 2);
    if (!two_digits(hh) || !two_digits(mm) || !two_digits(ss)) return std::nullopt;
    const auto number = [](std::string_view p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
    const int h = number(hh), m = number(mm), s = number(ss);
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    // "09:05:07" gives (32,400 + 300 + 7) * 1,000 = 32,707,000.
    return (static_cast<std::int64_t>(h) * 3'600 + static_cast<std::int64_t>(m) * 60 + s) * 1'000;
}

std::expected<TypedClockReading, TypedRefusal> typed_clock_reading(const Photos& photos, const Phones& phones,
                                                                   std::string_view photo, const DeviceId& device,
                                                                   std::string_view typed) {
    const auto row = photos.find(photo);
    if (row == photos.end()) return std::unexpected(TypedRefusal::no_such_photo);
    if (!row->second.shot) return std::unexpected(TypedRefusal::could_not_be_read);
    if (!phones.devices.contains(device)) return std::unexpected(TypedRefusal::not_a_phone_on_this_job);
    const auto of_day = time_of_day_ms(typed);
    if (!of_day) return std::unexpected(TypedRefusal::not_a_time);

    const std::int64_t shot = row->second.shot->shot_at_ms;
    // Puts the typed time on the shot's own calendar day, then moves it by a day if that lands
    // more than half a day away. A shot at 23:59:50 with 00:00:10 typed first lands almost a day
    // early; adding a day puts it 20 seconds after the shot. A gap of exactly half a day stays
    // where it is.
    std::int64_t c = sat::add(sat::mul(sat::floor_div(shot, day_ms), day_ms), *of_day);
    if (sat::sub(c, shot) > half_day_ms) {
        c = sat::sub(c, day_ms);
    } else if (sat::sub(shot, c) > half_day_ms) {
        c = sat::add(c, day_ms);
    }

    std::optional<std::int32_t> zone;
    // The pass is looked up with the local instant `c`, as UTC is not known until a zone is. A
    // pass may itself lack a zone, and then the phone's entry in `zones` is tried below.
    if (const auto pass = phones.pass_nearest_on_device(device, c)) zone = phones.passes[*pass].zone_minutes;
    if (!zone) {
        if (const auto known = phones.zones.find(device); known != phones.zones.end()) zone = known->second;
    }
    if (!zone) return std::unexpected(TypedRefusal::zone_unknown);

    const std::int64_t phone_instant = sat::sub(c, sat::minutes_ms(*zone));
    // Folds the offset into half a day either side of zero. The remainder keeps its sign and is
    // shorter than a day, so one correction is enough: -13 hours becomes +11 hours.
    std::int64_t r = sat::sub(phone_instant, shot) % day_ms;
    if (r < -half_day_ms) {
        r += day_ms;
    } else if (r > half_day_ms) {
        r -= day_ms;
    }
    clock::ClockReading reading{
        std::string(photo), BodyKey{row->second.shot->body}, device, shot, sat::add(shot, r), 1000};
    return TypedClockReading{std::move(reading), *zone};
}

std::expected<std::int64_t, TypedRefusal> typed_reading(const Photos& photos, const Phones& phones,
                                                        const Input::Typed& input) {
    auto typed = ZEV_TRY(typed_clock_reading(photos, phones, input.photo, input.device, input.hh_mm_ss));
    // Adding the zone undoes the move to UTC. With shot and typed time both 12:00:00 and a zone of
    // +120, the reading's middle is -7,199,500 and the result is 500, half the one-second
    // resolution.
    return sat::add(middle_offset(typed.reading), sat::minutes_ms(typed.zone_minutes));
}

std::optional<std::int64_t> decoded_offset(const Photos& photos, const Phones& phones, std::string_view photo,
                                           std::int64_t epoch_ms, std::string_view session) {
    const auto row = photos.find(photo);
    if (row == photos.end() || !row->second.shot) return std::nullopt;
    const auto phone = phones.sessions.find(std::string(session));
    if (phone == phones.sessions.end()) return std::nullopt;
    const clock::ClockReading reading = screen_reading(row->second, phone->second, epoch_ms);
    std::int64_t zone_ms = 0;
    if (const auto pass = phones.pass_index_of(reading)) {
        // A pass whose zone is unknown leaves the zone at 0; the phone's entry in `zones` is
        // consulted only when the reading has no pass. `typed_clock_reading` differs here, falling
        // back to that entry in both cases.
        if (const auto zone = phones.passes[*pass].zone_minutes) zone_ms = sat::minutes_ms(*zone);
    } else if (const auto known = phones.zones.find(phone->second); known != phones.zones.end()) {
        zone_ms = sat::minutes_ms(known->second);
    }
    return sat::add(middle_offset(reading), zone_ms);
}

Built calibration_input(const Photos& photos, std::span<const Input> inputs, const Phones& phones) {
    std::map<std::string, clock::ClockReading> readings;
    std::set<std::string> designated;
    Built out;

    // Clears every trace of a photo so that it ends up in one state only. It has to run before the
    // new state is stored, or it would erase that too.
    auto forget = [&](const std::string& photo) {
        readings.erase(photo);
        designated.erase(photo);
        out.foreign.erase(photo);
        out.typed.erase(photo);
    };
    // The foreign branch leaves `readings` alone, which works because the scan loop visits each
    // photo once and a pick calls `forget` first.
    auto take_screen = [&](const Photo& photo, std::int64_t epoch_ms, const std::string& session) {
        if (const auto phone = phones.sessions.find(session); phone != phones.sessions.end()) {
            readings.insert_or_assign(photo.id, screen_reading(photo, phone->second, epoch_ms));
            out.foreign.erase(photo.id);
        } else {
            out.foreign[photo.id] = session;
        }
    };

    // Runs before the inputs so that anything the operator said about a photo replaces what the
    // scan decoded.
    for (const auto& [id, photo] : photos)
        if (photo.shot && photo.code == CodeSeen::decoded) take_screen(photo, photo.epoch_ms, photo.session);

    for (const Input& input : inputs) {
        if (const auto* typed = std::get_if<Input::Typed>(&input.value)) {
            auto reading = typed_clock_reading(photos, phones, typed->photo, typed->device, typed->hh_mm_ss);
            // Skipping before `forget` means a refused time leaves the photo's earlier state
            // standing.
            if (!reading) continue;
            forget(typed->photo);
            out.typed.insert(typed->photo);
            readings.insert_or_assign(typed->photo, std::move(reading->reading));
        } else if (const auto* picked = std::get_if<Input::Picked>(&input.value)) {
            const auto row = photos.find(picked->photo);
            if (row == photos.end()) continue;
            if (picked->decoded) {
                if (!row->second.shot) continue;
                forget(picked->photo);
                take_screen(row->second, picked->decoded->first, picked->decoded->second);
            } else {
                // A pick without a decoded screen keeps the photo as a screen without a reading,
                // even if the scan had decoded one.
                forget(picked->photo);
                designated.insert(picked->photo);
            }
        } else if (const auto* named = std::get_if<Input::Designated>(&input.value)) {
            if (!photos.contains(named->photo)) continue;
            forget(named->photo);
            designated.insert(named->photo);
        } else {
            // No existence check is needed, as erasing an absent photo changes nothing. A later
            // input can still bring the photo back.
            forget(std::get<Input::Excluded>(input.value).photo);
        }
    }

    out.input.readings.reserve(readings.size());
    // Walking the map yields the readings in ascending photo order, which the binary search in
    // `is_calibration_photo` depends on.
    for (auto& [id, reading] : readings) out.input.readings.push_back(std::move(reading));
    out.input.marks.reserve(phones.passes.size());
    for (const Pass& pass : phones.passes) out.input.marks.push_back(pass.mark);
    out.input.samples = phones.samples;
    out.input.screen_photos.assign(designated.begin(), designated.end());
    return out;
}

Calibrated calibrate_job(const Photos& photos, std::span<const Input> inputs, std::span<const KeptScreen> screens,
                         const Phones& phones) {
    Built built = calibration_input(photos, inputs, phones);
    auto calibration = clock::calibrate(built.input);
    return Calibrated{std::move(calibration), std::move(built), Unheard::of(photos, inputs, screens, phones)};
}

std::vector<std::string> screen_photos_under(const Photos& photos, const Phones& phones, const Calibrated& calibrated,
                                             const PassTarget& target) {
    // Stays empty when no pass matches. Two empty optionals compare equal, so the tests below then
    // select exactly the photos that have no pass either.
    std::optional<std::size_t> pass;
    for (std::size_t i = 0; i < phones.passes.size(); ++i) {
        if (phones.passes[i].mark.device_id == target.device && phones.passes[i].local_ms() == target.at_ms) {
            pass = i;
            break;
        }
    }
    std::set<std::string> out;
    for (const clock::ClockReading& r : calibrated.built.input.readings)
        if (r.body.text == target.body && phones.pass_index_of(r) == pass) out.insert(r.photo);
    // Designated photos carry no reading and so name no phone; they are placed by the pass nearest
    // their shot time. One without a shot reading cannot be placed and is left out.
    for (const std::string& photo : calibrated.built.input.screen_photos) {
        const Shot* shot = shot_of(photos, photo);
        if (shot == nullptr || shot->body != target.body) continue;
        if (phones.pass_index_nearest_shot(shot->shot_at_ms) == pass) out.insert(photo);
    }
    return {out.begin(), out.end()};
}

}  // namespace zev::clock
