#pragma once

// The retention sweep of one account folder: gathers what the folder, the
// job's journals and the jobs cache hold, asks `sweep_plan` which jobs'
// names should go, and erases them job by job with the checks and steps of
// ending a job, each examined again under the job's lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/calendar_date.hpp"
#include "core/domain/ids.hpp"
#include "core/retention/sweep_plan.hpp"
#include "core/sealed/envelope.hpp"
#include "store/cache/annex.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/journal/journal.hpp"
#include "store/retention/neighbours.hpp"

namespace zev::store::retention {

using cache::roster_cache::RosterCacheFault;
using cache::roster_cache::RosterCacheRefusal;
using store::journal::EventStamp;

// One account as the sweep works on it.
struct AccountContext {
    std::filesystem::path account_folder;
    std::string account;
    const sealed::SealingKey& key;
    std::filesystem::path journal_root;  // where the job journals are looked for
    std::filesystem::path jobs_cache;    // the account's "jobs.json"
};

// Binding this device's journal to the walk-ups the provider has answered
// before an erase: as whom and when the bindings are written.
struct DischargeContext {
    StudioId studio;
    DeviceId device;
    PersonId actor;
    EventStamp stamp;
    bool skip_sync = false;
};

// Why a planned erase did not erase.
struct RosterCacheSweep {
    enum class Kind : std::uint8_t { refusals, roster_moved, jobs_moved, not_locked };
    Kind kind = Kind::refusals;
    std::vector<RosterCacheRefusal> refusals;  // for Kind::refusals
};

// Why a planned erase was held back by a guard.
struct SweepGuard {
    enum class Kind : std::uint8_t { walk_ups, interrupted, annex_fault, draining, unsettled };
    Kind kind = Kind::walk_ups;
    std::uint32_t unanswered = 0;                   // walk_ups
    std::uint32_t unretired = 0;                    // walk_ups
    std::optional<cache::annex::AnnexFault> fault;  // annex_fault
};

struct DischargedRoster {
    JobId job;
    std::uint32_t bindings = 0;
    std::uint32_t failed = 0;
    friend bool operator==(const DischargedRoster&, const DischargedRoster&) = default;
};

// What the sweep did with one account folder. When the listing fails every
// list is empty and only `listing_fault` is set.
struct SweepReport {
    std::vector<JobId> erased;
    std::vector<std::pair<JobId, RosterCacheSweep>> not_erased;
    std::vector<std::pair<JobId, SweepGuard>> guarded;  // by job id
    std::vector<JobId> unplaced;
    std::vector<JobId> uploading;
    std::vector<DischargedRoster> discharged;
    std::optional<RosterCacheFault> listing_fault;
    zev::sweep::AgedRule aged_rule;
};

// Whether the job's upload record keeps the job; true holds it back.
using UploadKeeps = std::function<bool(JobId)>;

// What the account's jobs cache says of a job, read afresh.
zev::sweep::JobsReading jobs_reading(const std::filesystem::path& jobs_cache, JobId job);

SweepReport sweep_holding(const AccountContext& account, bool ignore_drain, const UploadKeeps& upload_keeps,
                          std::int64_t now_ms, const std::optional<CalendarDate>& today,
                          const std::optional<DischargeContext>& discharge, const PeerStores& peers);

}  // namespace zev::store::retention
