#include "desktop/src/app/commit_bodies.hpp"

#include <iostream>
#include <string>

#include "desktop/src/commit/commit.hpp"
#include "desktop/src/commit/reading.hpp"
#include "desktop/src/commit/restore.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "store/peers/phones.hpp"

namespace zev::ipc {

CommitService::CommitService(std::shared_ptr<JobsService> j)
    : jobs(std::move(j)),
      doors([service = jobs.get()] { return service->whose(); }, jobs->session->items()),
      commits(jobs->scans->where()),
      services{jobs->listing,
               jobs->rosters,
               jobs->sign_in.spending(),
               jobs->ledgers,
               jobs->scans->where().scans,
               jobs->tags,
               usage::Pending::of(jobs->where.usage),
               [service = jobs.get()] { return service->whose(); },
               [this] { return doors.sealing_key(); },
               [service = jobs.get()] { return service->whose(); },
               [this](JobId job) { return phones(job); },
               // The application sets the outbox send once the upload side is up.
               {},
               [] { return commit::now_ms(); }},
      asks(commit::asks_of(services)) {}

std::shared_ptr<CommitService> CommitService::open(std::shared_ptr<JobsService> jobs) {
    return std::shared_ptr<CommitService>(new CommitService(std::move(jobs)));
}

Phones CommitService::phones(JobId job) {
    const auto key = doors.device_key();
    if (!key) return Phones{};
    return zev::phones::read(jobs->where.journal_root(*key) / std::to_string(job.value), job);
}

namespace {

template <class F>
Body with_commit(F f) {
    return over_state<CommitService>("commit", std::move(f));
}


// The call's channel as the commit's sink; the channel itself stays with the
// call, so letting it go afterwards sends the end marker.
class CallTelling final : public commit::Telling {
public:
    explicit CallTelling(std::optional<Channel>& channel) : channel_(channel) {}
    void step(const commit::CommitStep& step) override {
        if (channel_) channel_->send(commit::write_json(step));
    }

private:
    std::optional<Channel>& channel_;
};

}  // namespace

void add_commit_bodies(Bodies& bodies) {
    bodies.insert_or_assign("commit_plan", with_commit([](CommitService& s, Invocation& inv) {
                                const JobId job = checked_job(inv);
                                commit::PlanAsks asks;
                                asks.whose = [&s] { return s.jobs->whose(); };
                                asks.sealing_key = [&s] { return s.doors.sealing_key(); };
                                asks.phones = [&s](JobId j) { return s.phones(j); };
                                asks.running_for = [&s](JobId j) { return s.jobs->scans->running_for(j); };
                                return Answer::value(commit::write_json(commit::commit_plan(s.commits, asks, job)));
                            }));
    bodies.insert_or_assign("commit_job", with_commit([](CommitService& s, Invocation& inv) {
                                const JobId job = checked_job(inv);
                                CallTelling telling(inv.channel());
                                auto outcome =
                                    commit::commit_job(s.commits, *s.jobs->scans, s.asks, job, telling, std::cerr);
                                inv.channel().reset();
                                return Answer::value(commit::write_json(outcome));
                            }));
    bodies.insert_or_assign("restore_job", with_commit([](CommitService& s, Invocation& inv) {
                                const JobId job = checked_job(inv);
                                CallTelling telling(inv.channel());
                                auto outcome = commit::restore_job(*s.jobs->scans, s.jobs->whose(), job, telling,
                                                                   commit::now_ms());
                                inv.channel().reset();
                                return Answer::value(commit::write_json(outcome));
                            }));
}

}  // namespace zev::ipc
