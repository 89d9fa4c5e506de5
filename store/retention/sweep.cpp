/*
 * Lists one account folder, turns each listed job into a `HeldRoster` for the planner, and then
 * works through the planned jobs one at a time under each roster's write lock. Planning reads
 * without that lock, so `erase_planned` reads the roster's pull time, the jobs cache and the
 * journal again once it has the lock, and drops a job whose facts have moved. Both phases write
 * into one `SweepReport`: an early return files that job with its reason and lets the next job go
 * ahead. `reading_of` serves the planning read and the later one, which is what makes the two
 * comparable.
 */
#include "store/retention/sweep.hpp"

#include <algorithm>
#include <map>

#include "core/sealed/roster_cache.hpp"
#include "store/cache/annex_reader.hpp"
#include "store/cache/jobs_cache.hpp"
#include "store/cache/verified_write.hpp"
#include "store/drain/drain_state.hpp"
#include "store/journal/operations.hpp"
#include "store/retention/annex_standing.hpp"
#include "store/retention/closing.hpp"
#include "store/retention/listing.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::store::retention {

using store::journal::Discharged;
using store::journal::JournalProbe;
using store::journal::JournalSite;
using store::journal::PeerActivity;

namespace {

namespace plan = zev::sweep;

// A jobs cache that is missing places no job, as one that will not read: the
// sweep never takes the absence of a list for a list without the job.
plan::JobsReading reading_of(const cache::jobs_cache::JobsCacheRead& read, JobId job) {
    // A fault outweighs a list that came with it, so a partly read cache cannot report a job as
    // not listed.
    if (!read.held || read.fault) return plan::JobsReading{plan::JobsReading::Kind::unreadable, {}};
    for (const auto& listed : read.held->jobs)
        if (listed.id == job) return plan::JobsReading::listed(listed.shoot_date);
    return plan::JobsReading{plan::JobsReading::Kind::not_listed, {}};
}

// The newest time is copied only when the probe saw activity, so an idle journal's
// `activity_at_ms` is never handed on as a real time.
plan::JournalSummary summary_of(const JournalProbe& probe) {
    plan::JournalSummary out;
    if (probe.has_activity) out.newest_at_ms = probe.activity_at_ms;
    out.events = probe.events;
    out.unsettled = probe.damaged;
    out.records = probe.owed;
    return out;
}

// Takes the pull time from the preamble, so no key is needed. A roster that is gone or has no
// readable preamble gives nothing, which differs from every planned time and so voids a plan made
// from one.
std::optional<std::int64_t> roster_pulled_now(const std::filesystem::path& roster_path) {
    auto bytes = cache::roster_cache::read_bounded(roster_path);
    if (!bytes) return std::nullopt;
    auto preamble = zev::sealed::roster_cache::preamble(*bytes);
    if (!preamble) return std::nullopt;
    return preamble->pulled_at_ms;
}

// Call this only with a standing that is not clear: whatever is neither `Holds` nor `Fault` comes
// out as interrupted, and a clear standing would too.
SweepGuard guard_of(const AnnexStanding& standing) {
    if (const auto* holds = std::get_if<AnnexStanding::Holds>(&standing.value))
        return SweepGuard{SweepGuard::Kind::walk_ups, holds->unanswered, holds->unretired, std::nullopt};
    if (const auto* fault = std::get_if<AnnexStanding::Fault>(&standing.value))
        return SweepGuard{SweepGuard::Kind::annex_fault, 0, 0, fault->fault};
    return SweepGuard{SweepGuard::Kind::interrupted, 0, 0, std::nullopt};
}

// The erase of one planned job, under its lock.
void erase_planned(const AccountContext& account, const plan::PlannedErase& planned, bool ignore_drain,
                   const PeerStores& peers, SweepReport& report) {
    const JobId job = planned.job;
    const std::filesystem::path roster = cache::roster_cache::roster_path(account.account_folder, job);
    const std::filesystem::path journal = journal_directory(account.journal_root, job);
    // Returns void, so a check can file its reason and leave in one statement.
    const auto not_erased = [&](RosterCacheSweep::Kind kind, std::vector<RosterCacheRefusal> refusals = {}) {
        report.not_erased.emplace_back(job, RosterCacheSweep{kind, std::move(refusals)});
    };

    // The lock file sits beside the roster, so the folder has to exist before the lock can be
    // taken. `lock` then stays in scope until the function returns, covering the annex checks, the
    // counter and the erase.
    if (!cache::create_parent(roster)) return not_erased(RosterCacheSweep::Kind::not_locked);
    auto lock = fs::hold_write_lock(roster);
    if (!lock) return not_erased(RosterCacheSweep::Kind::not_locked);

    // A roster pulled again since the listing, or a jobs cache that changed,
    // voids the plan for this job.
    if (roster_pulled_now(roster) != planned.roster_pulled_at_ms)
        return not_erased(RosterCacheSweep::Kind::roster_moved);
    // The cache is compared only when the plan carries a jobs reading. The kind must match, and
    // for a dated listing the date too: a shoot moved from 1 May to 1 June since planning gives
    // `jobs_moved`, although both readings are `listed_with_date`.
    if (planned.jobs) {
        const plan::JobsReading now = jobs_reading(account.jobs_cache, job);
        const bool same = now.kind == *planned.jobs &&
                          (now.kind != plan::JobsReading::Kind::listed_with_date || now.date == planned.date);
        if (!same) return not_erased(RosterCacheSweep::Kind::jobs_moved);
    }

    // Damage is tested before the counts, so a damaged journal is reported as unsettled whatever
    // it owes. With 5 records owed and 3 handed on, 3 < 5 holds the job as draining; no usable
    // drain state counts as 0 handed on, which still passes when nothing is owed.
    if (!ignore_drain) {
        const JournalProbe probe = store::journal::journal_probe(journal);
        if (probe.damaged) {
            report.guarded.emplace_back(job, SweepGuard{SweepGuard::Kind::unsettled, 0, 0, std::nullopt});
            return;
        }
        if (handed_on(drain::read_drain_state(journal)).value_or(0) < probe.owed) {
            report.guarded.emplace_back(job, SweepGuard{SweepGuard::Kind::draining, 0, 0, std::nullopt});
            return;
        }
    }

    const std::vector<ProvisionalRef> bound = store::journal::bound_references(journal);
    // A leftover annex temporary makes the standing interrupted, so leftovers are swept before
    // each of the two looks.
    cache::annex::sweep_temporaries_under_lock(roster);
    const AnnexStanding first = annex_standing(roster, account.account, account.key, bound);
    if (!first.clear()) {
        report.guarded.emplace_back(job, guard_of(first));
        return;
    }
    cache::annex::sweep_temporaries_under_lock(roster);
    // The last look before anything is removed, against the same bound references. What it finds
    // is filed as a refusal naming the annex, where the first look files a guard.
    const AnnexStanding second = annex_standing(roster, account.account, account.key, bound);
    if (auto reason = standing_reason(second))
        return not_erased(RosterCacheSweep::Kind::refusals,
                          {RosterCacheRefusal{cache::annex::annex_path(roster), *reason}});

    // The counter moves before any file goes, so a counter that cannot move leaves all the names
    // in place.
    if (auto bumped = bump_generation(roster); !bumped)
        return not_erased(RosterCacheSweep::Kind::refusals, {generation_refusal(roster, bumped.error())});
    ErasedFiles erased = erase_under_lock(roster);
    // Some files may already be gone when this returns. The peers store is removed only after an
    // erase without refusals, and the result of that removal does not change the report.
    if (!erased.refusals.empty()) return not_erased(RosterCacheSweep::Kind::refusals, std::move(erased.refusals));
    (void)peers.remove_peers_store(journal);
    report.erased.push_back(job);
}

}  // namespace

plan::JobsReading jobs_reading(const std::filesystem::path& jobs_cache, JobId job) {
    return reading_of(cache::jobs_cache::read(jobs_cache), job);
}

SweepReport sweep_holding(const AccountContext& account, bool ignore_drain, const UploadKeeps& upload_keeps,
                          std::int64_t now_ms, const std::optional<CalendarDate>& today,
                          const std::optional<DischargeContext>& discharge, const PeerStores& peers) {
    SweepReport report;
    auto holdings = scan_device(account.account_folder, account.journal_root);
    if (!holdings) {
        report.listing_fault = std::move(holdings).error();
        return report;
    }
    // One read serves the whole plan, so all jobs are judged against the same list.
    const cache::jobs_cache::JobsCacheRead jobs = cache::jobs_cache::read(account.jobs_cache);

    std::vector<plan::HeldRoster> held;
    std::map<JobId, bool> unsettled;
    held.reserve(holdings->size());
    for (const auto& holding : *holdings) {
        const JobId job = holding.listing.job;
        const std::filesystem::path journal = journal_directory(account.journal_root, job);
        plan::HeldRoster roster;
        roster.listing = holding.listing.listed();
        roster.journal = summary_of(holding.journal);
        roster.jobs = reading_of(jobs, job);
        roster.drained = handed_on(drain::read_drain_state(journal));
        // Colleagues' journals are read only for jobs already old on their own.
        const auto own = plan::own_newest_ms(roster.listing, roster.journal, now_ms);
        // An age of exactly `aged_after_ms` already counts as old. A younger job, or one with no
        // time of its own, goes to the planner without peer activity.
        if (own && plan::age_ms(now_ms, *own) >= plan::aged_after_ms) {
            const PeerActivity activity = store::journal::peer_activity(journal, now_ms);
            roster.peers = plan::PeersActivity{activity.newest_ms, activity.events};
        }
        // The planner's waiting list carries only job ids, so the damage is remembered here to
        // tell unsettled from draining below.
        unsettled[job] = holding.journal.damaged;
        held.push_back(std::move(roster));
    }

    const plan::SweepPlan planned = plan::sweep_plan(held, ignore_drain, now_ms, today);
    report.unplaced = planned.unplaced;
    report.aged_rule = planned.aged_rule;
    for (const JobId& job : planned.waiting)
        report.guarded.emplace_back(
            job,
            SweepGuard{unsettled[job] ? SweepGuard::Kind::unsettled : SweepGuard::Kind::draining, 0, 0, std::nullopt});

    const cache::annex::DiskAnnexReader annex_reader;
    for (const auto& erase : planned.erase) {
        // Asked before the discharge, so a job its upload record keeps gets no bindings written
        // and its lock is never taken.
        if (upload_keeps(erase.job)) {
            report.uploading.push_back(erase.job);
            continue;
        }
        if (discharge) {
            const std::filesystem::path roster = cache::roster_cache::roster_path(account.account_folder, erase.job);
            const JournalSite site{journal_directory(account.journal_root, erase.job), erase.job, discharge->studio,
                                   discharge->device, discharge->actor};
            // Has to come before `erase_planned`, which reads the bound references from this same
            // journal. An answered walk-up with no binding holds the names back; once bound here,
            // it no longer does.
            const Discharged bound =
                store::journal::discharge_walk_up_bindings(annex_reader, roster, account.key.bytes(), account.account,
                                                           site, discharge->skip_sync, discharge->stamp);
            // A discharge that bound nothing and did not fail leaves no entry. `failed` is a flag,
            // 1 or 0, not a count of failures.
            if (bound.bindings != 0 || bound.failed)
                report.discharged.push_back(
                    DischargedRoster{erase.job, sat::u32(bound.bindings), bound.failed ? 1u : 0u});
        }
        erase_planned(account, erase, ignore_drain, peers, report);
    }
    // Waiting jobs were appended before the erase loop and guarded ones during it, so the list
    // needs sorting to be in job order.
    std::stable_sort(report.guarded.begin(), report.guarded.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return report;
}

}  // namespace zev::store::retention
