/*
 * Runs, pauses and cancels the scan of one job's folder, and turns the answers into their wire
 * records. `scan` takes the job slot, reads the scan file, hands it to `run_scan`, then frees the
 * slot and tells the row listener. Pausing does no disk work here: it leaves an ask with `Scans`
 * for the run that holds the slot. Canceling does the same while the job's scan runs, and
 * otherwise takes the slot itself and works on the directory through `cancel_stopped`. Failures
 * come back as outcomes, and for some of them a fault text is noted in `Scans` as well.
 */
#include "desktop/src/scan/commands.hpp"

#include "desktop/src/ledger/leftovers.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"
#include "wire/records.hpp"

namespace zev::scan {

using scan_dir::ScanDir;

namespace {

// The listener defaults to an empty function, and calling an empty `std::function` throws, hence
// the test.
void tell_moved(const RowsMayHaveMoved& moved, JobId job) {
    if (moved) moved(job);
}

// May give none, so each caller tests the result before it touches the directory.
std::optional<ScanDir> dir_of(const Scans& scans, const std::string& login, JobId job) {
    return ScanDir::of(scans.where().scans, login, job, scans.files());
}

Canceling word(Canceling::Outcome outcome) { return Canceling{outcome, {}}; }

// The three cases of an upload record that keeps the directory.
Canceling kept_case(Scans& scans, const Kept& kept) {
    switch (kept.why) {
        case Kept::Why::under_way:
            return word(Canceling::Outcome::an_upload_is_in_progress);
        case Kept::Why::unreadable:
            // The one kept case that also notes a fault: the outcome alone does not say how the
            // directory can be released.
            scans.note_fault(std::string(upload_record_fault));
            return word(Canceling::Outcome::the_upload_record_will_not_read);
        case Kept::Why::left_work:
            break;
    }
    return Canceling{Canceling::Outcome::the_upload_left_work, kept.left};
}

// The cancel of a paused or interrupted scan, under the slot.
Canceling cancel_stopped(Scans& scans, const ScanDir& dir, const UploadLeft& warned, const JobRecords& records,
                         std::int64_t now_ms, std::optional<std::string>& fault) {
    const auto file = disk::read_scan_file(dir);
    // The slot is held here, so a file that still says Scanning is what an interrupted run left,
    // and it is canceled like a paused one.
    if (!file || !(std::holds_alternative<Persisted::Paused>(file->state.value) ||
                   std::holds_alternative<Persisted::Scanning>(file->state.value)))
        return word(Canceling::Outcome::not_scanning);
    // A first scan has no earlier reading to return to, so its cancel erases the directory. A
    // later scan goes back to the reading before it.
    if (file->first_scan) {
        auto ledger = records.ledger(dir);
        // Checked before the erase, which would take the ledger away with the rest of the
        // directory.
        if (photos_still_carry_codes(*ledger)) return word(Canceling::Outcome::photos_still_carry_codes);
        const Erased erased = disk::erase(dir, warned, records.upload_record(), now_ms);
        // A directory that was already gone counts as canceled too: the end state is the same.
        if (std::holds_alternative<Erased::Removed>(erased.value) ||
            std::holds_alternative<Erased::Absent>(erased.value))
            return word(Canceling::Outcome::canceled);
        if (const auto* kept = std::get_if<Kept>(&erased.value)) return kept_case(scans, *kept);
        return word(Canceling::Outcome::could_not_be_removed);
    }
    if (!file->first_scanned_at_ms) return word(Canceling::Outcome::only_continues);
    // Asked before `go_back`, so that a scan with nothing to restore is answered as one that can
    // only continue, not as a failed cancel.
    if (!last_scan::restore(dir, *file)) return word(Canceling::Outcome::only_continues);
    if (auto back = last_scan::go_back(dir, *file, now_ms); !back) {
        // Handed out through `fault` rather than noted here; `cancel_scan` notes it once this
        // function has returned.
        fault = back.error().message();
        return word(Canceling::Outcome::could_not_go_back);
    }
    return word(Canceling::Outcome::canceled_and_kept);
}

}  // namespace

Scanned scan(Scans& scans, const std::optional<std::string>& login, JobId job, Telling& progress,
             const ScanInputs& inputs, const JobRecords& records, const net::Clock& clock,
             const RowsMayHaveMoved& moved) {
    if (!login) return Scanned::refused(Scanned::Refused::Why::no_login);
    scans.settled();
    auto taken = scans.take_or_holder(job, kind::scan);
    if (!taken) {
        // A refused scan tells the listener as well, though nothing ran under this call.
        tell_moved(moved, job);
        return Scanned::refused(Scanned::Refused::Why::a_scan_is_running);
    }
    // What a cache write killed part-way left beside the job's roster goes
    // while the job is held.
    if (fs::is_safe_component(*login))
        (void)store::cache::roster_cache::sweep_temporaries(
            store::cache::roster_cache::roster_path(scans.where().rosters / *login, job));
    // The work sits in a lambda so that each early return inside it still passes the slot release
    // and the listener call below.
    Scanned answer = [&] {
        const auto dir = dir_of(scans, *login, job);
        // The scan file's bytes go with it: the run copies them aside.
        std::string file_text;
        std::optional<ScanFile> file;
        if (dir) {
            if (auto text = dir->read(scan_dir::scan_json)) {
                file = scan_file::from_text(*text);
                // Moved only after the parse, which still needs the text.
                file_text = std::move(*text);
            }
        }
        // One refusal covers three cases: no directory for this login and job, a scan file that
        // could not be read, and one that did not parse.
        if (!file) return Scanned::refused(Scanned::Refused::Why::no_folder);
        {
            // Only the roots: a catalog read afresh is made meanwhile.
            const auto roots = scans.catalogs().roots(*dir, *file);
            if (!roots || roots->empty()) return Scanned::refused(Scanned::Refused::Why::folder_not_there);
            // What a write killed part-way left in the scan directory goes
            // before the walk; its staged photo copies go as the walk meets
            // them.
            (void)ledger::remove_temporaries(dir->path());
        }
        // Lives outside the inner lambda, so what the run noted before a throw can still be read
        // afterwards.
        Note note;
        Scanned ran = [&] {
            try {
                const RunNeeds context{*dir,
                                       job,
                                       scans.readers(),
                                       taken->asks.ask,
                                       taken->asks.left,
                                       progress,
                                       inputs.passes,
                                       inputs.tagging,
                                       note,
                                       clock,
                                       records,
                                       &scans.catalogs(),
                                       &file_text,
                                       &scans.rows()};
                return run_scan(context, *file);
            } catch (...) {
                // A throw becomes an answer here; if it got past this point, the explicit release
                // and the listener call would be skipped.
                return Scanned::could_not_keep(panic_text(std::current_exception()));
            }
        }();
        if (auto text = note.get()) scans.note_fault(*text);
        // Of the refusals, just the one for results that could not be kept is noted as a fault;
        // the others are plain answers to the caller.
        if (const auto* refused = std::get_if<Scanned::Refused>(&ran.value);
            refused && refused->refusal == Scanned::Refused::Why::could_not_be_kept)
            scans.note_fault(refused->why);
        return ran;
    }();
    // Released before the listener is told, so a listener that starts another command for the job
    // does not meet this call's slot.
    taken->slot.release();
    tell_moved(moved, job);
    return answer;
}

wire::Paused to_wire(Paused paused) {
    using W = wire::PausedOutcome;
    // Indexed by the enum's value, so the order must match `Paused`: `another_jobs` is 2 and picks
    // the third entry. A new enumerator needs its entry at the same position.
    static constexpr W outcomes[] = {W::asked, W::not_scanning, W::another_jobs};
    return {.outcome = outcomes[static_cast<std::size_t>(paused)]};
}

json::Out write_json(Paused paused) { return wire::to_json(to_wire(paused)); }

Paused pause_scan(Scans& scans, JobId job) {
    // The counts matter to a cancel; a pause erases nothing and passes default ones.
    switch (scans.ask(job, ask::pause, UploadLeft{})) {
        case Asked::asked:
            return Paused::asked;
        case Asked::another_jobs:
            return Paused::another_jobs;
        case Asked::not_scanning:
            break;
    }
    return Paused::not_scanning;
}

wire::UploadLeftDto to_wire(const UploadLeft& left) { return {.toFix = left.to_fix, .failed = left.failed}; }

wire::Canceling to_wire(const Canceling& canceling) {
    using U = wire::Canceling;
    using O = Canceling::Outcome;
    // There is no default label: `could_not_be_removed` leaves the switch, and so would a value
    // without a case, to end at the last return.
    switch (canceling.outcome) {
        case O::asked:
            return U::asked();
        case O::canceled:
            return U::canceled();
        case O::canceled_and_kept:
            return U::canceled_and_kept();
        case O::not_scanning:
            return U::not_scanning();
        case O::another_jobs:
            return U::another_jobs();
        case O::photos_still_carry_codes:
            return U::photos_still_carry_codes();
        case O::an_upload_is_in_progress:
            return U::an_upload_is_in_progress();
        case O::the_upload_record_will_not_read:
            return U::the_upload_record_will_not_read();
        case O::the_upload_left_work:
            // The single outcome that carries the counts along; for the others `left` is dropped.
            return U::the_upload_left_work({.left = to_wire(canceling.left)});
        case O::unchanged:
            return U::unchanged();
        case O::only_continues:
            return U::only_continues();
        case O::could_not_go_back:
            return U::could_not_go_back();
        case O::could_not_be_removed:
            break;
    }
    return U::could_not_be_removed();
}

json::Out write_json(const Canceling& canceling) { return wire::to_json(to_wire(canceling)); }

Canceling cancel_scan(Scans& scans, const std::optional<std::string>& login, JobId job,
                      std::optional<UploadLeft> warned, const JobRecords& records, std::int64_t now_ms,
                      const RowsMayHaveMoved& moved) {
    // Returns before the listener is told, since without a login no job directory was looked at.
    if (!login) return word(Canceling::Outcome::not_scanning);
    // A caller that gave no warning counts as having warned of the default counts, so the upload
    // record is always compared with a definite value.
    const UploadLeft asked = warned.value_or(UploadLeft{});
    const auto dir = dir_of(scans, *login, job);

    // The cancel for a job with no running scan. It is reached from two places below: when nothing
    // scans at the start, and when the run ends before the ask gets to it.
    auto under_slot = [&]() -> Canceling {
        scans.settled();
        auto taken = scans.take_or_holder(job, kind::folder_change);
        if (!taken) return word(Canceling::Outcome::not_scanning);
        // No run follows under this slot, so the asks that came with it are dropped while the slot
        // itself stays held.
        taken->asks = Asks{};
        if (!dir) return word(Canceling::Outcome::not_scanning);
        std::optional<std::string> fault;
        Canceling answer = [&] {
            try {
                return cancel_stopped(scans, *dir, asked, records, now_ms, fault);
            } catch (...) {
                return word(Canceling::Outcome::could_not_be_removed);
            }
        }();
        // Also reached after a throw, in which case `fault` is normally still empty and the
        // outcome alone tells of the failure.
        if (fault) scans.note_fault(*fault);
        return answer;
    };

    Canceling answer = [&]() -> Canceling {
        const auto scanning = scans.scanning();
        // The running scan decides the path: another job's is left alone, none at all goes to the
        // slot, and this job's own is checked first and then asked.
        if (scanning && *scanning != job) return word(Canceling::Outcome::another_jobs);
        if (!scanning) return under_slot();
        if (!dir) return word(Canceling::Outcome::unchanged);
        try {
            // The erase check: only reads.
            const auto file = disk::read_scan_file(*dir);
            // A scan file that is missing or does not parse takes the other branch and is checked
            // like a first scan, because its cancel could erase the directory.
            if (file && !file->first_scan) {
                // Agrees with the rule in `cancel_stopped`: without a finished reading to return
                // to, the scan can only continue. Here a file whose state is already scanned
                // passes too.
                const bool cancelable =
                    file->first_scanned_at_ms && (file->state.scanned() || last_scan::restore(*dir, *file).has_value());
                if (!cancelable) return word(Canceling::Outcome::only_continues);
            } else {
                auto ledger = records.ledger(*dir);
                if (photos_still_carry_codes(*ledger)) return word(Canceling::Outcome::photos_still_carry_codes);
                // Checked up front so that the caller hears of upload work at once; the same
                // counts then travel with the ask to the run.
                if (auto kept = records.upload_record().keeps(*dir, asked)) return kept_case(scans, *kept);
            }
        } catch (...) {
            // Nothing has been asked of the run yet, so it goes on as before.
            return word(Canceling::Outcome::unchanged);
        }
        switch (scans.ask(job, ask::cancel, asked)) {
            case Asked::asked:
                return word(Canceling::Outcome::asked);
            case Asked::another_jobs:
                return word(Canceling::Outcome::another_jobs);
            // The run ended between the look at `scanning()` and this ask, so the job is now
            // canceled as a stopped one.
            case Asked::not_scanning:
                break;
        }
        return under_slot();
    }();
    tell_moved(moved, job);
    return answer;
}

}  // namespace zev::scan
