/*
 * Turns one `CommitNeeds` into the set of callbacks the commit calls. The two asks about codes
 * first look the job up in the held list and give up without it; the others go straight to their
 * service or are handed over as they are.
 */
#include "desktop/src/commit/services.hpp"

#include <utility>

#include "desktop/src/upload_record/record_tasks.hpp"

namespace zev::commit {

// The lambdas keep a reference to `s`, while the plain members are copied now: replacing `s.whose`
// afterwards does not reach asks already made.
CommitAsks asks_of(CommitNeeds& s) {
    CommitAsks asks;
    asks.whose = s.whose;
    asks.sealing_key = s.sealing_key;
    asks.fetch_codes = [&s](const std::string& login, JobId job,
                            std::int64_t now) -> std::optional<std::vector<provider::PasswordCode>> {
        // Without the job in the held list nothing is asked of the platform.
        const auto record = s.listing.job(job);
        if (!record) return std::nullopt;
        // The upload record's planned pairs; one that will not read gives none.
        const jobs::KnownPasswords known = upload::ledger::passwords_named(s.ledgers, s.scans_root, login, job);
        auto fetched = s.rosters.fetch_codes(s.spending, *record, known, now);
        // Gives the same nullopt as a job that is not held, so the caller cannot tell the two
        // apart.
        if (!fetched) return std::nullopt;
        return std::move(*fetched);
    };
    asks.seal_codes = [&s](const std::string& login, const sealed::SealingKey& key, JobId job,
                           const sealed::codes_cache::CodesBySubject& codes, std::int64_t now) {
        // Looked up afresh, as the held list may have changed since the codes were fetched; false
        // means nothing was sealed.
        const auto record = s.listing.job(job);
        if (!record) return false;
        return s.rosters.seal_codes(login, key, *record, codes, now);
    };
    // The ask takes the key before the job, `retag` the job before the key.
    asks.retag = [&s](const std::string& login, const sealed::SealingKey& key, JobId job) {
        s.tags.retag(login, job, key);
    };
    asks.filed_login = s.filed_login;
    asks.phones = s.phones;
    asks.stage_usage = [&s](const usage::UsageReport& report, std::ostream& err) {
        return usage::stage_report(s.outbox, report, err);
    };
    asks.send_usage = s.send_usage;
    asks.now_ms = s.now_ms;
    return asks;
}

}  // namespace zev::commit
