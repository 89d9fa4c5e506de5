#pragma once

// What one job's rounds keep of its frames: which failed and why, which
// settled, how often each was taken up again after a read-back, and which
// albums the closes went through; the read-back checks beside them; and the
// operations that move one frame between open, settled and failed. None of
// them writes to the upload record: the failed list reaches it once, in the
// ended event. Two guards go with them: `Working` keeps a frame name in the
// run's working set while a round works on it, and `Going` takes a photo off
// the engine's table of photos in flight when its send ends.

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/src/upload/engine/failure.hpp"
#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload_record/stop.hpp"
#include "desktop/src/upload/engine/uploads.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;

// A frame of a run with its pass count: how many rounds and frame checks
// gave it back to be taken up again.
struct WorkItem {
    Work work;
    std::uint32_t passes = 0;
    friend bool operator==(const WorkItem&, const WorkItem&) = default;
};

// A frame is finished as did-not-settle once its pass count would pass this.
inline constexpr std::uint32_t most_passes = 10;

struct Tallies {
    std::vector<std::pair<std::string, FrameFailure>> failed;  // in the order they failed
    std::map<std::string, Work> settled;
    std::map<std::string, std::uint32_t> take_ups;
    std::set<AlbumId> close_albums;
};

// A sent frame waiting for its read-back.
struct ReadBackDue {
    WorkItem item;
    std::string name;
    PhotoId photo;
};

// What a finished read-back check gives back.
struct CheckResult {
    struct FrameCheck {
        std::vector<WorkItem> items;  // to be worked on again
        std::optional<ledger::Halt> halt;
    };
    struct PasswordCheck {
        PasswordId password;
        std::optional<ledger::Halt> halt;
        std::optional<std::vector<std::string>> names;  // frames whose work is to be done again
    };
    std::variant<FrameCheck, PasswordCheck> value;
};

// Where the work a round started reports back; it outlives a round, since a
// read-back check may still be running when its round ends.
struct RoundInbox;

// The read-back checks of one job's rounds.
struct Checks {
    std::deque<PasswordId> queue;  // passwords to check, first in first out
    std::set<PasswordId> queued;   // mirrors the queue
    std::vector<ReadBackDue> read_back;
    std::set<PasswordId> checked;
    std::set<PasswordId> newly_checked;
    bool frame_check_running = false;
    // The round's own tasks running (frames, album making and preparing), as
    // the round last counted them: they share the photos-in-flight limit with
    // the checks.
    std::uint32_t round_tasks = 0;
    std::vector<WorkItem> taken_up;     // moved into the to-do list before each pass
    std::shared_ptr<RoundInbox> inbox;  // made by the first round
};

// Finishes a frame: settled without a failure, else failed (the progress's
// failed list too); the progress counts one more finished frame either way.
void finish(Uploads& engine, JobRun& run, Tallies& tallies, const Work& work, std::optional<FrameFailure> failure);
// Opens a settled or failed frame again; none (changing nothing) for a frame
// that is neither. Answers its `Work`: by place for a plan frame, else by name.
std::optional<Work> reopen(Uploads& engine, JobRun& run, Tallies& tallies, const std::string& frame);
// Takes a frame up again after a read-back: reopened up to its third
// take-up; from the fourth on, a settled frame the record does not list to
// fix fails as did-not-settle, and none is answered.
std::optional<WorkItem> take_up(Uploads& engine, JobRun& run, Tallies& tallies, const std::string& frame);
// Hands a check's result back: the work items to redo, or the halt to raise.
std::expected<std::vector<WorkItem>, ledger::Halt> aside(Uploads& engine, JobRun& run, Tallies& tallies, Checks& checks,
                                                         CheckResult result);
// Moves a settled frame to failed (the progress's list too) and fires the
// change signal; a frame that is not settled changes nothing.
void fail_done(Uploads& engine, Tallies& tallies, const std::string& frame, FrameFailure failure);
// Records a re-read of an album by this run, timed from the run's start.
void reread(Uploads& engine, const JobRun& run, AlbumId album, Rereading how);

// A frame being worked on: its name is in the run's working set while the guard lives.
class Working {
public:
    Working(JobRun& run, std::string frame);
    Working(Working&& other) noexcept : run_(std::exchange(other.run_, nullptr)), frame_(std::move(other.frame_)) {}
    Working& operator=(Working&&) = delete;
    Working(const Working&) = delete;
    ~Working();
    const std::string& frame() const { return frame_; }

private:
    JobRun* run_;
    std::string frame_;
};

// A photo in flight under a key of the engine's `flying` table; dropping it
// takes the photo off the table and keeps the most bytes sent for its frame.
class Going {
public:
    Going(Uploads& engine, std::uint64_t key) : engine_(&engine), key_(key) {}
    Going(Going&& other) noexcept : engine_(std::exchange(other.engine_, nullptr)), key_(other.key_) {}
    Going& operator=(Going&&) = delete;
    Going(const Going&) = delete;
    ~Going();

private:
    Uploads* engine_;
    std::uint64_t key_;
};

}  // namespace zev::upload::engine
