#pragma once

// The commit of a job (`commit_job`'s body): gathers the login, the sealing
// key, the job's codes and its phones, takes the machine's one job slot as
// code work, and runs the commit task: load, gate, code limit, raws, join,
// carry the codes to the source files, and the write pass. A commit that left
// at least one frame carrying its codes stages a usage report.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/clock/phones.hpp"
#include "core/sealed/envelope.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/progress.hpp"
#include "desktop/src/commit/records.hpp"
#include "desktop/src/usage/report.hpp"
#include "provider/values.hpp"

namespace zev::commit {

// What the commit task is handed, whole.
struct CommitTaskInput {
    clock::Phones phones;
    std::optional<std::int64_t> codes_as_of_ms;  // present when the sealed copy was used
    Inputs inputs;
    std::vector<provider::PasswordCode> codes;
    roster::Embed embed;
    Telling* telling = nullptr;
    std::int64_t now_ms = 0;
    std::optional<unsigned> processors;  // for the write pass's pool
};

struct Committed {
    CommitOutcome outcome;
    std::optional<usage::UsageReport> report;
};

// The blocking part of a commit.
Committed commit_task(CommitTaskInput input);

// What the commit asks of the rest of the application.
struct CommitAsks {
    std::function<std::optional<std::string>()> whose;
    std::function<std::optional<sealed::SealingKey>()> sealing_key;
    // The job's codes from the platform for the login; none when nothing
    // could be fetched (no job record, or the fetch failed).
    std::function<std::optional<std::vector<provider::PasswordCode>>(const std::string& login, JobId,
                                                                     std::int64_t now_ms)>
        fetch_codes;
    // Seals the active codes as the job's codes cache; whether it did.
    std::function<bool(const std::string& login, const sealed::SealingKey&, JobId,
                       const sealed::codes_cache::CodesBySubject&, std::int64_t now_ms)>
        seal_codes;
    // Re-reads the job's code tags (or owes it).
    std::function<void(const std::string& login, const sealed::SealingKey&, JobId)> retag;
    std::function<std::optional<std::string>()> filed_login;
    std::function<clock::Phones(JobId)> phones;
    // Stages the report; false when it was not kept (the line is written to `err`).
    std::function<bool(const usage::UsageReport&, std::ostream& err)> stage_usage;
    std::function<void()> send_usage;  // started, never awaited
    std::function<std::int64_t()> now_ms;
};

// The body of `commit_job`.
CommitOutcome commit_job(const Commits& commits, scan::Scans& scans, const CommitAsks& asks, JobId job,
                         Telling& telling, std::ostream& err);

}  // namespace zev::commit
