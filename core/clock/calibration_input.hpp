#pragma once

// The input of camera-clock calibration, built from what the scan decoded
// and what the operator said, replayed in file order so the last input
// about a photo wins; and the small questions the calibration commands and
// views ask of it: what a time typed by eye or a decoded screen gives, which
// screen photos stand under a pass, whether a photo is a screen photo.
// Pure; every instant sum saturates.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock/calibrate.hpp"
#include "core/clock/phones.hpp"
#include "core/clock/photos.hpp"
#include "core/clock/unheard.hpp"

namespace zev::clock {

struct Built {
    clock::CalibrationInput input;
    std::map<std::string, std::string, std::less<>> foreign;  // photo to the session of no phone of this job
    std::set<std::string> typed;                              // photos whose reading was typed by eye
    friend bool operator==(const Built&, const Built&) = default;
};

// A job's whole calibration.
struct Calibrated {
    std::expected<clock::Calibration, clock::ClockError> calibration;
    Built built;
    Unheard unheard;

    // A reading's photo, a foreign screen or a designated screen photo.
    // Screens of unheard phones do not count.
    bool is_calibration_photo(std::string_view photo) const;
};

// Why a time typed by eye was not taken; `word` gives its kebab-case word.
enum class TypedRefusal : std::uint8_t {
    no_such_photo,
    could_not_be_read,
    not_a_phone_on_this_job,
    not_a_time,
    zone_unknown
};
std::string_view word(TypedRefusal refusal);

// Never fails; inputs naming photos that are gone, and typed inputs that
// would now be refused, are passed over.
Built calibration_input(const Photos& photos, std::span<const Input> inputs, const Phones& phones);

// The input, its calibration and the unheard screens.
Calibrated calibrate_job(const Photos& photos, std::span<const Input> inputs, std::span<const KeptScreen> screens,
                         const Phones& phones);

// "HH:MM:SS", exactly two ASCII digits each, hours to 23, minutes and seconds
// to 59: milliseconds since midnight. Nothing is trimmed.
std::optional<std::int64_t> time_of_day_ms(std::string_view text);

struct TypedClockReading {
    clock::ClockReading reading;
    std::int32_t zone_minutes = 0;
};

// The reading a typed time gives: placed on the shot's day (the nearer day
// when more than half a day away), moved to UTC by the zone of the phone's
// pass nearest it (else the phone's first heard zone). Refuses in the order
// of `TypedRefusal`.
std::expected<TypedClockReading, TypedRefusal> typed_clock_reading(const Photos& photos, const Phones& phones,
                                                                   std::string_view photo, const DeviceId& device,
                                                                   std::string_view typed);

// The offset a typed input gives in the phone's local time: the middle of
// the reading's interval plus the zone.
std::expected<std::int64_t, TypedRefusal> typed_reading(const Photos& photos, const Phones& phones,
                                                        const Input::Typed& input);

// The offset a decoded screen gives the photo's body in the phone's local
// time, or nothing when the photo has no reading or the session names no
// phone of this job. The zone is that of the reading's pass (0 when its zone
// is unknown), or the phone's first heard zone when it made no pass.
std::optional<std::int64_t> decoded_offset(const Photos& photos, const Phones& phones, std::string_view photo,
                                           std::int64_t epoch_ms, std::string_view session);

struct PassTarget {
    std::string body;
    DeviceId device;
    std::int64_t at_ms = 0;  // the pass's local instant
};

// The photos standing now as `body`'s screen photos under the target pass,
// ascending. With no such pass: the body's readings of phones without
// passes, and its designated photos when the job has no pass at all.
std::vector<std::string> screen_photos_under(const Photos& photos, const Phones& phones, const Calibrated& calibrated,
                                             const PassTarget& target);

}  // namespace zev::clock
