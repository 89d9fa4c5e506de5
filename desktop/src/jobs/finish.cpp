/*
 * Ends a job by passing a row of gates, each able to refuse with its own answer, before the roster
 * is closed. finish_job takes the job's scan slot and the sealing key, then hands over to
 * under_the_download_lock, which checks the login, asks the upload record and closes the roster
 * while both the slot and the download lock are held. The close outcome becomes a Finished, which
 * to_wire and to_json turn into the page's reply. reopen_job takes neither slot nor lock and works
 * on the roster path alone.
 */
#include "desktop/src/jobs/finish.hpp"

#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"
#include "store/retention/closing.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

namespace {

// Each close outcome with an answer of its own is matched by name, and whatever is left falls
// through to CouldNotEndIt. A stale close carries the control that fits the job now, so the page
// can offer that one instead.
Finished finished_of(const store::retention::CloseOutcome& closed) {
    using C = store::retention::CloseOutcome;
    if (std::holds_alternative<C::Removed>(closed.value)) return Finished{Finished::Removed{}};
    if (std::holds_alternative<C::SubjectsStayForNow>(closed.value)) return Finished{Finished::SubjectsStayForNow{}};
    if (const auto* stale = std::get_if<C::Stale>(&closed.value))
        return Finished{Finished::Stale{stale->done ? CloseControl::done : CloseControl::remove_from_device}};
    if (std::holds_alternative<C::EndedButHolding>(closed.value)) return Finished{Finished::EndedButHolding{}};
    return Finished{Finished::CouldNotEndIt{}};  // marker not written, no journal directory, not locked
}

// Steps under the download lock: the login, the places, the upload record
// let go, the roster closed, the scan directory cleared.
Finished under_the_download_lock(Rosters& rosters, FinishNeeds& needs, JobId job, CloseControl control,
                                 const std::optional<UploadLeftDto>& warned, const sealed::SealingKey& key) {
    // Tried, not waited for: a running download refuses the press at once. The lock lives until
    // this function returns, so it covers the upload record, the close and the clearing.
    auto downloading = rosters.try_downloading();
    if (!downloading.owns_lock()) return Finished{Finished::ADownloadIsRunning{}};

    const auto filed = needs.sign_in.filed_login();
    // The login becomes a directory name under the rosters below, so one that is not a single safe
    // path component must stop here.
    if (!filed || !fs::is_safe_component(filed->login)) return Finished{Finished::CouldNotEndIt{}};
    const std::string& login = filed->login;

    // Stays empty when the device key cannot be read or none is filed; the close is still asked
    // and decides what that means.
    std::optional<std::filesystem::path> journal_directory;
    if (const auto device = needs.keys.filed_public_key(); device && *device)
        journal_directory = rosters.where().journal_root((*device)->compressed()) / std::to_string(job.value);

    const auto scan_dir = scan_dir::ScanDir::of(rosters.where().scans, login, job);
    if (!scan_dir) return Finished{Finished::CouldNotEndIt{}};
    const auto record = needs.ledgers.of(scan_dir->path());
    const std::int64_t now_ms = needs.clock.wall_ms();

    const UploadLeftDto warned_counts = warned.value_or(UploadLeftDto{});
    // The result has two layers. An empty outer one means the record could not be dealt with, an
    // empty inner one means it was let go, and a filled inner one says what stands in the way.
    // Asking before the close means that a refusal here leaves the roster untouched. A first press
    // has no warning and so passes 0 and 0.
    const auto let_go = upload::ledger::let_go(*record, warned_counts.toFix, warned_counts.failed, now_ms);
    if (!let_go) return Finished{Finished::CouldNotEndIt{}};
    if (*let_go) {
        if (const auto* hold = std::get_if<upload::ledger::Hold>(&**let_go)) {
            if (*hold == upload::ledger::Hold::in_progress) return Finished{Finished::AnUploadIsInProgress{}};
            needs.scans.note_fault(std::string(unreadable_record_note));
            return Finished{Finished::TheUploadRecordWillNotRead{}};
        }
        // The counts go back to the page, which hands them in as `warned` on the next press. With
        // 2 to fix and 1 failed, that press asks the record with 2 and 1 instead of 0 and 0.
        return Finished{
            Finished::TheUploadLeftWork{upload::ledger::upload_left_dto(std::get<upload::ledger::Left>(**let_go))}};
    }

    const auto roster_path = store::cache::roster_cache::roster_path(rosters.where().rosters / login, job);
    const auto closed = store::retention::close_roster(roster_path, login, key, journal_directory, true,
                                                       control == CloseControl::done, now_ms, needs.peer_stores);
    Finished answer = finished_of(closed);
    // Only a full removal clears the scan directory; after any other answer it is left as it was.
    // The clearing's own result is dropped, so the job still counts as removed if some of it stays
    // behind.
    if (std::holds_alternative<Finished::Removed>(answer.value)) {
        // What the record let go is the baseline: the clearing asks it again.
        (void)scan::disk::clear_regenerable(*scan_dir, scan::UploadLeft{warned_counts.toFix, warned_counts.failed},
                                            needs.upload_record, now_ms);
    }
    return answer;
}

}  // namespace

wire::Finished to_wire(const Finished& finished) {
    return std::visit(
        [](const auto& arm) -> wire::Finished {
            using F = wire::Finished;
            using T = std::decay_t<decltype(arm)>;
            // The branches are chosen at compile time. The last one takes whatever is not named
            // above and reads its `left`, so a new arm without that member fails to compile until
            // it gets its own branch.
            if constexpr (std::is_same_v<T, Finished::Removed>)
                return F::removed();
            else if constexpr (std::is_same_v<T, Finished::SubjectsStayForNow>)
                return F::subjects_stay_for_now();
            else if constexpr (std::is_same_v<T, Finished::Stale>)
                return F::stale({.detail = {.now = to_wire(arm.now)}});
            else if constexpr (std::is_same_v<T, Finished::EndedButHolding>)
                return F::ended_but_holding();
            else if constexpr (std::is_same_v<T, Finished::CouldNotEndIt>)
                return F::could_not_end_it();
            else if constexpr (std::is_same_v<T, Finished::ADownloadIsRunning>)
                return F::a_download_is_running();
            else if constexpr (std::is_same_v<T, Finished::AScanIsRunning>)
                return F::a_scan_is_running();
            else if constexpr (std::is_same_v<T, Finished::AnUploadIsInProgress>)
                return F::an_upload_is_in_progress();
            else if constexpr (std::is_same_v<T, Finished::TheUploadRecordWillNotRead>)
                return F::the_upload_record_will_not_read();
            else
                return F::the_upload_left_work({.detail = arm.left});
        },
        finished.value);
}

json::Out to_json(const Finished& finished) { return wire::to_json(to_wire(finished)); }

std::string_view word(Reopened reopened) {
    return wire::word(reopened == Reopened::put_back ? wire::Reopened::put_back : wire::Reopened::could_not);
}

Finished finish_job(Rosters& rosters, FinishNeeds& needs, JobId job, CloseControl control,
                    std::optional<UploadLeftDto> warned, const Afterwards& afterwards) {
    needs.scans.settled();
    auto taken = needs.scans.take_or_holder(job, scan::kind::sources);
    // This refusal and the missing key below return before the notices, as nothing about the job
    // has changed yet.
    if (!taken) return Finished{Finished::AScanIsRunning{}};
    const auto key = needs.keys.sealing_key();
    if (!key) return Finished{Finished::CouldNotEndIt{}};  // the slot goes with `taken`
    Finished answer = under_the_download_lock(rosters, needs, job, control, warned, *key);
    // The download lock is already gone here. The slot is let go before the notices, so that
    // whatever they set off does not find the job still held by this finish. Refusals from under
    // the lock send the notices too.
    taken->slot.release();
    afterwards.row_may_have_moved(job);
    afterwards.refresh_job_menu();
    return answer;
}

Reopened reopen_job(Rosters& rosters, SignIn& sign_in, JobId job, const Afterwards& afterwards) {
    // Starts as a failure, so a missing login, an unsafe one and a marker that could not be
    // removed all give the same answer. The notices go out in each case.
    Reopened answer = Reopened::could_not;
    if (const auto filed = sign_in.filed_login(); filed && fs::is_safe_component(filed->login)) {
        const auto path = store::cache::roster_cache::roster_path(rosters.where().rosters / filed->login, job);
        if (store::retention::reopen(path)) answer = Reopened::put_back;
    }
    afterwards.row_may_have_moved(job);
    afterwards.refresh_job_menu();
    return answer;
}

}  // namespace zev::jobs
