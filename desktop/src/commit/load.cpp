/*
 * Reads one job from this machine's files and turns it into a `Loaded`. `Commits::inputs` works
 * out the paths, `load` reads roster, scan file, catalog, logical view, operator inputs, decisions
 * and screens in turn, and `planned` matches and plans from them. The first failure ends the load
 * with a `CommitRefusal`, whereas a plan that is refused travels inside a successful result, in
 * `plans`. What the files already carry is read last.
 */
#include "desktop/src/commit/load.hpp"

#include <algorithm>

#include "core/match/matching.hpp"
#include "core/roster/narrowing.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/job_sources.hpp"
#include "desktop/src/scan/assign.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/retag.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/decisions/sheet.hpp"
#include "desktop/src/scan/sources.hpp"
#include "store/cache/codes_cache.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"

namespace zev::commit {

// The braces evaluate left to right, so both paths are built from `login` before it is moved into
// its own field; the order of the fields matters here. Job 12 gets the roster path
// `<rosters>/<login>/12.roster`.
Inputs Commits::inputs(std::string login, const sealed::SealingKey& key, JobId job, Limits limits) const {
    return Inputs{
        scan_dir::ScanDir::of(layout_.scans, login, job),
        layout_.rosters / login / (std::to_string(job.value) + ".roster"),
        layout_,
        std::move(login),
        limits,
        key,
        job,
    };
}

// Every failed read becomes none, so the tag reader cannot tell an absent cache from one that
// would not open.
std::optional<sealed::codes_cache::CachedCodes> StoredTagCaches::codes(const std::filesystem::path& account_folder,
                                                                       const sealed::SealingKey& key,
                                                                       std::string_view account, JobId job) const {
    auto read = store::cache::codes_cache::read(account_folder, key, account, job);
    if (!read) return std::nullopt;
    return std::move(*read);
}

// Passes on just the subject ids, in roster order, and the time of the pull; as with the codes,
// any failed read becomes none.
std::optional<photo::HeldRoster> StoredTagCaches::roster(const std::filesystem::path& account_folder,
                                                         const sealed::SealingKey& key, std::string_view account,
                                                         JobId job) const {
    auto read = store::cache::roster_cache::read(store::cache::roster_cache::roster_path(account_folder, job), key,
                                                 account, job);
    if (!read) return std::nullopt;
    photo::HeldRoster out;
    for (const auto& s : read->roster.subjects) out.subjects.push_back(s.id);
    out.pulled_at_ms = read->pulled_at_ms;
    return out;
}

namespace {

// One photo in any of the three states is enough to hold the job back.
bool waits_for_codes(const scan::CodeReadinessDto& codes) {
    return codes.notRead > 0 || codes.unresolved > 0 || codes.stale > 0;
}

}  // namespace

// Has two levels of failure. The outer refusal means there is nothing to plan from: no match, or
// codes still waiting. A refusal by the planner goes into `Planned::plans`, so the device count
// and code readiness still reach the caller beside the blockers.
std::expected<Planned, CommitRefusal> planned(JobId job, const scan::Logical& logical, const clock::Phones& phones,
                                              const clock::Calibrated& calibrated, const photo::Tagging& tagging,
                                              const std::vector<scan::Decision>& decisions,
                                              std::optional<std::uint32_t> ceiling) {
    Planned out;
    out.codes = scan::readiness(logical.visible, tagging);
    const matching::JobSources sources = scan::job_sources(job, logical, phones, calibrated, tagging);
    auto matched = matching::matching(sources);
    if (!matched) {
        const auto& why = matched.error().value;
        if (std::holds_alternative<matching::NotMatched::NothingHere>(why)) {
            // An empty match may only mean that the codes are not read yet, so that reason is
            // given before saying nothing was recorded.
            if (waits_for_codes(out.codes))
                return std::unexpected(CommitRefusal{CommitRefusal::CodesNotRead{out.codes}});
            return std::unexpected(CommitRefusal{CommitRefusal::NothingRecorded{}});
        }
        if (const auto* body = std::get_if<matching::NotMatched::BodyOnTwoDevices>(&why)) {
            return std::unexpected(CommitRefusal{CommitRefusal::NotCalibrated{body->body}});
        }
        return std::unexpected(CommitRefusal{CommitRefusal::CouldNotBeRead{}});
    }
    // Applies to a successful match too: a plan made while codes are waiting could miss
    // deliveries.
    if (waits_for_codes(out.codes)) return std::unexpected(CommitRefusal{CommitRefusal::CodesNotRead{out.codes}});

    std::set<DeviceId> devices;
    for (const auto& e : matched->merged_log().events) {
        // The merged log can hold events of other jobs, hence the filter. The set counts a phone
        // once: five events from two phones give 2.
        if (e.job_id == job) devices.insert(e.device_id);
    }
    out.devices = devices.size();

    auto plan = matched->plan(ceiling);
    if (!plan) {
        // Returned as a success on purpose; `reading` takes the blockers from here.
        out.plans = std::unexpected(std::move(plan.error()));
        return out;
    }
    // `adjudicated` consumes the plan it is called on, and `MadePlans` keeps the matcher's plan as
    // well, so it works on a copy. The ceiling is given again because the decisions are applied
    // after the first planning.
    matching::AssignmentPlan copy = *plan;
    const auto adjudications = scan::assign::adjudications(decisions);
    auto adjudicated = std::move(copy).adjudicated(adjudications, ceiling);
    if (!adjudicated) {
        out.plans = std::unexpected(std::move(adjudicated.error()));
        return out;
    }
    out.plans = MadePlans{std::move(*plan), std::move(*adjudicated)};
    return out;
}

// The order of the steps decides which refusal is reported when several would apply: a job with
// neither roster nor scan is refused for its roster. `for_upload` changes nothing but the ceiling
// handed to `planned`.
std::expected<Loaded, CommitRefusal> load(const Inputs& in, const clock::Phones& phones, bool for_upload) {
    using R = CommitRefusal;
    auto refuse = [](auto arm) { return std::unexpected(CommitRefusal{arm}); };
    // A login that cannot name a folder reads nothing at all.
    if (!fs::is_safe_component(in.login) || !in.scan_dir) return refuse(R::CouldNotBeRead{});

    // 1. The roster.
    auto roster = store::cache::roster_cache::read(in.roster_cache, in.sealing_key, in.login, in.job);
    // Only an absent roster and an all-zero key have refusals of their own; any other fault is
    // reported as unreadable.
    if (!roster) {
        switch (roster.error().kind()) {
            case store::cache::roster_cache::RosterCacheFault::Kind::not_here:
                return refuse(R::NoNamesForThisJob{});
            case store::cache::roster_cache::RosterCacheFault::Kind::key_all_zero:
                return refuse(R::NoKey{});
            default:
                return refuse(R::CouldNotBeRead{});
        }
    }
    Loaded out;
    out.studio = roster->studio;
    out.limits = in.limits;
    // 2. Names, by subject id.
    std::vector<std::pair<SubjectId, std::string>> names;
    for (const auto& s : roster->roster.subjects)
        names.emplace_back(s.id, roster::joined(s.given_name, s.family_name, " "));
    // The sort is stable and `emplace` keeps an existing entry, so for a repeated id the name
    // first in the roster wins: (5, A), (3, B), (5, C) gives 3 to B and 5 to A.
    std::ranges::stable_sort(names, {}, &std::pair<SubjectId, std::string>::first);
    for (auto& [id, name] : names) out.names.emplace(id, std::move(name));
    // 3. Dimension levels.
    out.arrangement = roster::Arrangement::everything(roster->roster.dimensions).levels;
    out.subjects = roster->roster.subjects;
    out.dimensions = roster->roster.dimensions;

    // 4. The scan file.
    const scan_dir::ScanDir& dir = *in.scan_dir;
    out.scan_dir = dir;
    const auto file = scan::disk::read_scan_file(dir);
    if (!file) return refuse(R::NoFolder{});
    const auto* scanned = file->state.scanned();
    // The scan file exists, but its state is not a finished scan, so there are no results to work
    // from.
    if (scanned == nullptr) return refuse(R::NotScanned{});
    out.folder = file->folder;
    // Falls back to the finish time of the present scan when no first scan time is recorded.
    out.first_scan_ms = file->first_scanned_at_ms.value_or(scanned->finished_at_ms);

    // 5. Whether this is the folder's first commit is learnt with what the
    // files carry (16-17), from the same one read of the ledger.

    // 6-8. Index, sources, logical view. The catalog read here serves what
    // the files carry too.
    auto catalog = scan::Catalog::read(dir);
    if (!catalog) return refuse(R::CouldNotBeRead{});
    // Two levels again: a failed read was refused above, while a job that simply has no catalog
    // goes on with `out.catalog` empty.
    if (*catalog) out.catalog = std::move(**catalog);
    // Takes a pointer into `out.catalog`, so the catalog has to be in its final place before this
    // call.
    auto logical = scan::disk::read_logical(dir, out.catalog ? &*out.catalog : nullptr);
    if (!logical) return refuse(R::CouldNotBeRead{});
    out.logical = std::move(*logical);
    // 9-11. Calibration inputs, decisions, screens.
    auto operator_inputs = scan::disk::read_inputs(dir);
    // These inputs and the screens below feed only the calibration and are not kept in `Loaded`;
    // the decisions are kept, because the reading needs their times.
    if (!operator_inputs) return refuse(R::CouldNotBeRead{});
    auto decisions = scan::disk::read_decisions(dir);
    if (!decisions) return refuse(R::CouldNotBeRead{});
    out.decisions = std::move(*decisions);
    auto screens = scan::disk::read_screens(dir);
    if (!screens) return refuse(R::CouldNotBeRead{});
    // 12. Calibration.
    const clock::Calibrated calibrated =
        calibration::calibrate_rows(out.logical.index, *operator_inputs, *screens, phones);
    // 13. The tag book.
    const auto tag_inputs = photo::TagInputs::of_the_provider(in.sealing_key);
    const StoredTagCaches caches;
    const photo::Tagging tagging =
        photo::Tagging::read(in.layout.rosters, in.login, in.job, tag_inputs.prefix, tag_inputs.key, caches);
    // 14-15. The plan and the codes.
    auto plan = planned(in.job, out.logical, phones, calibrated, tagging, out.decisions,
                        for_upload ? in.limits.subject_ceiling : std::nullopt);
    // Only the outer refusal stops the load; `plan->plans` may still hold a refused plan, which
    // callers must test before use.
    if (!plan) return std::unexpected(std::move(plan.error()));
    out.devices = plan->devices;
    out.codes = plan->codes;
    out.plans = std::move(plan->plans);
    // 16-17. What the files carry.
    auto state = written_and_committed(dir, out.folder, out.logical.hidden_ids, out.catalog ? &*out.catalog : nullptr);
    out.committed = state.committed;
    // No rows in the ledger means nothing has been committed to this folder yet.
    out.first_commit = state.no_rows;
    out.written = std::move(state.written);
    return out;
}

}  // namespace zev::commit
