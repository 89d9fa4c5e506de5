/*
 * Runs a job's commit from sign-in to usage report. commit_job settles everything that needs the
 * login, the key or the platform, takes the job's scan slot, and hands one set of inputs to
 * commit_task on another thread. commit_task loads the job, turns its plan into codes per source
 * file and runs the write pass, with each refusal returned before that pass starts. The slot is
 * held from before the load until the task has ended, and a single instant read early on stamps
 * the codes, the ledger and the usage.
 */
#include "desktop/src/commit/commit.hpp"

#include <chrono>
#include <exception>
#include <future>
#include <limits>
#include <ostream>

#include "desktop/src/commit/delivered.hpp"
#include "desktop/src/commit/join.hpp"
#include "desktop/src/commit/reading.hpp"
#include "desktop/src/commit/rules.hpp"
#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/jobs/rosters.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/usage/commit_hooks.hpp"
#include "provider/gotphoto.hpp"
#include "store/cache/codes_cache.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"

namespace zev::commit {

namespace {

template <class Arm>
CommitOutcome refused(Arm arm) {
    return CommitOutcome{CommitRefusal{std::move(arm)}};
}

// Looks each subject up for display, falling back to its number: an id of 7 with no entry in the
// names reads "7". The set gives the order, so the list follows the ids and not the names.
std::vector<std::string> named(const std::set<SubjectId>& ids, const std::map<SubjectId, std::string>& names) {
    std::vector<std::string> out;
    for (SubjectId id : ids) {
        const auto it = names.find(id);
        out.push_back(it != names.end() ? it->second : std::to_string(id.value));
    }
    return out;
}

// Empty when there are no plans, when nothing could be counted, or when counting throws. The
// exception stops here because the photos are already written by then: let out, it would reach
// commit_job and turn a finished commit into CouldNotBeRead.
std::optional<usage::UsageReport> usage_report(const clock::Phones& phones, const Loaded& loaded, std::int64_t now) {
    if (!loaded.plans) return std::nullopt;
    try {
        const auto counted =
            job_counts(phones, *loaded.plans, loaded.logical.index, {}, loaded.subjects.size(), loaded.studio);
        if (!counted) return std::nullopt;
        return usage::commit_usage_report(counted->usage, counted->studio_id, loaded.plans->adjudicated.job, now);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Each step either returns a refusal with no usage report or passes its result on. Nothing is
// given to the write pass until the plan, the file types, the codes and the source files have all
// been accepted.
Committed commit_task(CommitTaskInput in) {
    // 1. Load, without the subject ceiling.
    auto loaded = load(in.inputs, in.phones, false);
    if (!loaded) return {CommitOutcome{std::move(loaded.error())}, std::nullopt};
    // 2. The gate.
    if (!loaded->plans) return {CommitOutcome{reading(*loaded)}, std::nullopt};
    // 3. The code limit.
    const Coded made = coded(loaded->plans->adjudicated, in.inputs.limits.code_limit);
    // 4. Raw files.
    if (auto raw = not_jpeg(made.plan, loaded->logical.visible); !raw.empty()) {
        return {refused(CommitRefusal::NotJpeg{std::move(raw)}), std::nullopt};
    }
    // 5. Join the plan to the codes.
    auto joined = join(made.plan.deliveries, in.codes);
    // The join's error keeps two groups apart, subjects without a code and subjects with several,
    // and both are reported by name in one refusal.
    if (!joined) {
        return {refused(CommitRefusal::WithoutACode{named(joined.error().without, loaded->names),
                                                    named(joined.error().several, loaded->names)}),
                std::nullopt};
    }
    // 6-7. Subjects by frame, both carried to the source files.
    const DeliveredTo by_frame = delivered_to(made.plan);
    auto expanded = scan::sources::expand_codes(loaded->scan_dir, loaded->folder, *joined, by_frame);
    if (!expanded) return {refused(CommitRefusal::CouldNotBeRead{}), std::nullopt};
    // 8. The ledger, with the folder's review time on its first commit.
    auto ledger = ledger::Ledger::of(loaded->scan_dir);
    if (loaded->first_commit) {
        std::int64_t review = 0;
        // The builtin returns true on overflow, so a review time is kept only when the subtraction
        // fits and is not negative. A first scan at 2,000 and a commit at 5,000 give 3,000 ms; a
        // commit at 1,000 would give -1,000, and the field stays as it was.
        if (!__builtin_sub_overflow(in.now_ms, loaded->first_scan_ms, &review) && review >= 0) {
            ledger.review_ms = review;
        }
    }
    // 9-10. The over-limit record and the write pass.
    PassInputs pass;
    pass.folder = loaded->folder;
    pass.frames = std::move(expanded->first);
    pass.subjects = std::move(expanded->second);
    pass.over = over_code_limit(made.over, in.inputs.limits, {});
    pass.embed = in.embed;
    // Empty when the codes came fresh from the platform; otherwise the time the cached codes were
    // pulled.
    pass.codes_as_of_ms = in.codes_as_of_ms;
    pass.hidden = loaded->logical.hidden_ids;
    pass.at_ms = in.now_ms;
    // Without a count from the caller, as in commit_job, the default in PassInputs stands.
    if (in.processors) pass.processors = in.processors;
    auto written = write_pass(ledger, pass, *in.telling);
    if (!written) return {CommitOutcome{std::move(written.error())}, std::nullopt};
    // 11. Usage, when a frame carries its codes.
    std::optional<usage::UsageReport> report;
    // A pass that wrote no frame still answers with its outcome, but reports no usage.
    if (written->written >= 1) report = usage_report(in.phones, *loaded, in.now_ms);
    return {CommitOutcome{std::move(*written)}, std::move(report)};
}

// The checks run in order of cost: login and key first, then the running scan, then the request
// for codes. The calling thread waits for the task, so the answer comes only when the commit is
// over.
CommitOutcome commit_job(const Commits& commits, scan::Scans& scans, const CommitAsks& asks, JobId job,
                         Telling& telling, std::ostream& err) {
    // 1-3. Login, key, capabilities and the one instant.
    const auto login = asks.whose();
    if (!login) return refused(CommitRefusal::NoLogin{});
    const auto key = asks.sealing_key();
    if (!key) return refused(CommitRefusal::NoKey{});
    const auto caps = provider::GotPhoto().commit_capabilities();
    const Limits limits{caps.embed.code_limit, caps.upload.max_subjects};
    const std::int64_t now = asks.now_ms();
    // 4. Before any request: a slot held for this job.
    if (scans.running_for(job)) return refused(CommitRefusal::AScanIsRunning{});
    // 5-7. The codes from the platform.
    auto fetched = asks.fetch_codes(*login, job, now);
    // 8. The sign-in may have changed meanwhile.
    const auto again = asks.whose();
    // Both a sign-out and a switch to another login during the fetch end the commit here, before
    // codes are sealed or photos touched.
    if (!again || *again != *login) return refused(CommitRefusal::NoLogin{});
    // 9. The codes.
    std::vector<provider::PasswordCode> codes;
    std::optional<std::int64_t> codes_as_of;
    if (fetched) {
        codes = std::move(*fetched);
        // Retagging follows only a successful seal. A failed seal does not stop the commit, which
        // goes on with the codes in memory.
        if (asks.seal_codes(*login, *key, job, jobs::every_active_code(codes), now)) asks.retag(*login, *key, job);
    } else {
        // The fetch failed, so codes sealed earlier may serve. The filed login becomes a folder
        // name in the cache path, hence the check that it is a safe component before any path is
        // built from it.
        const auto filed = asks.filed_login();
        if (!filed || !fs::is_safe_component(*filed)) return refused(CommitRefusal::NoCodes{});
        auto cache = store::cache::codes_cache::read(commits.layout().rosters / *filed, *key, *filed, job);
        if (!cache) return refused(CommitRefusal::NoCodes{});
        codes = jobs::rows_of(*cache);
        codes_as_of = cache->pulled_at_ms;
    }
    // 10-12. Phones, settle, the slot.
    clock::Phones phones = asks.phones(job);
    scans.settled();
    // The earlier running_for check holds nothing, and a scan may have started during the fetch.
    // Taking the slot is what decides, and a holder found here gives the same refusal.
    auto taken = scans.take_or_holder(job, scan::kind::codes);
    if (!taken) return refused(CommitRefusal::AScanIsRunning{});
    // What a cache write killed part-way left beside the job's roster goes
    // while the job is held.
    if (fs::is_safe_component(*login))
        (void)store::cache::roster_cache::sweep_temporaries(
            store::cache::roster_cache::roster_path(scans.where().rosters / *login, job));
    // 13. Preparing.
    telling.step(CommitStep{CommitStep::Preparing{}});
    // 14-15. The commit task on a thread of its own.
    CommitTaskInput input{std::move(phones),
                          codes_as_of,
                          commits.inputs(*login, *key, job, limits),
                          std::move(codes),
                          caps.embed,
                          &telling,
                          now,
                          std::nullopt};
    std::optional<Committed> answer;
    try {
        // get() waits for the thread and rethrows what the task threw. Waiting also keeps input,
        // and the telling it points to, alive for as long as the task uses them.
        answer = std::async(std::launch::async, [&input] { return commit_task(std::move(input)); }).get();
    } catch (const std::exception&) {
        answer.reset();
    }
    // 16. The slot goes before anything else.
    taken->slot.release();
    if (!answer) return refused(CommitRefusal::CouldNotBeRead{});
    // 17. Usage.
    if (answer->report) {
        (void)asks.stage_usage(*answer->report, err);
        if (asks.send_usage) asks.send_usage();
    }
    return std::move(answer->outcome);
}

}  // namespace zev::commit
