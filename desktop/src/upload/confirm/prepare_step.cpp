#include "desktop/src/upload/confirm/prepare_step.hpp"

#include "desktop/src/commit/reading.hpp"
#include "desktop/src/commit/records.hpp"

namespace zev::upload {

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
    if (delivered.counts) out.usage = Counted{delivered.counts->studio_id.value, std::move(delivered.counts->usage)};
    return out;
}

namespace {

// The commit's refusal by its word, the commit's readiness by its blockers.
NotReady not_ready_of(const commit::Reading& reading) {
    if (const auto* refusal = std::get_if<commit::CommitRefusal>(&reading.value)) {
        const json::Out written = commit::write_json(*refusal);
        return sheet::not_confirmed(NotConfirmed{NotConfirmed::Unread{CommitRefusal{written.value("refusal", "")}}});
    }
    CommitReadiness blocked;
    for (const auto& blocker : std::get<commit::CommitReadinessDto>(reading.value).blockers)
        blocked.blockers.push_back(commit::write_json(blocker));
    return sheet::not_confirmed(NotConfirmed{NotConfirmed::Blocked{std::move(blocked)}});
}

}  // namespace

std::variant<Survey, NotReady> prepare_survey(PrepareNeeds& needs, JobId job, const std::string& login,
                                              const JobPasswords& passwords, bool asked) {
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
        const auto key = needs.sealing_key();
        if (!key) return sheet::not_confirmed(NotConfirmed{NotConfirmed::Unread{CommitRefusal{"no-key"}}});
        auto read = commit::delivered(needs.commits, login, *key, job, commit::platform_limits(), needs.phones(job));
        if (auto* reading = std::get_if<commit::Reading>(&read)) return not_ready_of(*reading);
        for (const DimensionField& field : std::get<commit::Delivered>(read).arrangement)
            fields.push_back(field.text());
        delivered = delivered_of(job, std::move(std::get<commit::Delivered>(read)));
        auto sent = needs.ledgers.of(delivered->scan_dir)->read();
        if (!sent) {
            needs.scans.note_fault("upload of job " + std::to_string(job.value) + ": the upload record would not read");
            return NotReady::of(NotReady::Why::fault);
        }
        record = std::move(*sent);
    }

    Survey survey;
    survey.studio = delivered->studio;
    survey.fields = std::move(fields);
    std::vector<std::vector<std::string>> schemes{{}};
    for (auto& offered : needs.offered()) schemes.push_back(std::move(offered));
    for (auto& scheme : schemes) {
        auto prepared = upload::prepared(job, *delivered, survey, passwords.passwords, std::move(scheme), *record,
                                         needs.platform);
        if (!prepared) {
            if (const auto* fault = std::get_if<NotConfirmed::Fault>(&prepared.error().value))
                needs.scans.note_fault(fault->text);
            return sheet::not_confirmed(prepared.error());
        }
        survey.prepared.push_back(std::move(*prepared));
    }
    survey.whose = whose(passwords.passwords, delivered->names);
    survey.tiles = tiles(job, survey.prepared, delivered->rows);
    return survey;
}

}  // namespace zev::upload
