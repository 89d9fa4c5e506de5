/*
 * Binds source folders to a job, unbinds them, and turns the answers into their wire form. A bind
 * runs from choose_folder through bind_folder and bind, which takes the job's slot, to
 * bind_blocking, which checks one folder and then writes the scan record and the catalog. An
 * unbind takes the same slot and erases the job's scan directory unless photos or the upload
 * record still need it. Both catch exceptions inside the slot, release it, and only then tell the
 * caller that rows may have moved. Refusals travel as values, with the failures worth recording
 * also noted as faults on the scans object.
 */
#include "desktop/src/scan/folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/walk.hpp"
#include "store/fs/paths.hpp"
#include "wire/records.hpp"

namespace zev::scan {

using scan_dir::ScanDir;

namespace {

using Word = BindRefusal::Word;

// What an upload record means for a bind. Work left by a finished upload counts as free, because
// binding adds a folder and removes no upload record.
enum class Hold : std::uint8_t { free, in_progress, unreadable };

// How the upload record holds the job's directory: the record's "keeps"
// asked against counts no upload can leave above.
Hold hold_of(const UploadRecord& upload, const ScanDir& dir) {
    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    // With both baselines at 4294967295 no count can lie beyond them, so left_work is not expected
    // and maps to free below. Unbinding passes the counts the user was warned of instead, since
    // there left work does matter.
    const auto kept = upload.keeps(dir, UploadLeft{most, most});
    if (!kept) return Hold::free;
    switch (kept->why) {
        case Kept::Why::under_way:
            return Hold::in_progress;
        case Kept::Why::unreadable:
            return Hold::unreadable;
        case Kept::Why::left_work:
            break;
    }
    return Hold::free;
}

// Follows symbolic links, and any failure of stat reads as "not there". Callers use it to ask
// whether a job's roster exists.
bool is_regular(const std::filesystem::path& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The presence of this file decides whether a job is live: another job with a roster blocks a
// bind, and the job being bound must have one itself.
std::filesystem::path roster_of(const Where& where, const std::string& login, JobId job) {
    return where.rosters / login / (to_string(job) + ".roster");
}

std::filesystem::path login_scans_of(const Where& where, const std::string& login) { return where.scans / login; }

// Tested both ways, since a folder conflicts with one inside it as much as with one around it:
// "/p/a" and "/p/a/b" overlap whichever comes first.
bool overlaps(const std::filesystem::path& a, const std::filesystem::path& b) {
    return lies_under(a, b) || lies_under(b, a);
}

// The whole file, or none when it does not exist; any other failure is the
// error's text.
std::expected<std::optional<std::string>, std::string> snapshot_of(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Absence is a successful answer with an empty optional, distinct from an existing empty
        // file, which yields an empty string. put_back depends on the difference.
        if (errno == ENOENT) return std::optional<std::string>();
        return std::unexpected(fs::IoError::from_errno(errno).message());
    }
    // Takes ownership once the descriptor is known to be valid, so the error return inside the
    // loop closes it too.
    fs::Fd owned(fd);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal has consumed nothing and is simply repeated.
            if (errno == EINTR) continue;
            return std::unexpected(fs::IoError::from_errno(errno).message());
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(bytes));
}

// Puts a snapshotted file back: its bytes, or no file where there was none.
void put_back(const std::filesystem::path& path, const std::optional<std::string>& bytes) {
    // Tests whether a snapshot exists, not whether it has bytes: an empty file is written back
    // empty, and only a file that was absent is unlinked. Failures are dropped because the caller
    // is already answering with a refusal.
    if (bytes) {
        (void)disk::write_whole(path, *bytes);
    } else {
        ::unlink(path.c_str());
    }
}

Bound refused(Word word) { return Bound{BindRefusal::of(word)}; }
Bound could_not_keep(std::string why) {
    BindRefusal refusal = BindRefusal::of(Word::could_not_be_kept);
    refusal.why = std::move(why);
    return Bound{std::move(refusal)};
}

}  // namespace

bool system_folder(const std::filesystem::path& folder) {
    // The system's own folders; below them only the kernel's and the
    // devices' trees are refused, since removable cards mount under /run or
    // /media and a photographer may keep an export below /var or /usr/local.
    static constexpr std::string_view themselves[] = {"/",      "/bin",  "/boot", "/dev",  "/etc", "/lib", "/lib32",
                                                      "/lib64", "/proc", "/run",  "/sbin", "/sys", "/usr", "/var"};
    static constexpr std::string_view below[] = {"/dev", "/proc", "/sys"};
    // Normalizing is purely textual: "/usr/../etc/" becomes "/etc/" and then loses its slash to
    // match "/etc". Symbolic links are not resolved here, so a caller must pass a canonical path
    // for a link into a system folder to be caught. The root keeps its single slash.
    const std::filesystem::path normal = folder.lexically_normal();
    std::string text = normal.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // Whole names only, so "/usr" is refused while "/usr/local" passes; "/dev/shm" is caught by
    // the second list.
    for (std::string_view name : themselves)
        if (text == name) return true;
    for (std::string_view name : below)
        if (fs::lies_within(normal, std::filesystem::path(name))) return true;
    return false;
}

// Finds the other jobs of this login whose catalog or ledger claims something overlapping the
// folder. Each directory entry adds its job at most once, as the catalog match skips the ledger
// and the ledger loop stops at its first match.
std::vector<JobId> read_from_elsewhere(const std::filesystem::path& login_scans, JobId job,
                                       const std::filesystem::path& folder) {
    std::vector<JobId> claiming;
    std::error_code error;
    std::filesystem::directory_iterator entries(login_scans, error);
    // A login without a scans directory has no other jobs, so the empty list is the right answer.
    if (error) return claiming;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto number = job_number(it->path().filename().native());
        if (!number || JobId{*number} == job) continue;
        const ScanDir other = ScanDir::at(it->path());
        const auto file = disk::read_scan_file(other);
        if (!file) continue;
        // A catalog that will not load does not end the search for this job; the ledger below is
        // still asked.
        if (auto catalog = Catalog::of(other, *file)) {
            if (std::ranges::any_of(catalog->roots, [&](const auto& root) { return overlaps(root, folder); })) {
                claiming.push_back(JobId{*number});
                continue;
            }
        }
        // A photo under the folder that still carries a write of that job's
        // ledger claims it; one whose codes were put back does not.
        const ledger::Ledger written = ledger::Ledger::of(other);
        if (auto rows = written.latest_rows()) {
            for (const auto& [path, row] : *rows) {
                // The path is compared first, so carries_write is asked only about photos that
                // overlap the folder.
                if (overlaps(path, folder) && written.carries_write(path, row)) {
                    claiming.push_back(JobId{*number});
                    break;
                }
            }
        } else {
            struct stat status{};
            // The ledger would not read, so its claims are unknown. If its commit file exists at
            // all, the job is counted as claiming the folder, whatever the folder is. lstat makes
            // even a dangling link count as existing.
            if (::lstat(other.file(ledger::commit_file).c_str(), &status) == 0) claiming.push_back(JobId{*number});
        }
        // The versions verified on the way are kept for that job's next look;
        // failing to keep them costs only a later re-read.
        (void)written.keep_changed_versions();
    }
    return claiming;
}

// Renames each closed job's directory, with the stamp as suffix: directory "12" and stamp 1700
// give "12.set-aside-1700". A directory that is already gone counts as done, and the first failure
// ends the loop.
std::expected<void, std::string> set_aside_closed(const std::filesystem::path& login_scans,
                                                  const std::vector<JobId>& closed, std::int64_t stamp) {
    for (JobId job : closed) {
        if (auto aside = disk::set_aside(ScanDir::at(login_scans / to_string(job)), stamp); !aside)
            return std::unexpected(aside.error().message());
    }
    return {};
}

// Binds one folder while the caller holds the job's slot. The checks on the folder, the other
// jobs, the roster and the upload come before the first change on disk, so a refusal from any of
// them leaves the files as they were.
Bound bind_blocking(const Where& where, const std::string& login, JobId job, const std::filesystem::path& path,
                    std::int64_t stamp, const JobRecords& records) {
    // 1-3. The folder itself. A relative path would be read against
    // wherever the application happens to run, and a scan of the root or a
    // system folder would walk the whole machine.
    if (!path.is_absolute()) return refused(Word::not_a_photo_folder);
    std::error_code error;
    // Resolves links and ".." and fails when the path does not exist. The system-folder test and
    // the overlap tests need this real path: a link in a home folder that points to "/etc" is
    // refused as "/etc".
    const std::filesystem::path folder = std::filesystem::canonical(path, error);
    if (error) return refused(Word::could_not_be_read);
    if (system_folder(folder)) return refused(Word::not_a_photo_folder);
    struct stat status{};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return refused(Word::not_a_folder);
    // Opening the listing shows now whether the folder can be read, instead of leaving that to the
    // later walk.
    if (DIR* listing = ::opendir(folder.c_str())) {
        ::closedir(listing);
    } else {
        return refused(Word::could_not_be_read);
    }
    // 4, 5. Other jobs that read it: live ones refuse, closed ones go aside.
    const std::filesystem::path login_scans = login_scans_of(where, login);
    // Only collected here. The renames wait until this job's own checks have passed, so a missing
    // roster, for example, does not push another job's directory aside.
    std::vector<JobId> closed;
    for (JobId other : read_from_elsewhere(login_scans, job, folder)) {
        if (is_regular(roster_of(where, login, other))) {
            BindRefusal refusal = BindRefusal::of(Word::bound_to_another_job);
            refusal.job = other;
            return Bound{refusal};
        }
        // A job without a roster is still live while its upload runs, because renaming its
        // directory would pull the files from under it. An unreadable upload record does not block
        // here: that directory is set aside, not erased.
        if (hold_of(records.upload_record(), ScanDir::at(login_scans / to_string(other))) == Hold::in_progress) {
            BindRefusal refusal = BindRefusal::of(Word::bound_to_another_job);
            refusal.job = other;
            return Bound{refusal};
        }
        closed.push_back(other);
    }
    // 6. This job's people must be here.
    if (!is_regular(roster_of(where, login, job))) return refused(Word::no_names_for_this_job);

    const auto dir = ScanDir::of(where.scans, login, job);
    if (!dir) return refused(Word::could_not_be_read);
    const auto file = disk::read_scan_file(*dir);
    if (!file) {
        // 8. A fresh binding. A catalog already on disk keeps its roots and
        // gains this folder, so the folder is walked.
        if (auto aside = set_aside_closed(login_scans, closed, stamp); !aside) return could_not_keep(aside.error());
        ScanFile fresh;
        fresh.folder = folder;
        fresh.bound_at_ms = stamp;
        fresh.state = Persisted{Persisted::Bound{}};
        // Marks a job that has no finished scan yet; write_scan_file drops the mark once the
        // record is a scanned one.
        fresh.first_scan = true;
        if (auto written = disk::write_scan_file(*dir, fresh); !written)
            return could_not_keep(written.error().message());
        auto catalog = Catalog::of(*dir, fresh);
        if (!catalog) return could_not_keep(catalog.error().message());
        catalog->add(folder);
        if (auto kept = catalog->keep(*dir); !kept) return could_not_keep(kept.error().message());
        return Bound{state_of(*dir, false)};
    }
    // 9. A further folder.
    auto catalog = Catalog::of(*dir, *file);
    if (!catalog) return could_not_keep(catalog.error().message());
    // Asked before anything is changed, since a further folder alters the record and catalog of a
    // job that may already be uploading.
    switch (hold_of(records.upload_record(), *dir)) {
        case Hold::in_progress:
            return refused(Word::an_upload_is_in_progress);
        case Hold::unreadable:
            return refused(Word::the_upload_record_will_not_read);
        case Hold::free:
            break;
    }
    // The catalog took nothing new, so the present state is the answer: no file is written, no job
    // is set aside and the scan state stays as it is.
    if (!catalog->add(folder)) return Bound{state_of(*dir, false)};
    ScanFile changed = *file;
    // Only a scanned record has a finished scan to hold, and it must be held before the state is
    // overwritten with Bound. If folder B is added after a scan and folder C right after it, C
    // finds the state already Bound, skips this step, and keeps the held time copied from the
    // record.
    if (changed.first_scanned_at_ms && changed.state.scanned()) {
        auto held = last_scan::hold(*dir, stamp);
        if (!held) return could_not_keep(held.error().message());
        changed.held_finished_at_ms = *held;
    }
    if (auto aside = set_aside_closed(login_scans, closed, stamp); !aside) return could_not_keep(aside.error());
    changed.state = Persisted{Persisted::Bound{}};
    if (auto written = disk::write_scan_file(*dir, changed); !written) return could_not_keep(written.error().message());
    // The folder was added only in memory above; this is where the catalog with it reaches the
    // disk.
    if (auto kept = catalog->keep(*dir); !kept) return could_not_keep(kept.error().message());
    return Bound{state_of(*dir, false)};
}

// Binds several folders as one request under a single hold of the job's slot. The answer is that
// of the last folder bound, or of the first one refused.
Bound bind(Scans& scans, const std::string& login, JobId job, const std::vector<std::filesystem::path>& paths,
           std::int64_t stamp, const JobRecords& records) {
    if (paths.empty()) return refused(Word::not_a_folder);
    scans.settled();
    auto taken = scans.take_or_holder(job, kind::folder_change);
    if (!taken) return refused(Word::a_scan_is_running);
    // Run as a lambda so that each early return and each exception inside still reaches the
    // release of the slot below.
    Bound answer = [&]() -> Bound {
        try {
            const auto dir = ScanDir::of(scans.where().scans, login, job);
            if (!dir) return refused(Word::could_not_be_read);
            // With several folders, each file a bind may change is read first,
            // so that a refusal of a later folder can put it back exactly.
            struct Snapshot {
                std::filesystem::path path;
                std::optional<std::string> bytes;
            };
            std::vector<Snapshot> snapshots;
            // A single folder has no earlier bind to undo, so no snapshot is taken for it.
            if (paths.size() > 1) {
                for (std::string_view name : {scan_dir::scan_json, scan_dir::sources_json}) {
                    auto bytes = snapshot_of(dir->file(name));
                    if (!bytes) return could_not_keep(std::string(name) + ": " + bytes.error());
                    snapshots.push_back({dir->file(name), std::move(*bytes)});
                }
            }
            // A starting value only: paths is not empty, so the loop replaces it.
            Bound last = refused(Word::not_a_folder);
            for (const auto& path : paths) {
                last = bind_blocking(scans.where(), login, job, path, stamp, records);
                if (last.refusal()) {
                    // If A and B were bound and C is refused, both files return to their content
                    // from before A, and the answer is C's refusal. The folders after C are not
                    // tried.
                    for (const Snapshot& snapshot : snapshots) put_back(snapshot.path, snapshot.bytes);
                    break;
                }
            }
            return last;
        } catch (...) {
            return could_not_keep(panic_text(std::current_exception()));
        }
    }();
    // The other refusals are ordinary answers to the user; these two mean that stored files could
    // not be read or written, so they are noted as faults too.
    if (const BindRefusal* refusal = answer.refusal()) {
        if (refusal->word == Word::the_upload_record_will_not_read) scans.note_fault(std::string(upload_record_fault));
        if (refusal->word == Word::could_not_be_kept) scans.note_fault(refusal->why);
    }
    taken->slot.release();
    return answer;
}

Bound bind_folder(Scans& scans, const std::optional<std::string>& login, JobId job,
                  const std::vector<std::filesystem::path>& paths, std::optional<UploadLeft>, std::int64_t stamp,
                  const JobRecords& records, const RowsMayHaveMoved& moved) {
    if (!login) return refused(Word::no_login);
    Bound answer = bind(scans, *login, job, paths, stamp, records);
    // Called after a refusal as well as a success, and after bind has given up the slot.
    if (moved) moved(job);
    return answer;
}

namespace {

// One flag for the whole process, so a second picker cannot open for another job either.
std::atomic<bool> picking{false};

// Clears the flag on scope exit, so a picker that throws does not block later picks.
struct PickingFlag {
    ~PickingFlag() { picking.store(false); }
};

}  // namespace

Chosen choose_folder(Scans& scans, const std::optional<std::string>& login, JobId job, std::optional<UploadLeft> warned,
                     FolderPicker& picker, std::int64_t stamp, const JobRecords& records,
                     const RowsMayHaveMoved& moved) {
    if (!login) return Chosen{BindRefusal::of(Word::no_login)};
    bool clear = false;
    // The loser of a race is answered as dismissed. The guard is created only after this exchange
    // succeeds, so a losing call cannot clear the winner's flag.
    if (!picking.compare_exchange_strong(clear, true)) return Chosen{Chosen::Dismissed{}};
    Picked picked;
    {
        // The scope ends before binding starts, so the flag covers only the open dialog and not
        // the possibly slow bind.
        PickingFlag flag;
        picked = picker.pick();
    }
    if (picked.kind == Picked::Kind::failed) return Chosen{BindRefusal::of(Word::could_not_be_read)};
    // A pick without paths counts as dismissed; passed on, bind would refuse it as not_a_folder.
    if (picked.kind == Picked::Kind::dismissed || picked.paths.empty()) return Chosen{Chosen::Dismissed{}};
    Bound bound = bind_folder(scans, login, job, picked.paths, warned, stamp, records, moved);
    if (auto* state = std::get_if<ScanStateDto>(&bound.value)) return Chosen{std::move(*state)};
    return Chosen{std::get<BindRefusal>(std::move(bound.value))};
}

Unbound unbind_folder(Scans& scans, const std::optional<std::string>& login, JobId job,
                      std::optional<UploadLeft> warned, const JobRecords& records, std::int64_t now_ms,
                      const RowsMayHaveMoved& moved) {
    using Outcome = Unbound::Outcome;
    if (!login) return Unbound{Outcome::no_login, {}};
    scans.settled();
    auto taken = scans.take_or_holder(job, kind::folder_change);
    if (!taken) {
        if (moved) moved(job);
        return Unbound{Outcome::a_scan_is_running, {}};
    }
    Unbound answer = [&]() -> Unbound {
        try {
            const auto dir = ScanDir::of(scans.where().scans, *login, job);
            // No scan directory can be named for this login and job, so there is nothing to remove
            // and the job counts as unbound.
            if (!dir) return Unbound{Outcome::unbound, {}};
            auto ledger = records.ledger(*dir);
            // Must come before the erase: the ledger that knows which photos carry codes lives in
            // the directory about to be removed.
            if (photos_still_carry_codes(*ledger)) return Unbound{Outcome::photos_still_carry_codes, {}};
            // The warned counts are the work the user has already accepted losing. With a warning
            // of 2 to fix and 1 failed, a record with exactly those counts passes; 3 to fix gives
            // left_work with the new counts. Without a warning the baseline is zero, so any left
            // work stops the erase.
            const Erased erased = disk::erase(*dir, warned.value_or(UploadLeft{}), records.upload_record(), now_ms);
            if (const auto* kept = std::get_if<Kept>(&erased.value)) {
                switch (kept->why) {
                    case Kept::Why::under_way:
                        return Unbound{Outcome::an_upload_is_in_progress, {}};
                    case Kept::Why::unreadable:
                        scans.note_fault(std::string(upload_record_fault));
                        return Unbound{Outcome::the_upload_record_will_not_read, {}};
                    case Kept::Why::left_work:
                        return Unbound{Outcome::the_upload_left_work, kept->left};
                }
            }
            if (const auto* failed = std::get_if<Erased::Failed>(&erased.value)) {
                scans.note_fault(failed->text);
                return Unbound{Outcome::could_not_be_removed, {}};
            }
            // Removed and Absent both end here, so unbinding a job twice succeeds both times.
            return Unbound{Outcome::unbound, {}};
        } catch (...) {
            scans.note_fault(panic_text(std::current_exception()));
            return Unbound{Outcome::could_not_be_removed, {}};
        }
    }();
    taken->slot.release();
    // The slot is released first, so a callback that asks for the same job does not find it held
    // by this call.
    if (moved) moved(job);
    return answer;
}

// ---- written forms -----------------------------------------------------------------------

wire::BindRefusal to_wire(const BindRefusal& refusal) {
    using U = wire::BindRefusal;
    // Only three words carry details: the work left with its folder, the other job, and the reason
    // a record could not be kept. A word without a case of its own would go out as
    // not_a_photo_folder, the return after the switch.
    switch (refusal.word) {
        case Word::no_login:
            return U::no_login();
        case Word::several_dropped:
            return U::several_dropped();
        case Word::not_a_folder:
            return U::not_a_folder();
        case Word::could_not_be_read:
            return U::could_not_be_read();
        case Word::a_scan_is_running:
            return U::a_scan_is_running();
        case Word::photos_still_carry_codes:
            return U::photos_still_carry_codes();
        case Word::an_upload_is_in_progress:
            return U::an_upload_is_in_progress();
        case Word::the_upload_record_will_not_read:
            return U::the_upload_record_will_not_read();
        case Word::the_upload_left_work:
            return U::the_upload_left_work({.detail = {.left = to_wire(refusal.left), .folder = refusal.folder}});
        case Word::bound_to_another_job:
            return U::bound_to_another_job({.detail = {.job = refusal.job.value}});
        case Word::no_names_for_this_job:
            return U::no_names_for_this_job();
        case Word::could_not_be_kept:
            return U::could_not_be_kept({.detail = {.why = refusal.why}});
        case Word::not_a_photo_folder:
            break;
    }
    return U::not_a_photo_folder();
}

json::Out write_json(const BindRefusal& refusal) { return wire::to_json(to_wire(refusal)); }

wire::Bound to_wire(const Bound& bound) {
    if (const auto* state = std::get_if<ScanStateDto>(&bound.value)) return wire::Bound::bound({.detail = *state});
    return wire::Bound::refused({.detail = to_wire(std::get<BindRefusal>(bound.value))});
}

json::Out write_json(const Bound& bound) { return wire::to_json(to_wire(bound)); }

wire::Chosen to_wire(const Chosen& chosen) {
    if (const auto* state = std::get_if<ScanStateDto>(&chosen.value)) return wire::Chosen::bound({.detail = *state});
    if (const auto* refusal = std::get_if<BindRefusal>(&chosen.value))
        return wire::Chosen::refused({.detail = to_wire(*refusal)});
    // Neither a state nor a refusal is held, which leaves a closed dialog or a pick turned away
    // because another was open.
    return wire::Chosen::dismissed();
}

json::Out write_json(const Chosen& chosen) { return wire::to_json(to_wire(chosen)); }

wire::Unbound to_wire(const Unbound& unbound) {
    using U = wire::Unbound;
    using O = Unbound::Outcome;
    // Shares its counts only for the_upload_left_work. An outcome without its own case falls to
    // could_not_be_removed, so it is not reported as a successful unbind.
    switch (unbound.outcome) {
        case O::unbound:
            return U::unbound();
        case O::a_scan_is_running:
            return U::a_scan_is_running();
        case O::no_login:
            return U::no_login();
        case O::photos_still_carry_codes:
            return U::photos_still_carry_codes();
        case O::an_upload_is_in_progress:
            return U::an_upload_is_in_progress();
        case O::the_upload_record_will_not_read:
            return U::the_upload_record_will_not_read();
        case O::the_upload_left_work:
            return U::the_upload_left_work({.left = to_wire(unbound.left)});
        case O::could_not_be_removed:
            break;
    }
    return U::could_not_be_removed();
}

json::Out write_json(const Unbound& unbound) { return wire::to_json(to_wire(unbound)); }

}  // namespace zev::scan
