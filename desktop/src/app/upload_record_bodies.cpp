#include "desktop/src/app/upload_record_bodies.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload_record/record_tasks.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::checked_job;
using ipc::Invocation;
using ipc::Registry;

namespace {

// Setting a record aside as the jobs list's state reaches it: the job slot
// under the kind of a job's upload record changing.
class JobsSetAside final : public upload::ledger::SetAsideNeeds {
public:
    explicit JobsSetAside(JobsService& jobs) : jobs_(jobs) {}
    std::optional<std::string> whose() override { return jobs_.whose(); }
    void settled() override { jobs_.scans->settled(); }
    std::shared_ptr<void> take_slot(JobId job) override {
        auto taken = jobs_.scans->take_or_holder(job, scan::kind::sources);
        if (!taken) return nullptr;
        return std::make_shared<scan::Taken>(std::move(*taken));
    }
    std::filesystem::path scans_root() const override { return jobs_.where.scans; }
    const net::Clock& clock() const override { return jobs_.session->clock(); }

private:
    JobsService& jobs_;
};

}  // namespace

void register_upload_record_bodies(Registry& registry) {
    // The diagnostics sheet's Set Aside, for an upload record that will not read.
    registry.add("set_aside_upload_record", [](Invocation& call) {
        auto jobs = call.state<JobsService>("jobs");
        if (!jobs) return jobs.error();
        JobsSetAside needs(**jobs);
        return Answer::value(
            upload::ledger::set_aside_upload_record(needs, (*jobs)->ledgers, checked_job(call)).to_json());
    });
}

}  // namespace zev::app
