#pragma once

// What the commit page's commands work over (`commit::register_bodies`),
// built once at start-up over the jobs list's keychain, transport, scan
// registry and upload records.

#include <memory>
#include <optional>

#include "core/clock/phones.hpp"
#include "desktop/src/commit/bodies.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/services.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/jobs/subject_needs.hpp"
#include "desktop/src/jobs/subjects.hpp"

namespace zev::app {

class CommitService final : public commit::CommitWork {
public:
    static std::shared_ptr<CommitService> open(std::shared_ptr<JobsService> jobs);

    // The journals this machine holds for the job, under its own device key;
    // none before the key is filed.
    clock::Phones phones(JobId job);

    std::shared_ptr<JobsService> jobs;
    jobs::KeychainSubjectsNeeds keychain_needs;
    commit::Commits commits;
    commit::CommitNeeds services;
    commit::CommitAsks asks;

    const commit::Commits& held_commits() const override { return commits; }
    const commit::CommitAsks& commit_asks() const override { return asks; }
    commit::PlanAsks plan_asks() override;
    scan::Scans& scans() override;
    std::optional<std::string> whose() override;

    CommitService(const CommitService&) = delete;
    CommitService& operator=(const CommitService&) = delete;

private:
    explicit CommitService(std::shared_ptr<JobsService> jobs);
};

// The commit's commands over the `CommitService` in the application state.
void register_commit_bodies(ipc::Registry& registry);

}  // namespace zev::app
