#pragma once

// What camera-clock calibration reads of a job's photo rows and of the
// operator's record lines, held apart from their file formats: a photo's
// shot reading and clock-screen code state, a calibration input line and a
// kept screen line. The scan directory's readers turn their records into
// these.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/domain/ids.hpp"

namespace zev::clock {

inline constexpr std::int64_t day_ms = 86'400'000;
inline constexpr std::int64_t half_day_ms = 43'200'000;

// A photo's metadata reading: who shot it and when (camera wall time carried as UTC).
struct Shot {
    std::string body;
    std::string model;
    std::int64_t shot_at_ms = 0;
    friend bool operator==(const Shot&, const Shot&) = default;
};

// How far the scan got with a photo's clock-screen code.
enum class CodeSeen : std::uint8_t {
    untried,  // not a candidate, or still pending
    decoded,  // a code was read: `epoch_ms` and `session` hold it
    none,     // tried, and no code was found
};

struct Photo {
    std::string id;
    std::optional<Shot> shot;  // none when the metadata did not read
    CodeSeen code = CodeSeen::untried;
    std::int64_t epoch_ms = 0;  // decoded only
    std::string session;        // decoded only
    friend bool operator==(const Photo&, const Photo&) = default;
};

// The job's photos by id, ascending by bytes; hidden photos included.
using Photos = std::map<std::string, Photo, std::less<>>;

// One operator input of the calibration record, in file order.
struct Input {
    // A time read by eye off the phone screen a photo shows.
    struct Typed {
        std::string photo;
        DeviceId device;
        std::string hh_mm_ss;
        friend bool operator==(const Typed&, const Typed&) = default;
    };
    // A photo put through the heavier decode, and the code it gave (instant, session).
    struct Picked {
        std::string photo;
        std::optional<std::pair<std::int64_t, std::string>> decoded;
        friend bool operator==(const Picked&, const Picked&) = default;
    };
    // A photo named as a screen photo that gives no reading.
    struct Designated {
        std::string photo;
        friend bool operator==(const Designated&, const Designated&) = default;
    };
    // A photo dismissed as a screen photo.
    struct Excluded {
        std::string photo;
        friend bool operator==(const Excluded&, const Excluded&) = default;
    };
    std::variant<Typed, Picked, Designated, Excluded> value;
    friend bool operator==(const Input&, const Input&) = default;
};

// One kept screen line, in file order: a screen seen by a body (which
// outlives its photograph), or a phone's screens dismissed.
struct KeptScreen {
    struct Seen {
        std::string session;
        std::string body;
        std::optional<std::int64_t> shot_at_ms;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    struct Dismissed {
        std::string session;
        friend bool operator==(const Dismissed&, const Dismissed&) = default;
    };
    std::variant<Seen, Dismissed> value;
    friend bool operator==(const KeptScreen&, const KeptScreen&) = default;
};

}  // namespace zev::clock
