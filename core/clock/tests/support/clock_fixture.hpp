/*
 * Builds calibration test data in memory, with no journal or image behind it. Photos and phones
 * meet through session text: phones_with registers "s-<device>", and screen_photo or picked must
 * be given the same text to reach that phone, while other text stands for a phone that was not
 * heard. Zones, actors, samples and studio are not filled in by phones_with, so a test that needs
 * them sets them on the result.
 */
#pragma once

// Short builders for calibration tests: marks, samples, readings, passes,
// photos and inputs, with the phones assembled directly from their passes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock/calibrate.hpp"
#include "core/clock/phones.hpp"
#include "core/clock/photos.hpp"

namespace zev::clock::testing {

inline CalibrationMark mark(std::string device, std::int64_t at_ms, std::optional<std::int32_t> zone = std::nullopt) {
    CalibrationMark m{DeviceId{std::move(device)}, at_ms, std::nullopt};
    // Tests whether a zone was given, not its value, so zone 0 yields readings too. The boot id
    // matches the default in sample.
    if (zone) m.readings = MarkReadings{*zone, 1000, BootId{"boot"}};
    return m;
}

inline ClockSample sample(std::string device, std::int64_t at_ms, std::uint64_t monotonic_ms,
                          std::string boot = "boot") {
    return ClockSample{DeviceId{std::move(device)}, at_ms, std::nullopt, monotonic_ms, BootId{std::move(boot)}};
}

inline clock::ClockReading reading(std::string photo, std::string body, std::string device, std::int64_t shot_ms,
                                   std::int64_t shown_ms, std::uint32_t resolution_ms = 1000) {
    // With the default resolution the shown time stands for a full second, so lookups and offsets
    // work from shown_ms + 500.
    return clock::ClockReading{
        std::move(photo), BodyKey{std::move(body)}, DeviceId{std::move(device)}, shot_ms, shown_ms, resolution_ms};
}

// A pass as the phones hold it, its day worked out from its zone.
inline Pass pass(std::string device, std::int64_t at_ms, std::optional<std::int32_t> zone = std::nullopt) {
    // Without a zone the day is the UTC day. With one, the instant moves first: 23:30 UTC at +60
    // falls on the next date.
    const std::int64_t local = zone ? at_ms + std::int64_t{*zone} * 60'000 : at_ms;
    return Pass{mark(std::move(device), at_ms, zone), day_text(local), zone};
}

// Phones with the given passes; each pass's device is a heard phone of the
// job whose session digits are "s-<device>".
inline Phones phones_with(std::vector<Pass> passes) {
    Phones phones;
    for (const Pass& p : passes) {
        // devices, sessions and heard are keyed, so a device with several passes is entered once.
        phones.devices.insert(p.mark.device_id);
        phones.sessions["s-" + p.mark.device_id.text] = p.mark.device_id;
        phones.heard.insert("s-" + p.mark.device_id.text);
    }
    // Moved only after the loop has read them. The order is kept, so a pass's index is its place
    // in the argument list.
    phones.passes = std::move(passes);
    return phones;
}

inline Photo shot_photo(std::string id, std::string body, std::int64_t shot_at_ms, CodeSeen code = CodeSeen::untried) {
    // body is used twice here, so it is copied and not moved.
    return Photo{std::move(id), Shot{body, "model-" + body, shot_at_ms}, code, 0, {}};
}

inline Photo screen_photo(std::string id, std::string body, std::int64_t shot_at_ms, std::int64_t epoch_ms,
                          std::string session) {
    return Photo{std::move(id), Shot{body, "model-" + body, shot_at_ms}, CodeSeen::decoded, epoch_ms,
                 std::move(session)};
}

inline Photos photos_of(std::vector<Photo> list) {
    Photos photos;
    for (auto& p : list) {
        // The id is copied out first because p itself is moved in the same call.
        std::string id = p.id;
        photos.emplace(std::move(id), std::move(p));
    }
    return photos;
}

// The time text is passed on unchecked, so a test can also build an input that will be refused.
inline Input typed(std::string photo, std::string device, std::string hh_mm_ss) {
    return Input{Input::Typed{std::move(photo), DeviceId{std::move(device)}, std::move(hh_mm_ss)}};
}
// The pair is the decoded instant and the session. nullopt means a pick without a code.
inline Input picked(std::string photo, std::optional<std::pair<std::int64_t, std::string>> decoded) {
    return Input{Input::Picked{std::move(photo), std::move(decoded)}};
}
inline Input designated(std::string photo) { return Input{Input::Designated{std::move(photo)}}; }
inline Input excluded(std::string photo) { return Input{Input::Excluded{std::move(photo)}}; }

}  // namespace zev::clock::testing
