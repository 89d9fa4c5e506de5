#pragma once

// The commit page's commands: reading what a job's commit would come to,
// writing the codes into its photos with progress, and putting its photos
// back. Their state is built once at start-up over the jobs list's keychain,
// transport, scan registry and upload records.

#include <memory>
#include <optional>

#include "core/clock/phones.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/services.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/jobs/subjects.hpp"

namespace zev::ipc {

class CommitService {
public:
    static std::shared_ptr<CommitService> open(std::shared_ptr<JobsService> jobs);

    // The journals this machine holds for the job, under its own device key;
    // none before the key is filed.
    Phones phones(JobId job);

    std::shared_ptr<JobsService> jobs;
    jobs::KeychainDoors doors;
    commit::Commits commits;
    commit::CommitServices services;
    commit::CommitAsks asks;

    CommitService(const CommitService&) = delete;
    CommitService& operator=(const CommitService&) = delete;

private:
    explicit CommitService(std::shared_ptr<JobsService> jobs);
};

// `commit_plan`, `commit_job` (steps over its progress channel) and
// `restore_job`, reading the `CommitService` from the application state.
void add_commit_bodies(Bodies& bodies);

}  // namespace zev::ipc
