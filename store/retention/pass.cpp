/*
 * Runs the retention pass over the whole data directory and adds up what went and what stayed.
 * Once a key and the job slot are in hand, three walks share one tally: the accounts' rosters,
 * then journals and peers stores of jobs no account holds names for, then the scans of such jobs.
 * The roster walk comes first because the names it erases can leave jobs orphaned for the later
 * two, which read the rosters afresh. Where the set of held jobs cannot be read, the orphan walks
 * remove nothing and raise a flag instead.
 */
#include "store/retention/pass.hpp"

#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

#include "store/journal/operations.hpp"
#include "store/retention/listing.hpp"
#include "store/retention/sweep.hpp"

namespace zev::store::retention {

using store::journal::JournalErase;

namespace {

using Dir = std::filesystem::path;

// Adds without wrapping: 4294967290 plus 10 gives 4294967295. The second operand is clamped before
// the addition, so the 64-bit sum cannot overflow either.
std::uint32_t add(std::uint32_t a, std::uint64_t b) {
    const std::uint64_t sum = static_cast<std::uint64_t>(a) + std::min<std::uint64_t>(b, 0xFFFFFFFFull);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// Takes a folder name as a job only if all of it is a signed 64-bit decimal: "-12" and "+12" pass,
// "12.old" and a number out of range do not. The plus sign is dropped because from_chars refuses
// it.
std::optional<JobId> job_of_name(std::string_view name) {
    std::string_view digits = name;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::string_view parsed = name.front() == '+' ? digits : name;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (ec != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    return JobId{value};
}

// A missing directory is kept apart from a failed one because callers may take missing as plainly
// empty.
enum class Listed : std::uint8_t { whole, missing, failed };

// The subdirectories of `dir` in listing order. A failure part way keeps
// what was listed before it.
Listed subdirectories(const Dir& dir, std::vector<Dir>& out, bool& could_not_read) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return ec == std::errc::no_such_file_or_directory ? Listed::missing : Listed::failed;
    // An entry whose type cannot be read raises the flag but does not end the walk, so a result of
    // whole can still come with the flag set. Callers need to look at both.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec))
        if (auto path = listed_directory(*it, could_not_read)) out.push_back(std::move(*path));
    return ec ? Listed::failed : Listed::whole;
}

// The job subdirectories of every subdirectory of `root`, as (parent, job dir, job).
struct JobFolder {
    Dir parent;
    Dir path;
    JobId job;
};

std::vector<JobFolder> job_folders(const Dir& root, bool& could_not_read) {
    std::vector<JobFolder> out;
    std::vector<Dir> parents;
    // A missing root just means no folders. A parent that is missing below counts as a failure,
    // since it was listed a moment earlier. Either way the folders that were found are still
    // returned.
    if (subdirectories(root, parents, could_not_read) == Listed::failed) could_not_read = true;
    for (const auto& parent : parents) {
        std::vector<Dir> jobs;
        if (subdirectories(parent, jobs, could_not_read) != Listed::whole) could_not_read = true;
        for (auto& path : jobs)
            if (auto job = job_of_name(path.filename().string()))
                out.push_back(JobFolder{parent, std::move(path), *job});
    }
    return out;
}

// Whether a job no account held names for at the walk's start still holds
// none now; a set that cannot be had sets the flag and answers no.
bool still_orphaned(const Dir& rosters, JobId job, bool& could_not_read) {
    // Reads all rosters again for this one job, just before its files are removed, so that a
    // roster pulled since the walk began keeps them. The answer on doubt is no, which leaves the
    // files in place.
    auto now = jobs_holding_names(rosters);
    if (!now) {
        could_not_read = true;
        return false;
    }
    return !now->contains(job);
}

// Kept and failed both count as held, as the files are still there in either case; having nothing
// to clear changes no count.
void count_clearing(const ScanClearing& clearing, Pass& pass) {
    switch (clearing.kind) {
        case ScanClearing::Kind::cleared:
            pass.scans_removed = add(pass.scans_removed, 1);
            break;
        case ScanClearing::Kind::nothing_to_clear:
            break;
        case ScanClearing::Kind::kept:
        case ScanClearing::Kind::failed:
            pass.scans_held = add(pass.scans_held, 1);
            break;
    }
}

void roster_walk(const Where& where, const std::optional<Dir>& journal_root, bool ignore_drain,
                 const sealed::SealingKey& key, std::int64_t now_ms, const Neighbours& neighbours, Pass& pass) {
    // Names are collected in full before any account is swept, so no account is touched unless the
    // listing completed, and erasing does not disturb a directory walk in progress.
    std::vector<std::string> accounts;
    std::error_code ec;
    std::filesystem::directory_iterator it(where.rosters, ec);
    if (ec) {
        if (ec != std::errc::no_such_file_or_directory) pass.could_not_be_read = true;
        return;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Checked before the name is joined to four different directories, so it stays a single
        // path component in each.
        if (is_account_name(name)) accounts.push_back(name);
    }
    if (ec) {
        // A listing cut short is no reading of the machine.
        pass.could_not_be_read = true;
        return;
    }
    const Dir journals = journal_root ? *journal_root : where.journals;
    for (const auto& name : accounts) {
        const AccountContext account{where.rosters / name, name, key, journals, where.jobs / name / "jobs.json"};
        const Dir scans = where.scans / name;
        // Lets the sweep ask about a job's upload record without knowing where scans lie. It
        // captures locals by reference and so must not outlive this turn of the loop.
        const auto keeps = [&](JobId job) { return neighbours.scans.upload_keeps(scans / std::to_string(job.value)); };
        const SweepReport report =
            sweep_holding(account, ignore_drain, keeps, now_ms, std::nullopt, std::nullopt, neighbours.peers);
        // Scan files are cleared only for jobs whose names this sweep erased; jobs it held keep
        // theirs.
        for (const JobId& job : report.erased)
            count_clearing(neighbours.scans.clear_regenerable(scans / std::to_string(job.value)), pass);
        pass.erased = add(pass.erased, report.erased.size());
        // Four separate reasons for staying flow into one count: lists of 2, 1, 0 and 3 jobs add
        // 6.
        pass.held = add(pass.held, report.not_erased.size());
        pass.held = add(pass.held, report.guarded.size());
        pass.held = add(pass.held, report.unplaced.size());
        pass.held = add(pass.held, report.uploading.size());
        // A fault in one account marks the pass but does not stop the accounts after it.
        if (report.listing_fault) pass.could_not_be_read = true;
    }
}

void orphaned_peers(const Where& where, const std::optional<Dir>& journal_root, const Neighbours& neighbours,
                    Pass& pass) {
    // The set spans every account, so a job is orphaned only when no account on this machine holds
    // its names.
    const auto holding = jobs_holding_names(where.rosters);
    if (!holding) {
        pass.peers_could_not_be_read = true;
        return;
    }
    for (const auto& folder : job_folders(where.journals, pass.peers_could_not_be_read)) {
        if (holding->contains(folder.job)) continue;
        if (!still_orphaned(where.rosters, folder.job, pass.peers_could_not_be_read)) continue;
        bool journal_erased = false;
        bool journal_failed = false;
        // The journal under the key this machine signs as is the operator's
        // work and is never erased here.
        if (!journal_root || folder.parent != *journal_root) {
            const JournalErase erased = store::journal::erase_own_journal(folder.path);
            journal_erased = erased.state == JournalErase::State::Erased;
            journal_failed = erased.state == JournalErase::State::Failed || erased.state == JournalErase::State::Held;
        }
        const PeersRemoval removal = neighbours.peers.remove_peers_store(folder.path);
        // Being absent is as good as removed here; a store that is locked or refused by the file
        // system stays.
        const bool peers_stay =
            removal.kind != PeersRemoval::Kind::removed && removal.kind != PeersRemoval::Kind::absent;
        // Each job counts at most once, and held wins: a journal erased beside a locked peers
        // store adds 1 to held and nothing to removed. A job with neither journal nor store to
        // remove is not counted.
        if (peers_stay || journal_failed)
            pass.peers_held = add(pass.peers_held, 1);
        else if (journal_erased || removal.kind == PeersRemoval::Kind::removed)
            pass.peers_removed = add(pass.peers_removed, 1);
    }
}

void orphaned_scans(const Where& where, const Neighbours& neighbours, Pass& pass) {
    // Taken anew rather than passed on from the peers walk, so changes made meanwhile are seen.
    const auto holding = jobs_holding_names(where.rosters);
    if (!holding) {
        pass.scans_could_not_be_read = true;
        return;
    }
    for (const auto& folder : job_folders(where.scans, pass.scans_could_not_be_read)) {
        if (holding->contains(folder.job)) continue;
        if (!still_orphaned(where.rosters, folder.job, pass.scans_could_not_be_read)) continue;
        count_clearing(neighbours.scans.clear_regenerable(folder.path), pass);
    }
}

}  // namespace

// Only joins paths; nothing is created or checked, and a missing directory is handled by the walk
// that meets it.
Where Where::under(const std::filesystem::path& data_directory) {
    return Where{data_directory / "Rosters", data_directory / "Journals", data_directory / "Jobs",
                 data_directory / "Scans"};
}

namespace {

wire::RetentionPass to_wire(const Pass& pass) {
    return {.erased = pass.erased,
            .held = pass.held,
            .couldNotBeRead = pass.could_not_be_read,
            .peersRemoved = pass.peers_removed,
            .peersHeld = pass.peers_held,
            .peersCouldNotBeRead = pass.peers_could_not_be_read,
            .scansRemoved = pass.scans_removed,
            .scansHeld = pass.scans_held,
            .scansCouldNotBeRead = pass.scans_could_not_be_read};
}

}  // namespace

json::Out write_json(const Pass& pass) { return wire::to_json(to_wire(pass)); }

std::optional<wire::PassStatus> to_wire(const std::optional<PassStatus>& status) {
    if (!status) return std::nullopt;
    if (const auto* ran = std::get_if<PassStatus::Ran>(&status->value))
        return wire::PassStatus::ran({.detail = to_wire(ran->pass)});
    // Whatever is not a finished pass has to be the missing-key case, as std::get throws on any
    // other alternative. An empty status has already been passed through as empty.
    return wire::PassStatus::no_key({.detail = std::get<PassStatus::NoKey>(status->value).refusal});
}

json::Out write_json(const std::optional<PassStatus>& status) { return wire::to_json(to_wire(status)); }

// With neither dots nor separators allowed, "..", "a/b" and "x.tmp" are all refused. The length
// limit is inclusive: 64 characters pass, 65 do not.
bool is_account_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::filesystem::path> listed_directory(const std::filesystem::directory_entry& entry,
                                                      bool& could_not_read) {
    std::error_code ec;
    // Looks at the entry itself and does not follow links, so a symbolic link to a directory is
    // skipped and the walks do not descend through it.
    const auto status = entry.symlink_status(ec);
    if (ec) {
        could_not_read = true;
        return std::nullopt;
    }
    if (status.type() != std::filesystem::file_type::directory) return std::nullopt;
    return entry.path();
}

std::optional<std::set<JobId>> jobs_holding_names(const std::filesystem::path& rosters) {
    std::set<JobId> jobs;
    bool could_not_read = false;
    std::vector<Dir> folders;
    const Listed listed = subdirectories(rosters, folders, could_not_read);
    // No rosters directory is a full answer, an empty set, unlike nullopt, which means the set is
    // unknown.
    if (listed == Listed::missing) return jobs;
    // Callers remove files because a job is not in this set, so a partial set would be dangerous:
    // one unreadable entry or account voids the whole answer.
    if (listed == Listed::failed || could_not_read) return std::nullopt;
    for (const auto& folder : folders) {
        auto listing = scan(folder);
        if (!listing) return std::nullopt;
        // Unreadable jobs are included too, since scan sets their names flag from the file names
        // alone.
        for (const auto& job : *listing)
            if (job.holds_names) jobs.insert(job.job);
    }
    return jobs;
}

Pass swept(const Where& where, const std::optional<std::filesystem::path>& journal_root, bool ignore_drain,
           const sealed::SealingKey& key, std::int64_t now_ms, const Neighbours& neighbours) {
    Pass pass;
    roster_walk(where, journal_root, ignore_drain, key, now_ms, neighbours, pass);
    orphaned_peers(where, journal_root, neighbours, pass);
    orphaned_scans(where, neighbours, pass);
    return pass;
}

PassStatus run(const KeyOutcome& key, const std::optional<std::filesystem::path>& journal_root, const Where& where,
               std::int64_t now_ms, JobSlot& slot, const Neighbours& neighbours,
               const std::function<void(std::chrono::milliseconds)>& sleep, std::chrono::milliseconds retry) {
    // The key is settled before the slot is asked for, so a launch without a usable key neither
    // waits nor takes the slot.
    if (!key) return PassStatus{PassStatus::NoKey{key.error()}};
    const auto sealing_key = sealed::SealingKey::from(*key);
    if (!sealing_key) {
        const auto filed = static_cast<std::uint32_t>(std::min<std::size_t>(key->size(), 0xFFFFFFFFu));
        return PassStatus{
            PassStatus::NoKey{wire::KeychainRefusal::wrong_size({.detail = {.filed = filed, .expected = 32}})}};
    }
    std::unique_ptr<JobSlot::Hold> hold = slot.take_for_launch_sweep();
    // There is no limit on the attempts: this blocks until the slot is handed over, pausing for
    // the retry interval between tries.
    while (!hold) {
        sleep(retry);
        hold = slot.take_for_launch_sweep();
    }
    // The drain is ignored on this path. The hold is a local, so the slot stays taken until the
    // sweep has finished and its result is built.
    return PassStatus{PassStatus::Ran{swept(where, journal_root, true, *sealing_key, now_ms, neighbours)}};
}

}  // namespace zev::store::retention
