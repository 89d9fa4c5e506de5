#pragma once

// The commit page's commands: `commit_plan` (what a job's commit would come
// to), `commit_job` (writing the codes into its photos, steps over the call's
// progress channel) and `restore_job` (putting its photos back, likewise).

#include <memory>
#include <optional>
#include <string>

#include "desktop/src/commit/commit.hpp"
#include "desktop/src/commit/reading.hpp"
#include "desktop/src/ipc/dispatch.hpp"

namespace zev::commit {

// What the commands work over, kept by the application for the life of the
// process.
class CommitWork {
public:
    virtual ~CommitWork() = default;
    virtual const Commits& held_commits() const = 0;
    virtual const CommitAsks& commit_asks() const = 0;
    // What reading a commit asks: the login, the sealing key, the phones, the running scan.
    virtual PlanAsks plan_asks() = 0;
    virtual scan::Scans& scans() = 0;
    // The signed-in login.
    virtual std::optional<std::string> whose() = 0;
};

void register_bodies(ipc::Registry& registry, ipc::Reach<CommitWork> reach);

}  // namespace zev::commit
