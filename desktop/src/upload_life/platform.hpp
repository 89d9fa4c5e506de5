#pragma once

// What the desktop shows of uploads outside the windows: the upload progress
// of the main window (whole percent while a job uploads) and system notices
// when a job's upload ends or stops, when the queue stops and when uploads
// pause until sign-in. Notices go out only while the application is in the
// background.
//
// The uploads view reaches this module as `ViewSeen`: the parts of the view
// the notices and the progress read, filled from the view the `uploads`
// command answers.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/src/upload_record/stop.hpp"

namespace zev::upload::life {

inline constexpr std::string_view platform_name = "GotPhoto";

// What a stop offers the photographer, as the upload record keeps it.
using RemedySeen = ledger::Remedy;

// Where a row's upload stands.
struct StandingSeen {
    struct Waiting {};
    struct Uploading {
        std::uint32_t filled = 0;  // millionths of the job's bar
    };
    struct Interrupted {};
    struct Discarded {};
    struct Unreadable {};
    struct Ended {
        std::uint64_t to_fix = 0;
        std::uint64_t not_uploaded = 0;
        std::uint64_t unconfirmed = 0;
    };
    struct Stopped {
        RemedySeen remedy;
    };
    std::variant<Waiting, Uploading, Interrupted, Discarded, Unreadable, Ended, Stopped> arm;
};

struct RowSeen {
    std::int64_t job = 0;
    std::uint32_t press = 0;
    std::string name;
    StandingSeen standing;
};

struct QueueSeen {
    enum class State : std::uint8_t { idle, running, paused, stopped };
    enum class Stop : std::uint8_t { login_refused, unreachable, not_kept };
    State state = State::idle;
    bool paused_signed_out = false;  // paused: because nobody is signed in
    Stop stop = Stop::not_kept;      // stopped: why
};

struct ViewSeen {
    QueueSeen queue;
    std::vector<RowSeen> rows;
};

struct Notice {
    std::string identifier;
    std::string title;
    std::string body;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// The change of the window's progress: leave it, take it away, or show p.
struct DockChange {
    enum class Kind : std::uint8_t { unchanged, clear, show };
    Kind kind = Kind::unchanged;
    std::uint64_t percent = 0;
    friend bool operator==(const DockChange&, const DockChange&) = default;
};

class Platform {
public:
    struct Moved {
        DockChange dock;
        std::vector<Notice> notices;
    };
    // One pass's view (none with nobody signed in), whether the application
    // is in the background, and the progress count of `Runs`.
    Moved moved(const std::optional<ViewSeen>& view, bool background, std::uint64_t resets,
                std::string_view name = platform_name);
    DockChange pending() const;
    // The drawer drew `shown` (none: took the progress away).
    void drawn(std::optional<std::uint64_t> shown);

private:
    DockChange change() const;
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> now_;
    std::optional<std::uint64_t> drawn_;
    std::optional<std::uint64_t> queue_noted_;
    std::optional<ViewSeen> last_;
};

namespace platform {
std::vector<Notice> notices(const ViewSeen& before, const ViewSeen& now, std::string_view name);
std::optional<std::string> ended_body(const StandingSeen& standing, std::string_view name);
std::optional<Notice> signed_out(const ViewSeen& before);
std::string album_for_everyone(const std::vector<std::string>& albums, std::string_view name);
// "1 photo", "{} photos".
std::string photos(std::uint64_t count);
// Decimal gigabytes with at most one decimal, a no-break space and "GB".
std::string size(std::uint64_t bytes);
// The job a notice identifier is about: "upload.<job>..." with a signed
// decimal job id.
std::optional<std::int64_t> job_of(std::string_view identifier);
}  // namespace platform

}  // namespace zev::upload::life
