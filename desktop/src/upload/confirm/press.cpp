/*
 * Carries one press of Upload through a chain of checks to two lasting records: the begun and
 * planned event in the job's ledger, then the job's entry in the account's queue. upload_job
 * reaches the application through PressNeeds and returns a refusal at the first step that fails.
 * The job is read once without the slot, to compare the sheet, and its plan is read and printed
 * again with the slot taken, since it may have altered in between. The press number that the
 * ledger gives back ties the kept upload, the queue entry and the answer together.
 */
#include "desktop/src/upload/confirm/press.hpp"

#include <algorithm>

#include "desktop/src/update/scheme_named.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload_record/record_tasks.hpp"

namespace zev::upload::confirm {

namespace {

UploadPressed refused(NotReady::Why why) { return UploadPressed{NotReady::of(why)}; }

}  // namespace

// An empty list gives []. A field a"b followed by c gives ["a\"b", "c"]; characters other than the
// quote and the backslash go in as they are.
std::string fields_text(const std::vector<std::string>& fields) {
    std::string out = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        for (char c : fields[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

UploadPressed upload_job(PressNeeds& needs, JobId job, const std::vector<std::string>& fields,
                         const std::string& seen) {
    using Why = NotReady::Why;
    // 1. Only a scheme the platform offers can be pressed.
    const auto scheme = update::scheme_named(fields, [&] {
        // The one-album scheme is on the list whatever the rules say; the field schemes are those
        // the platform's rules offer.
        std::vector<matching::AlbumScheme> offered{{matching::AlbumScheme::One{}}};
        for (auto& by_fields : matching::FieldScheme::offered(needs.platform().rules))
            offered.push_back({std::move(by_fields)});
        return offered;
    });
    if (!scheme) {
        needs.note_fault("upload of job " + std::to_string(job.value) + ": no scheme " + fields_text(fields));
        return refused(Why::fault);
    }
    // 2. Read again under that scheme.
    ReadAnswer answer = needs.read_upload(job, fields);
    // A NotReady from the read goes out with its payload untouched, while a stopped read has
    // nothing to tell and becomes a fault.
    if (auto* reason = std::get_if<NotReady>(&answer)) return UploadPressed{std::move(*reason)};
    if (std::holds_alternative<ReadStopped>(answer)) return refused(Why::fault);
    PressRead& read = std::get<PressRead>(answer);
    // 3. The sheet's print must still be the read's.
    const std::vector<wire::SchemeShown>& schemes = read.shown.schemes;
    // The read was narrowed to the pressed scheme, so the first one shown is the one to compare
    // with `seen`. A mismatch ends the press before the slot is asked for.
    if (schemes.empty() || schemes[0].print != seen) return refused(Why::changed);
    // 4. The plan print the sheet was made of.
    const std::vector<std::string> plan_prints = read.survey.plan_prints();
    // Kept for step 10, where the first of these is compared with a print of the plan as it stands
    // by then.
    if (plan_prints.empty()) return refused(Why::changed);

    // 5, 6. The slot under the commit kind.
    needs.settled();
    auto slot = needs.take_slot(job);
    if (auto* holder = std::get_if<scan::SlotHolder>(&slot)) {
        NotReady r = NotReady::of(Why::slot_held);
        r.by = *holder;
        return UploadPressed{r};
    }
    std::shared_ptr<void> slot_guard = std::get<std::shared_ptr<void>>(slot);
    // 7. Hidden marks stand still while the plan is confirmed.
    std::shared_ptr<void> hides = needs.hold_hides();
    // 8. What the plan delivers.
    DeliveredAnswer delivered = needs.delivered(job, read.login);
    // Both kinds of refusal go through sheet::not_confirmed, so a "no-login" word met here comes
    // out as the no_login reason.
    if (auto* readiness = std::get_if<CommitReadiness>(&delivered))
        return UploadPressed{sheet::not_confirmed(NotConfirmed{NotConfirmed::Blocked{*readiness}})};
    if (auto* refusal = std::get_if<CommitRefusal>(&delivered))
        return UploadPressed{sheet::not_confirmed(NotConfirmed{NotConfirmed::Unread{*refusal}})};
    const Delivered& plan = std::get<Delivered>(delivered);
    // 9. The job's upload record.
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(plan.scan_dir);
    std::shared_ptr<ledger::UploadLedger> handle = needs.ledgers().of(dir.path());
    auto record = handle->read();
    if (!record) {
        needs.note_fault(record.error().message());
        return refused(Why::fault);
    }
    // 10. Prepare and print again.
    auto prepared_upload = prepared(job, plan, read.survey, read.passwords, fields, *record, needs.platform());
    if (!prepared_upload) {
        // The texts are noted before the conversion because not_confirmed leaves them out of the
        // answer.
        if (auto* kept = std::get_if<NotConfirmed::NotKept>(&prepared_upload.error().value))
            needs.note_fault(kept->text);
        if (auto* fault = std::get_if<NotConfirmed::Fault>(&prepared_upload.error().value))
            needs.note_fault(fault->text);
        return UploadPressed{sheet::not_confirmed(prepared_upload.error())};
    }
    Prepared& confirmed = *prepared_upload;
    std::map<SubjectId, std::string> names;
    // emplace keeps the first name if a subject id comes up twice.
    for (const roster::Subject& s : plan.subjects)
        names.emplace(s.id, roster::joined(s.given_name, s.family_name, " "));
    const WhoseMap people = whose(read.passwords, names);
    // Compares what would be sent now with what the sheet was made of. It must stay ahead of
    // ledger::confirm, so that a plan that has changed is refused without a press being recorded.
    if (sheet::plan_print(confirmed, people) != plan_prints.front()) return refused(Why::changed);
    // 11. Record the press: begun and planned in one write, read back.
    const Planned totals = planned(confirmed.upload, plan.rows, read.passwords);
    ledger::Event::Planned planned_event;
    planned_event.bytes = totals.bytes;
    for (const auto& [password, subject] : totals.subjects) planned_event.subjects.push_back({password, subject});
    auto after = ledger::confirm(*handle, needs.now_ms(), confirmed.upload.frames.size(), planned_event);
    if (!after) {
        needs.note_fault(after.error().message());
        return refused(Why::not_kept);
    }
    // The ledger's count names this press from here on: it is kept, queued, checked again and
    // returned.
    const std::uint32_t press = after->begun;
    // 12. Let go of the hides and the slot.
    hides.reset();
    slot_guard.reset();
    // Set before queue::keep writes the file, so the kept upload carries the same number as the
    // queue entry.
    confirmed.press = press;
    // 13. The queue entry's studio and time.
    const std::optional<StudioId> studio = plan.studio ? plan.studio : read.studio;
    // Taken before the queue lock is asked for, so time spent waiting for the lock does not count
    // in pressed_at.
    const std::int64_t pressed_at = needs.now_ms();
    // 14. Enqueue under the engine's queue lock.
    {
        if (confirmed.upload.job != job) {
            needs.note_fault("upload of job " + std::to_string(job.value) + ": confirmed again since");
            return refused(Why::fault);
        }
        std::shared_ptr<void> queue_held = needs.queue_lock();
        auto now = handle->read();
        if (!now) {
            needs.note_fault(now.error().message());
            return refused(Why::not_kept);
        }
        // If this press recorded 3 and the ledger now says 4, or nothing is in progress, the job
        // has moved on. Going further would put the older upload and number over the newer ones.
        if (!now->in_progress || now->begun != press) {
            needs.note_fault("upload of job " + std::to_string(job.value) + ": confirmed again since");
            return refused(Why::fault);
        }
        needs.pressed(job, press);
        // The upload is written before the queue entry: when keep fails, no entry is added that
        // would point to an upload that is not there.
        if (auto kept = queue::keep(dir, confirmed); !kept) {
            needs.note_fault(kept.error().message());
            return refused(Why::not_kept);
        }
        const queue::Queued entry{job, studio.value_or(StudioId{0}), pressed_at, press};
        if (auto queued = queue::press(needs.where(), read.login, entry, needs.now_ms()); !queued) {
            needs.note_fault(queued.error().message());
            return refused(Why::not_kept);
        }
    }
    // 15. Ask for a run; 16. answer.
    needs.run_uploads();
    return UploadPressed{press};
}

}  // namespace zev::upload::confirm
