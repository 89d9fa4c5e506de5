#pragma once

// The calibration view: for every day on which a phone made a pass, the
// passes in time order and under each a row for every camera body with
// something to say (the offset its screens gave, readings that contradict
// each other, photos near the pass of which none read, a code from another
// job's phone, nothing shot nearby, or, under a phone without a pass that
// day, how many photos it shot); the body refused for two phones; and how
// many bodies want somebody to look. Pure; never fails.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/clock/calibration_input.hpp"
#include "core/clock/candidates.hpp"
#include "core/clock/phones.hpp"
#include "core/json/strict.hpp"

namespace zev::clock {

struct BodyOutcome {
    struct Found {
        std::vector<PhotoRef> photos;
        std::int64_t offset_ms = 0;  // phone local time minus camera time
        std::int64_t window_ms = 0;
        bool typed = false;
        std::optional<PhotoRef> second_undecoded;
        friend bool operator==(const Found&, const Found&) = default;
    };
    struct Contradicted {
        std::vector<PhotoRef> photos;
        friend bool operator==(const Contradicted&, const Contradicted&) = default;
    };
    struct NoneDecoded {
        std::uint32_t looked_at = 0;
        std::int64_t from_ms = 0;
        std::int64_t to_ms = 0;
        std::vector<PhotoRef> nearest;
        friend bool operator==(const NoneDecoded&, const NoneDecoded&) = default;
    };
    struct NothingShotNearby {
        friend bool operator==(const NothingShotNearby&, const NothingShotNearby&) = default;
    };
    struct ForeignCode {
        PhotoRef photo;
        std::string session;
        friend bool operator==(const ForeignCode&, const ForeignCode&) = default;
    };
    struct NoPassOnThisPhone {
        std::uint32_t photos = 0;
        friend bool operator==(const NoPassOnThisPhone&, const NoPassOnThisPhone&) = default;
    };
    std::variant<Found, Contradicted, NoneDecoded, NothingShotNearby, ForeignCode, NoPassOnThisPhone> value;
    friend bool operator==(const BodyOutcome&, const BodyOutcome&) = default;
};

struct BodyRow {
    std::string body;
    std::string model;
    BodyOutcome outcome;
    std::vector<PhotoRef> designated;  // shutter order
    friend bool operator==(const BodyRow&, const BodyRow&) = default;
};

struct PassRow {
    DeviceId device;
    std::optional<std::string> phone;  // whose phone, where known
    std::int64_t at_ms = 0;            // the pass's local instant
    bool zone_known = false;
    std::vector<BodyRow> bodies;
    friend bool operator==(const PassRow&, const PassRow&) = default;
};

struct DayRow {
    std::string day;  // "YYYY-MM-DD"
    std::vector<PassRow> passes;
    friend bool operator==(const DayRow&, const DayRow&) = default;
};

struct CalibrationView {
    std::vector<DayRow> days;
    std::optional<clock::ClockError> refused;
    std::uint32_t attention = 0;
    friend bool operator==(const CalibrationView&, const CalibrationView&) = default;
};

// Whose phone a device is, where known.
using PhoneNames = std::function<std::optional<std::string>(const DeviceId&)>;

CalibrationView view(const Photos& photos, const Phones& phones, const Calibrated& calibrated,
                     const PhoneNames& phone_of);

// A photo's tile and 512-pixel thumbnail addresses.
struct ImageAddresses {
    std::string tile;
    std::string thumbnail;
};
using AddressOf = std::function<ImageAddresses(const PhotoRef&)>;

}  // namespace zev::clock
