/*
 * Registers the three commit page commands, each running against the CommitWork that the reach
 * supplies. A handler checks the job id first, then calls the matching commit function and answers
 * with its result as JSON. Commit and restore also stream their steps through a CallTelling over
 * the call's channel, while the plan command sends its answer alone.
 */
#include "desktop/src/commit/bodies.hpp"

#include <iostream>

#include "desktop/src/commit/restore.hpp"
#include "desktop/src/ipc/transfer.hpp"

namespace zev::commit {

namespace {

using ipc::Answer;
using ipc::Channel;
using ipc::Invocation;

// The call's channel as the commit's sink; the channel itself stays with the
// call, so letting it go afterwards sends the end marker.
class CallTelling final : public Telling {
public:
    explicit CallTelling(std::optional<Channel>& channel) : channel_(channel) {}
    void step(const CommitStep& step) override {
        if (channel_) channel_->send(write_json(step));
    }

private:
    // A reference to the call's own optional, so a channel reset by the handler reads as empty
    // here, and a call without one runs with its steps dropped.
    std::optional<Channel>& channel_;
};

}  // namespace

void register_bodies(ipc::Registry& registry, ipc::Reach<CommitWork> reach) {
    registry.add("commit_plan", ipc::over_reach(reach, [](CommitWork& s, Invocation& inv) {
                     const JobId job = ipc::checked_job(inv);
                     return Answer::value(write_json(commit_plan(s.held_commits(), s.plan_asks(), job)));
                 }));
    registry.add("commit_job", ipc::over_reach(reach, [](CommitWork& s, Invocation& inv) {
                     const JobId job = ipc::checked_job(inv);
                     CallTelling telling(inv.channel());
                     auto outcome = commit_job(s.held_commits(), s.scans(), s.commit_asks(), job, telling, std::cerr);
                     // The channel goes once the work has returned and before the answer is built,
                     // so no step can follow the end marker.
                     inv.channel().reset();
                     return Answer::value(write_json(outcome));
                 }));
    registry.add("restore_job", ipc::over_reach(reach, [](CommitWork& s, Invocation& inv) {
                     const JobId job = ipc::checked_job(inv);
                     CallTelling telling(inv.channel());
                     auto outcome = restore_job(s.scans(), s.whose(), job, telling, s.commit_asks().now_ms());
                     inv.channel().reset();
                     return Answer::value(write_json(outcome));
                 }));
}

}  // namespace zev::commit
