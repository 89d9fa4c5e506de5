#pragma once

// A whole picture day made from a seed, for tests that run a job end to end:
// the studio's roster sealed under a test key with a walk-up in its annex,
// the phones' journals filed into the peer store by a relay pull, and the
// cameras' files (JPEGs, a few PNGs and one raw-like TIFF) stamped on each
// camera's own drifting clock, among them photos of the phones' clock
// screens. Beside the files the day says what should come of them: every
// photo's expected filing, each camera's true offset, and the ids the job
// runs under.
//
// Typical use:
//
//     const PictureDay day = plan_day({.seed = 7});
//     write_day(day, data_dir, photo_dir);   // then bind photo_dir and scan
//
// Deterministic: one seed gives one day, byte for byte. Pictures are small so
// a day of 600 photos writes in a few seconds.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annex/walk_up.hpp"
#include "core/domain/dimension_field.hpp"
#include "core/domain/ids.hpp"
#include "core/match/matcher.hpp"
#include "core/roster/roster.hpp"
#include "core/sealed/envelope.hpp"

namespace zev::testing {

// At least 24 subjects and four photos per subject.
struct DayOptions {
    std::uint32_t seed = 1;
    int subjects = 60;  // on the roster, shared between the two cameras; one walk-up comes on top
    int photos = 600;   // files in the photo folder, clock-screen photos included
    int width = 320;    // ordinary photos' size in pixels
    int height = 240;
    bool camera_like = false;  // the ordinary photos' shared picture textured and noisy, as a camera's (quality 92)
    int screen_width = 480;    // clock-screen photos: the QR code must still read
    int screen_height = 360;
};

// A phone of the day: which device, who held it, how its clocks ran.
struct DayPhone {
    DeviceId device;
    PersonId actor;
    BootId boot;
    std::string session;                // its clock screen's session digits for the job
    std::int32_t zone_minutes = 0;      // its UTC offset
    std::int64_t booted_at_ms = 0;      // wall instant its monotonic clock counts from
    std::optional<std::size_t> camera;  // index into `cameras` of the body that photographs its screen
};

// A camera body of the day. Its clock shows local wall time (carried as UTC,
// as the EXIF stamps are read) off by `fast_ms` at the day's start and by a
// further `drift_ms_per_hour` for every hour after.
struct DayCamera {
    std::string model;
    std::string serial;        // the body key the scan reads
    std::int64_t fast_ms = 0;  // positive: ahead of the phone's local time
    double drift_ms_per_hour = 0;
    std::size_t phone = 0;  // index into `phones`: the phone whose screen and taps it goes with
    std::int32_t zone_minutes = 0;
    std::int64_t start_utc_ms = 0;  // the instant `fast_ms` holds at

    // The camera's stamp for a phone instant (UTC milliseconds).
    std::int64_t camera_ms(std::int64_t phone_utc_ms) const;
    // The true offset (phone UTC instant minus camera time) at a phone instant.
    std::int64_t true_offset_ms(std::int64_t phone_utc_ms) const { return phone_utc_ms - camera_ms(phone_utc_ms); }
};

// What the plan should make of a photo.
struct Filing {
    enum class Is : std::uint8_t {
        subjects,  // delivered to `subjects`
        group,     // a group photo of `group`
        screen,    // a clock-screen photo: no subject's
        left,      // left behind with `status`
    };
    Is is = Is::subjects;
    std::vector<SubjectId> subjects;  // ascending
    std::optional<GroupTarget> group;
    matching::FrameStatus status = matching::FrameStatus::Assigned;  // left only
    friend bool operator==(const Filing&, const Filing&) = default;
};

struct DayPhoto {
    std::string file;  // name in the photo folder
    std::size_t camera = 0;
    std::int64_t phone_utc_ms = 0;  // the instant on its phone's clock at which it was shot
    std::int64_t camera_ms = 0;     // its DateTimeOriginal + SubSecTimeOriginal, as UTC
    enum class Kind : std::uint8_t { jpeg, png, tiff, screen } kind = Kind::jpeg;
    std::optional<std::string> clock_code;  // screens: the code their QR holds
    // Nearer a tap than the boundary band and a margin for calibration's
    // error: the matcher may hold it; it must never be filed wrongly.
    bool in_band = false;
    Filing expected;
};

// A tap as the day meant it (for later tests that look at subjects' photos).
struct DayTap {
    EventId id;
    std::int64_t at_ms = 0;
    std::vector<SubjectRef> named;
};

struct PictureDay {
    std::uint32_t seed = 0;
    std::string login;  // the account the job is scanned under
    JobId job;
    StudioId studio;
    DayOptions options;
    std::array<std::uint8_t, sealed::key_size> roster_key{};  // the test key the roster and annex are sealed under
    std::array<std::uint8_t, 33> device_key{};                // this machine's public key: names its journal root
    DeviceId own_device;                                      // "p256." + the key, as the relay knows this machine
    std::int64_t pulled_at_ms = 0;
    roster::Roster roster;
    std::vector<annex::WalkUp> walk_ups;
    std::map<SubjectId, std::string> access_codes;  // every issued subject's code on the platform
    std::vector<DayPhone> phones;
    std::vector<DayCamera> cameras;
    std::vector<DayTap> taps;
    std::vector<DayPhoto> photos;              // in file name order
    std::map<DeviceId, std::string> journals;  // each phone's journal bytes, as it sent them

    // Under a data directory: "Rosters/<login>/<job>.roster" and the
    // journal directory "Journals/p256.<key>/<job>".
    std::filesystem::path roster_path(const std::filesystem::path& data) const;
    std::filesystem::path journal_directory(const std::filesystem::path& data) const;
    const DayPhoto* photo(std::string_view file) const;
    sealed::SealingKey sealing_key() const { return sealed::SealingKey(roster_key); }
};

// The day for the options: nothing written.
PictureDay plan_day(const DayOptions& options);

// Writes the day: the sealed roster and annex and the peer store under
// `data`, the photos into `photos` (both created when missing); answers once
// the photos have settled (`wait_until_settled`), as photos copied in before
// a scan have.
void write_day(const PictureDay& day, const std::filesystem::path& data, const std::filesystem::path& photos);

}  // namespace zev::testing
