/*
 * Pulls a job's roster from the platform, seals it on disk, and then adds the access codes, the
 * photo tags and the journals. download_roster finds the job and the key, runs download and tells
 * the rest of the application. Until the roster is written a failure ends in a refusal; after that
 * the download counts as kept, and a later step that fails only leaves its part of the result out.
 * The rest turns steps and outcomes into their wire form and rereads the tags of scanned photos.
 */
#include "desktop/src/jobs/download.hpp"

#include "desktop/src/scan/disk.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"
#include "store/retention/closing.hpp"
#include "store/retention/listing.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

wire::DownloadStage to_wire(DownloadStep step) {
    switch (step) {
        case DownloadStep::subjects:
            return wire::DownloadStage::subjects;
        case DownloadStep::codes:
            return wire::DownloadStage::codes;
        case DownloadStep::journals:
            return wire::DownloadStage::journals;
    }
    return wire::DownloadStage::subjects;
}

std::string_view word(DownloadStep step) { return wire::word(to_wire(step)); }

json::Out to_json(DownloadStep step) { return wire::to_json(wire::DownloadStep{.step = to_wire(step)}); }

// Whatever is thrown stops here, because download calls this between its writes and an exception
// would leave the roster on disk without the steps that follow.
void ProgressChannel::step(DownloadStep step) {
    try {
        send_(to_json(step));
    } catch (...) {
        // A page that went away cannot be told; the download goes on.
    }
}

std::optional<FiledLogin> SessionSignIn::filed_login() {
    auto filed = signing_in_.filed_login();
    if (!filed) return std::nullopt;
    return FiledLogin{filed->first.text(), std::move(filed->second)};
}

wire::RosterRefusal to_wire(RosterRefusal refusal) {
    using W = wire::RosterRefusal;
    switch (refusal) {
        case RosterRefusal::could_not_reach:
            return W::could_not_reach;
        case RosterRefusal::would_not_accept_the_login:
            return W::would_not_accept_the_login;
        case RosterRefusal::nothing_here_mends_it:
            return W::nothing_here_mends_it;
        case RosterRefusal::nobody_on_the_job:
            return W::nobody_on_the_job;
        case RosterRefusal::already_downloading:
            return W::already_downloading;
        case RosterRefusal::could_not_be_kept:
            return W::could_not_be_kept;
        case RosterRefusal::could_not_put_the_job_back:
            return W::could_not_put_the_job_back;
    }
    return W::nothing_here_mends_it;
}

std::string_view word(RosterRefusal refusal) { return wire::word(to_wire(refusal)); }

// Sorts the failures by what can be done: sign in again, try later, or nothing. A rate limit, for
// example, becomes could_not_reach. The first two kinds are also the ones for which download tries
// a renewed token, so the two places should stay in step.
RosterRefusal roster_refusal_of(const provider::ProviderError& error) {
    using K = provider::ProviderError::Kind;
    switch (error.kind()) {
        case K::needs_sign_in:
        case K::not_permitted:
            return RosterRefusal::would_not_accept_the_login;
        case K::rate_limited:
        case K::unavailable:
        case K::no_reply:
            return RosterRefusal::could_not_reach;
        case K::not_found:
        case K::refused:
        case K::unreadable:
        case K::endless:
            return RosterRefusal::nothing_here_mends_it;
    }
    return RosterRefusal::nothing_here_mends_it;
}

wire::Downloaded to_wire(const Downloaded& downloaded) {
    if (const auto* kept = std::get_if<Downloaded::Kept>(&downloaded.value))
        return wire::Downloaded::kept({.detail = {.subjects = kept->subjects,
                                                  .journals = to_wire(kept->journals),
                                                  .codes = kept->codes,
                                                  .noLongerMatching = kept->no_longer_matching}});
    if (const auto* refused = std::get_if<RosterRefusal>(&downloaded.value))
        return wire::Downloaded::refused({.detail = to_wire(*refused)});
    // Reached when the value is neither kept nor a refusal, which leaves SomebodyElsesNow. A new
    // alternative would be sent as that too unless it gets its own branch.
    return wire::Downloaded::somebody_elses_now();
}

json::Out to_json(const Downloaded& downloaded) { return wire::to_json(to_wire(downloaded)); }

std::optional<std::pair<scan::Index, photo::Tagging>> ScanTagRereads::reading(std::string_view login, JobId job,
                                                                              const sealed::SealingKey& key) const {
    const auto dir = scan_dir::ScanDir::of(scans_.where().scans, login, job);
    // None means there is nothing to read, either no scan folder for this login and job or no
    // index in it. The callers pass that on as none, which differs from an empty result.
    if (!dir) return std::nullopt;
    auto index = scan::disk::read_physical_index(*dir);
    if (!index) return std::nullopt;
    photo::Tagging tagging = open_(login, job, photo::TagInputs::of_the_provider(key));
    return std::pair{std::move(*index), std::move(tagging)};
}

std::optional<std::set<std::string>> ScanTagRereads::taken_from(std::string_view login, JobId job,
                                                                const sealed::SealingKey& key) {
    auto read = reading(login, job, key);
    if (!read) return std::nullopt;
    return scan::while_stale(read->first, read->second, photo::WhileStale::NoLongerMatches);
}

void ScanTagRereads::retag(std::string_view login, JobId job, const sealed::SealingKey& key) {
    scan::retag(scans_, login, job, photo::TagInputs::of_the_provider(key), open_, records_);
}

std::optional<std::uint32_t> ScanTagRereads::naming_nobody(std::string_view login, JobId job,
                                                           const sealed::SealingKey& key,
                                                           const std::set<std::string>& photos) {
    // Reads the index and the tags afresh, since no_longer_matching runs a retag between
    // taken_from and this call and an earlier reading would be out of date.
    auto read = reading(login, job, key);
    if (!read) return std::nullopt;
    return scan::naming_nobody(read->first, read->second, photos);
}

namespace {

// A job ended with its names gone is put back before it is pulled again; a
// job ended with its names here keeps its marker (reopening it is its own
// act) and the roster write below is refused.
bool lift_a_standing_marker(const std::filesystem::path& account_folder, const std::filesystem::path& roster_path,
                            JobId job) {
    const auto listed = store::retention::scan(account_folder);
    if (!listed) return true;  // a failed read counts as no rows
    for (const auto& row : *listed) {
        if (row.job != job) continue;
        // Only a job that has ended and holds no names is reopened, and only a failed reopening
        // gives false. Any other state gives true, and the first row for the job decides.
        if (row.state == store::retention::ListingState::ended && !row.holds_names)
            return store::retention::reopen(roster_path).has_value();
        return true;
    }
    // A job without a row has no marker to lift.
    return true;
}

// The one studio the account reaches, in first-seen order; none for none or several.
std::optional<StudioId> settled_studio(const std::vector<StudioId>& studios) {
    // Studios 3 and 3 settle on 3, while 3 and 5 give none, as does an empty list.
    std::vector<StudioId> distinct;
    for (const StudioId& studio : studios)
        if (std::find(distinct.begin(), distinct.end(), studio) == distinct.end()) distinct.push_back(studio);
    if (distinct.size() != 1) return std::nullopt;
    return distinct.front();
}

std::uint32_t no_longer_matching(TagRereads& tags, std::string_view login, JobId job, const sealed::SealingKey& key) {
    // The photos must be asked for before the retag, which brings the tags up to date and ends the
    // stale state this reads. The retag runs even when no photo was taken, and only the count is
    // skipped.
    std::set<std::string> taken = tags.taken_from(login, job, key).value_or(std::set<std::string>{});
    tags.retag(login, job, key);
    if (taken.empty()) return 0;
    return tags.naming_nobody(login, job, key, taken).value_or(0);
}

}  // namespace

Downloaded download(Rosters& rosters, DownloadNeeds& needs, const Job& job, const sealed::SealingKey& key,
                    std::int64_t now_ms, Saying& saying) {
    // Held until this function returns, so one download runs at a time. A second is refused at
    // once and does not wait.
    auto downloading = rosters.try_downloading();
    if (!downloading.owns_lock()) return Downloaded{RosterRefusal::already_downloading};

    const auto filed = needs.sign_in.filed_login();
    // A login names folders: only one safe path component may.
    if (!filed || !fs::is_safe_component(filed->login)) return Downloaded{RosterRefusal::would_not_accept_the_login};
    const std::string login = filed->login;
    const auto account_folder = rosters.where().rosters / login;
    const auto roster_path = store::cache::roster_cache::roster_path(account_folder, job.id);

    // Done before the network is asked, so a later refusal can still leave the job reopened.
    if (!lift_a_standing_marker(account_folder, roster_path, job.id))
        return Downloaded{RosterRefusal::could_not_put_the_job_back};

    saying.step(DownloadStep::subjects);
    net::Spending& spending = needs.sign_in.spending();
    const auto held = spending.token_to_spend();
    if (!held) return Downloaded{RosterRefusal::would_not_accept_the_login};
    auto pull = rosters.pulled(held->token, job);
    // Only a refused login earns a second try, and only one. If no renewed token comes, the first
    // error stands and is the one reported below.
    if (!pull && (pull.error().kind() == provider::ProviderError::Kind::needs_sign_in ||
                  pull.error().kind() == provider::ProviderError::Kind::not_permitted)) {
        if (const auto renewed = after_a_refusal(spending, held->token, now_ms))
            pull = rosters.pulled(renewed->token, job);
    }
    if (!pull) return Downloaded{roster_refusal_of(pull.error())};
    auto roster = pull->roster(rosters.client());
    // Nothing has been written yet, so a roster already on disk stays as it was.
    if (!roster) return Downloaded{RosterRefusal::nobody_on_the_job};

    // The pull can take long enough for the sign-in to change. Asking again just before the write
    // keeps a roster from being filed for an account that has gone.
    const auto again = needs.sign_in.filed_login();
    if (!again || again->login != login) return Downloaded{Downloaded::SomebodyElsesNow{}};

    const zev::sealed::roster_cache::CachedRoster cached{login, job.id, settled_studio(filed->studios), now_ms,
                                                         std::move(*roster)};
    // Each write takes a newly drawn nonce, as using one twice under the same key would weaken the
    // sealing. Without one the roster is not written.
    const auto drawn = nonce();
    if (!drawn) return Downloaded{RosterRefusal::could_not_be_kept};
    const auto written = store::cache::roster_cache::write(roster_path, cached, key, *drawn, false);
    if (!written) return Downloaded{RosterRefusal::could_not_be_kept};

    Downloaded::Kept kept;
    kept.subjects = written->digest.subjects;

    saying.step(DownloadStep::codes);
    // Codes that cannot be fetched leave kept.codes unset and the download goes on, so the page
    // can tell a roster without codes from a refusal.
    if (auto rows = rosters.fetch_codes(spending, job, KnownPasswords{}, now_ms))
        kept.codes = rosters.seal_codes(login, key, job, every_active_code(*rows), now_ms);
    kept.no_longer_matching = no_longer_matching(needs.tags, login, job.id, key);

    saying.step(DownloadStep::journals);
    kept.journals = journal_step(rosters.where(), login, job.id, key, needs.keys, needs.relay);
    // Files the journals' outcome with the time the download began, not the time it ended.
    rosters.observe(job.id, Observed{kept.journals, now_ms});
    return Downloaded{std::move(kept)};
}

Downloaded download_roster(Rosters& rosters, const Listing& listing, DownloadNeeds& needs, JobId id, Saying& saying,
                           const Afterwards& afterwards) {
    const auto job = listing.job(id);
    // A job missing from the list is answered with the same refusal as a missing login, before the
    // key is asked for.
    if (!job) return Downloaded{RosterRefusal::would_not_accept_the_login};
    const auto key = needs.keys.sealing_key();
    if (!key) return Downloaded{RosterRefusal::could_not_be_kept};
    // One reading of the clock serves the whole download, so the roster, the codes and the
    // observation carry the same time.
    const std::int64_t now_ms = needs.relay.clock.wall_ms();
    Downloaded downloaded = download(rosters, needs, *job, *key, now_ms, saying);
    // Told after refusals too, since a marker may have been lifted before the pull failed. By now
    // download has returned and let go of its lock, so a listener may start another.
    afterwards.row_may_have_moved(id);
    afterwards.refresh_job_menu();
    return downloaded;
}

}  // namespace zev::jobs
