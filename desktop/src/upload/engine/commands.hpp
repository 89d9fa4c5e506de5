#pragma once

// The engine's side of the uploads view's commands: stopping one press of a
// job (`discard`, with its guard `Stopping`), marking photos to fix as done,
// and clearing an ended upload's record. The commands' replies and their
// argument checks (`replies::Stopping`, `replies::Marked`,
// `replies::stop_upload`, `replies::mark_fixes_done`, engine/replies.hpp) take
// the engine's operations as callables.
//
// A send counts the photos of a press being posted through `Posting`, a
// guard, so a count is lowered on every way out of a post and can never leak.
// The stop waits for those counts to reach 0, but never longer than
// `stall_limit`: by then a send would have given the post up itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/upload/engine/replies.hpp"
#include "desktop/src/upload/engine/uploads.hpp"

namespace zev::upload::engine {

using ::zev::provider::PhotoId;

// Leaves a text as the last fault for the Diagnostics report.
using NoteFault = std::function<void(std::string text)>;

// A stop under way: while it lives, (job, press) is in the engine's `stops`
// and the reading's `stopping`. Letting it go, on every way out, takes the
// pair out and wakes the change notice without naming a folder.
class Stopping {
public:
    Stopping(Uploads& engine, JobId job, std::uint32_t press) : engine_(engine), job_(job), press_(press) {}
    Stopping(const Stopping&) = delete;
    Stopping& operator=(const Stopping&) = delete;
    ~Stopping();

private:
    Uploads& engine_;
    JobId job_;
    std::uint32_t press_;
};

// One photo of a press being posted: raises the press's count in `attempts`
// while it lives; the entry goes when its count falls to 0.
class Posting {
public:
    Posting(Uploads& engine, JobId job, std::uint32_t press);
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;
    ~Posting();

private:
    Uploads& engine_;
    std::pair<JobId, std::uint32_t> key_;
};

// How many photos of the press are being posted now.
std::uint32_t posting(const Uploads& engine, JobId job, std::uint32_t press);

// Ends the named press when it is still the job's press in progress: marks
// it stopping and discarded, waits until none of its photos is being
// posted, then writes the discarded end, takes the job off the queue and
// forgets its confirmed upload.
replies::Stopping discard(Uploads& engine, const std::string& login, JobId job, std::uint32_t press,
                          const NoteFault& note_fault);

// One `fix-done` event per fix, in the order given, in one write; an empty
// list writes nothing. Answers whether the marks are kept.
bool fixes_done(Uploads& engine, const std::string& login, JobId job,
                const std::vector<std::pair<std::string, PhotoId>>& fixes);

// Asks the job's record to clear itself at the time taken now; answers
// whether it was cleared (an error counts as not).
bool clear(Uploads& engine, const std::string& login, JobId job);

// `mark_fix_done`: one photo's fix, checked and marked as `mark_fixes_done` marks a list.
replies::Marked mark_fix_done(Uploads& engine, const std::optional<std::string>& login, JobId job,
                              const std::string& frame, const std::string& photo);
// `mark_fixes_done` over the engine.
replies::Marked mark_fixes_done(Uploads& engine, const std::optional<std::string>& login, JobId job,
                                const std::vector<replies::FixKey>& fixes);
// `stop_upload` over the engine.
replies::Stopping stop_upload(Uploads& engine, const std::optional<std::string>& login, JobId job, std::uint32_t press,
                              const NoteFault& note_fault);

}  // namespace zev::upload::engine
