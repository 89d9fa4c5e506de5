#pragma once

// The calibration sheet's six commands: the photos a body shot near a pass,
// trying a picked photo with the slow clock-screen read, a time read off a
// screen by eye, a screen photo that will not read, dismissing the screens of
// a phone whose journal is not here, and choosing a pass's screen photos.
// Each appends whole lines to `calibration.jsonl` or `screens.jsonl` and holds
// nothing itself; the next photo sheet works the calibration out afresh.
//
// The bodies take the signed-in login and the job's phones from their caller
// and run their file work where they are called (the command layer runs them
// on the blocking pool). Refusals are answers, never errors.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/clock/phones.hpp"
#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/scan/lookups.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/scan/steps.hpp"
#include "net/clock.hpp"

namespace zev::calibration {

// ---- Answers ----

struct Tried {
    struct Decoded {
        std::int64_t epoch_ms = 0;
        std::string session;
        std::optional<std::int64_t> offset_ms;  // none where the session names no phone of the job
        friend bool operator==(const Decoded&, const Decoded&) = default;
    };
    struct StillUndecoded {
        friend bool operator==(const StillUndecoded&, const StillUndecoded&) = default;
    };
    std::variant<Decoded, StillUndecoded, scan::InputRefusal> value;
    friend bool operator==(const Tried&, const Tried&) = default;
};

struct ReadByEye {
    struct Kept {
        std::int64_t offset_ms = 0;
        friend bool operator==(const Kept&, const Kept&) = default;
    };
    std::variant<Kept, scan::InputRefusal> value;
    friend bool operator==(const ReadByEye&, const ReadByEye&) = default;
};

struct Designated {
    struct Kept {
        friend bool operator==(const Kept&, const Kept&) = default;
    };
    std::variant<Kept, scan::InputRefusal> value;
    friend bool operator==(const Designated&, const Designated&) = default;
};

struct ScreenDismissed {
    struct Kept {
        friend bool operator==(const Kept&, const Kept&) = default;
    };
    struct HoldsNothing {
        friend bool operator==(const HoldsNothing&, const HoldsNothing&) = default;
    };
    std::variant<Kept, HoldsNothing, scan::InputRefusal> value;
    friend bool operator==(const ScreenDismissed&, const ScreenDismissed&) = default;
};

struct ChosenPhoto {
    struct Decoded {
        std::int64_t epoch_ms = 0;
        std::string session;
        friend bool operator==(const Decoded&, const Decoded&) = default;
    };
    struct Designated {
        friend bool operator==(const Designated&, const Designated&) = default;
    };
    struct Excluded {
        friend bool operator==(const Excluded&, const Excluded&) = default;
    };
    std::variant<Decoded, Designated, Excluded, scan::InputRefusal> value;
    friend bool operator==(const ChosenPhoto&, const ChosenPhoto&) = default;
};

// One chosen photo and what it came to, as the page reads it.
using ChosenPhotoDto = wire::ChosenPhotoDto;
wire::ChosenPhoto to_wire(const ChosenPhoto& chosen);

struct SetCalibrationPhotos {
    struct Set {
        std::vector<ChosenPhotoDto> outcomes;  // newly chosen first, then the excluded
        friend bool operator==(const Set&, const Set&) = default;
    };
    std::variant<Set, scan::InputRefusal> value;
    friend bool operator==(const SetCalibrationPhotos&, const SetCalibrationPhotos&) = default;
};

// The answers as the page reads them.
wire::Tried to_wire(const Tried& tried);
wire::ReadByEye to_wire(const ReadByEye& read);
wire::Designated to_wire(const Designated& designated);
wire::ScreenDismissed to_wire(const ScreenDismissed& dismissed);
wire::SetCalibrationPhotos to_wire(const SetCalibrationPhotos& set);

// Each {"outcome": word} with "detail" where the arm has content.
json::Out write_json(const Tried& tried);
json::Out write_json(const ReadByEye& read);
json::Out write_json(const Designated& designated);
json::Out write_json(const ScreenDismissed& dismissed);
json::Out write_json(const SetCalibrationPhotos& set);
// The candidates' answer: an array of photo references.

// ---- The operations on the scan directory ----

// What every operation is handed: the job's phones, the readers and the
// instant of the operation.
struct Operating {
    const clock::Phones* phones = nullptr;
    const scan::Readers* readers = nullptr;
    std::int64_t at_ms = 0;
};

// The photos `body` shot near the pass, or on its whole day; an index that
// will not read is an empty search.
std::vector<scan::PhotoRefDto> candidates_near(const scan_dir::ScanDir& dir, JobId job, std::string_view body,
                                               std::int64_t at_ms, bool whole_day);
Tried try_as_calibration(const scan_dir::ScanDir& dir, const Operating& op, std::string_view photo);
struct ByEye {
    std::string photo;
    std::string device;
    std::string hh_mm_ss;
};
ReadByEye read_by_eye(const scan_dir::ScanDir& dir, const Operating& op, const ByEye& request);
Designated designate(const scan_dir::ScanDir& dir, const Operating& op, std::string_view photo);
ScreenDismissed dismiss_screen(const scan_dir::ScanDir& dir, const Operating& op, std::string_view session);
struct Pass {
    std::string body;
    std::string device;
    std::int64_t at_ms = 0;
};
SetCalibrationPhotos set_calibration_photos(const scan_dir::ScanDir& dir, const Operating& op, const Pass& pass,
                                            const std::vector<std::string>& photos);

// ---- The commands ----

// What a calibration command gathers before its operation.
struct CalibrationCall {
    std::optional<std::string> login;  // the signed-in login; none when nobody is
    JobId job;
    // The job's phones as their journals tell; read only by the commands that
    // need them, after the login is known.
    std::function<clock::Phones()> phones;
    const net::Clock* clock = nullptr;  // the instant of the operation; required
};

std::vector<scan::PhotoRefDto> calibration_candidates(scan::Scans& scans, const CalibrationCall& call,
                                                      std::string_view body, std::string_view device,
                                                      std::int64_t at_ms, bool whole_day);
Tried try_photo_as_calibration(scan::Scans& scans, const CalibrationCall& call, std::string_view photo);
ReadByEye read_calibration_by_eye(scan::Scans& scans, const CalibrationCall& call, const ByEye& request);
Designated designate_calibration_photo(scan::Scans& scans, const CalibrationCall& call, std::string_view photo);
ScreenDismissed dismiss_screen(scan::Scans& scans, const CalibrationCall& call, std::string_view session);
SetCalibrationPhotos set_calibration_photos(scan::Scans& scans, const CalibrationCall& call, const Pass& pass,
                                            const std::vector<std::string>& photos);

}  // namespace zev::calibration
