/*
 * Gathers what a job's upload needs and prepares it under each scheme. The login is checked first;
 * then the delivery and the upload record are read while the job slot is held and moved out of
 * that block, so the longer preparation works on its own data. Schemes are prepared in order into
 * one Survey, and the first that fails ends the step. Whose passwords they are and the tiles are
 * worked out last.
 */
#include "desktop/src/upload/confirm/prepare_step.hpp"

#include "desktop/src/commit/reading.hpp"
#include "desktop/src/commit/records.hpp"

namespace zev::upload::confirm {

// Takes its argument by value and moves the large parts out of it, so a caller that is done with
// the reading should pass it by move.
Delivered delivered_of(JobId job, commit::Delivered delivered) {
    Delivered out;
    out.job = job;
    out.folder = std::move(delivered.folder);
    out.scan_dir = delivered.scan_dir.path();
    out.deliveries = std::move(delivered.plan.deliveries);
    out.group_photos = std::move(delivered.plan.group_photos);
    out.subjects = std::move(delivered.subjects);
    out.dimensions = std::move(delivered.dimensions);
    out.rows = std::move(delivered.rows);
    out.names = std::move(delivered.names);
    out.studio = delivered.studio;
    for (const DimensionField& field : delivered.arrangement) out.fields.push_back(field.text());
    // The usage is paired with the studio id from the same counts; without counts it stays absent.
    if (delivered.counts) out.usage = Counted{delivered.counts->studio_id.value, std::move(delivered.counts->usage)};
    return out;
}

DeliveredAnswer read_delivered(PrepareNeeds& needs, JobId job, const std::string& login) {
    const auto key = needs.sealing_key();
    // Without a key the answer is a refusal before any commit reading is attempted.
    if (!key) return CommitRefusal{"no-key"};
    auto read = commit::delivered(needs.commits, login, *key, job, commit::platform_limits(), needs.phones(job));
    if (auto* got = std::get_if<commit::Delivered>(&read)) return delivered_of(job, std::move(*got));
    const commit::Reading& reading = std::get<commit::Reading>(read);
    // The word comes from the refusal's JSON form, and is empty if that form has no such key.
    if (const auto* refusal = std::get_if<commit::CommitRefusal>(&reading.value))
        return CommitRefusal{commit::write_json(*refusal).value("refusal", "")};
    CommitReadiness blocked;
    for (const auto& blocker : std::get<commit::CommitReadinessDto>(reading.value).blockers)
        blocked.blockers.push_back(blocker);
    return blocked;
}

std::variant<Survey, NotReady> prepare_survey(PrepareNeeds& needs, JobId job, const std::string& login,
                                              const provider::JobPasswords& passwords, bool asked) {
    // Tested before the slot is asked for, so a changed login neither waits nor takes it.
    if (whose(needs.signed_in) != login) return NotReady::of(NotReady::Why::no_login);
    if (asked) needs.scans.settled();

    // Under the job slot: what the plan delivers and what was sent.
    std::optional<Delivered> delivered;
    std::optional<ledger::Record> record;
    std::vector<std::string> fields;  // the names' fields
    {
        auto taken = needs.scans.take_or_holder(job, scan::kind::upload_survey);
        if (!taken) {
            NotReady r = NotReady::of(NotReady::Why::slot_held);
            r.by = scan::holder_as_seen_by(taken.error(), job);
            return r;
        }
        auto read = read_delivered(needs, job, login);
        if (auto* refusal = std::get_if<CommitRefusal>(&read))
            return sheet::not_confirmed(NotConfirmed{NotConfirmed::Unread{std::move(*refusal)}});
        if (auto* blocked = std::get_if<CommitReadiness>(&read))
            return sheet::not_confirmed(NotConfirmed{NotConfirmed::Blocked{std::move(*blocked)}});
        delivered = std::move(std::get<Delivered>(read));
        // Copied, not moved, because `delivered` is still passed whole to the preparation below.
        fields = delivered->fields;
        auto sent = needs.ledgers.of(delivered->scan_dir)->read();
        // The preparation asks the record for each album's highest place, so an unreadable record
        // ends the step instead of counting as an empty one.
        if (!sent) {
            needs.scans.note_fault("upload of job " + std::to_string(job.value) + ": the upload record would not read");
            return NotReady::of(NotReady::Why::fault);
        }
        record = std::move(*sent);
    }

    Survey survey;
    survey.studio = delivered->studio;
    survey.fields = std::move(fields);
    // The inner braces make one empty scheme, the one-album case, which therefore comes first: two
    // offered schemes give three rounds.
    std::vector<std::vector<std::string>> schemes{{}};
    for (auto& offered : needs.offered()) schemes.push_back(std::move(offered));
    for (auto& scheme : schemes) {
        auto prepared = upload::confirm::prepared(job, *delivered, survey, passwords.passwords, std::move(scheme),
                                                  *record, needs.platform);
        if (!prepared) {
            if (const auto* fault = std::get_if<NotConfirmed::Fault>(&prepared.error().value))
                needs.scans.note_fault(fault->text);
            return sheet::not_confirmed(prepared.error());
        }
        // Added before the next round, which reads the job of the first upload from this list.
        survey.prepared.push_back(std::move(*prepared));
    }
    survey.whose = whose(passwords.passwords, delivered->names);
    survey.tiles = tiles(job, survey.prepared, delivered->rows);
    return survey;
}

}  // namespace zev::upload::confirm
