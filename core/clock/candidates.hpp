#pragma once

// Which photos are worth a look for a clock screen: those each body shot
// near a pass (allowing for a camera clock an hour out), and each body's
// first photos of a day on which no phone made a pass; and the searches the
// operator's pick sheet and the calibration view make around a pass. Pure.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock/phones.hpp"
#include "core/clock/photos.hpp"

namespace zev::clock {

inline constexpr std::int64_t near_ms = 900'000;  // either side, inclusive
inline constexpr std::int64_t hour_shift_ms = 3'600'000;
inline constexpr std::size_t per_search = 40;
inline constexpr std::size_t per_day_without_pass = 10;

// A photo as the page draws it, less its image addresses.
struct PhotoRef {
    std::string id;
    std::string body;
    std::string model;
    std::int64_t shot_at_ms = 0;
    friend bool operator==(const PhotoRef&, const PhotoRef&) = default;
};
PhotoRef photo_ref(const Photo& photo);  // `photo` has a shot

// A photo with a shot reading and its place in id order.
struct ShotEntry {
    const Photo* photo = nullptr;
    std::uint32_t ordinal = 0;
};

struct Near {
    std::int64_t distance_ms = 0;
    const Photo* photo = nullptr;
    std::uint32_t ordinal = 0;  // the photo's place in id order
};

// The photos with a shot reading, by body, each body's in shutter order
// (ties by id): the searches below answer from it without walking every
// photo. Points into the photos it was made from, which must outlive it.
class Shots {
public:
    using Entry = ShotEntry;
    static Shots of(const Photos& photos);

    // The body's photos within `near_ms` of `instant`, nearest first, ties by id.
    std::vector<Near> window(std::string_view body, std::int64_t instant) const;
    // The body's photos in shutter order.
    const std::vector<Entry>& of_body(std::string_view body) const;
    // The body's photos shot on a day (see `day_of`), in shutter order.
    std::span<const Entry> on_day(std::string_view body, std::int64_t day) const;
    // Every body with its model: that of its first photo in id order.
    const std::map<std::string, std::string, std::less<>>& bodies() const { return models_; }
    // Every photo with a shot reading, in id order (an entry's ordinal is its place here).
    const std::vector<const Photo*>& in_id_order() const { return in_id_order_; }

private:
    std::map<std::string, std::vector<Entry>, std::less<>> by_body_;
    std::map<std::string, std::string, std::less<>> models_;
    std::vector<const Photo*> in_id_order_;
};

// The day number of an instant: whole days from the epoch, rounded down.
std::int64_t day_of(std::int64_t instant_ms);

// The photos the scan tries the cheap screen decode on, ascending.
std::vector<std::string> candidates(const Photos& photos, const Phones& phones);
// The same for the passes' local instants, in `passes` order.
std::vector<std::string> candidates(const Photos& photos, std::span<const std::int64_t> pass_instants);

// A photo's shot reading as the candidates need it, viewing its holder's
// text.
struct ShotOf {
    std::string_view body;
    std::int64_t shot_at_ms = 0;
};
// The same choice over the shot readings of the photos that have one, given
// in ascending id order, without a `Photos` of them: the chosen ones' places
// in `shots`, ascending.
std::vector<std::size_t> candidates(std::span<const ShotOf> shots, std::span<const std::int64_t> pass_instants);

struct Search {
    std::string body;
    std::int64_t at_ms = 0;  // the pass's local instant
    bool whole_day = false;
};

// The body's photos near the instant, and with `whole_day` also every other
// photo of the instant's day, in shutter order.
std::vector<PhotoRef> nearby(const Photos& photos, const Search& search);

}  // namespace zev::clock
