/*
 * Reads one job for the upload sheet and turns the outcome into the command's reply. The read
 * passes a row of gates, each returning its own reason, before it touches the engine's kept state.
 * It then takes a token, the kept reading and the remembered digests, runs the survey and sorts
 * its answer into a sheet, a reason or a stop. The forget and drop counts are sampled before the
 * survey and used after it, so what is discarded meanwhile is not brought back.
 */
#include "desktop/src/upload/confirm/read.hpp"

#include "wire/records.hpp"

namespace zev::upload::confirm {

std::optional<std::string> whose(SignedIn& signed_in) {
    // The filed login is asked for only when no session is held, so a held session wins even if
    // the two differ.
    if (auto held = signed_in.holding_login()) return held;
    return signed_in.filed_login();
}

namespace sheet {

NotReady not_read(const NotRead& reason) {
    using Why = NotReady::Why;
    switch (reason.kind) {
        case NotRead::Kind::signed_out:
            return NotReady::of(Why::signed_out);
        case NotRead::Kind::renewing:
        case NotRead::Kind::asked_to_wait:
            return NotReady::of(Why::waiting);
        case NotRead::Kind::installing:
            return NotReady::of(Why::installing);
        case NotRead::Kind::login_refused:
            return NotReady::of(Why::login_refused);
        case NotRead::Kind::unreachable:
            return NotReady::of(Why::unreachable);
        case NotRead::Kind::not_kept:
            return NotReady::of(Why::not_kept);
        // A stop without a remedy, or with one the sheet has no reason for, ends as a fault; only
        // the album remedy carries data along, its album list.
        case NotRead::Kind::job_stop: {
            if (!reason.remedy) break;
            switch (reason.remedy->kind) {
                case Remedy::Kind::sign_in_again:
                    return NotReady::of(Why::login_refused);
                case Remedy::Kind::download_again:
                    return NotReady::of(Why::download_again);
                case Remedy::Kind::try_later:
                    return NotReady::of(Why::try_later);
                case Remedy::Kind::album_for_everyone: {
                    NotReady r = NotReady::of(Why::album_for_everyone);
                    r.albums = reason.remedy->albums;
                    return r;
                }
                case Remedy::Kind::free_space:
                case Remedy::Kind::contact_support:
                    break;
            }
            break;
        }
        case NotRead::Kind::not_listed:
        case NotRead::Kind::stopped:
        case NotRead::Kind::internal:
            break;
    }
    return NotReady::of(Why::fault);
}

}  // namespace sheet

ReadResult read_upload(ReadNeeds& needs, JobId job, const std::optional<std::vector<std::string>>& scheme,
                       Freshness freshness, bool asked) {
    using Why = NotReady::Why;
    // 1 to 5: the read's inputs.
    const std::optional<std::string> login = whose(needs.signed_in());
    if (!login) return NotReady::of(Why::no_login);
    if (!needs.has_sealing_key()) {
        NotReady r = NotReady::of(Why::unread);
        r.refusal = CommitRefusal{"no-key"};
        return r;
    }
    // `other` does not turn the read away; any other holder does, and is passed on in `by`.
    if (auto holder = needs.holder_against(job); holder && *holder != scan::SlotHolder::other) {
        NotReady r = NotReady::of(Why::slot_held);
        r.by = *holder;
        return r;
    }
    if (!needs.listed(job)) {
        needs.note_fault("upload of job " + std::to_string(job.value) + ": not in the job list");
        return NotReady::of(Why::fault);
    }
    // 6 to 8.
    const std::int64_t now = needs.monotonic_now();
    // The refresh discards come before the counts below are sampled; sampled earlier, the read's
    // own discards would look like someone else's and its results would not be stored.
    if (freshness == Freshness::refresh) {
        needs.forget(job);
        needs.let_go_of_digests(*login, job);
    }
    const std::uint64_t forgotten = needs.forget_count(job);
    const std::uint64_t dropped = needs.digests_dropped(job);
    // 9, 10: the token and the kept reading.
    const std::optional<std::string> token = needs.token_of(*login);
    if (!token) return NotReady::of(Why::signed_out);
    std::optional<KeptReading> kept;
    if (freshness != Freshness::refresh) kept = needs.kept(*login, *token, job, now, freshness == Freshness::any_age);
    const std::int64_t read_at = kept ? kept->instant : now;
    // 11, 12: the survey owns the remembered digests while it runs.
    const std::uint64_t counter = needs.counter();
    RememberedFiles digests = needs.take_digests(job);
    SurveyAnswer answer = needs.survey_with(job, *login, now, freshness, kept, digests, asked, scheme);
    // Digests dropped while the survey had them stay dropped: the set goes back only if the drop
    // count has not moved. This runs before the answer is looked at, so a stopped or failed survey
    // still returns them.
    if (needs.digests_dropped(job) == dropped) needs.put_digests(job, std::move(digests));

    if (auto* reason = std::get_if<NotRead>(&answer)) {
        // A cancel leaves the kept reading alone, whereas every other `NotRead` reason forgets it.
        if (reason->kind == NotRead::Kind::stopped) return Stopped{};
        needs.forget(job);
        return sheet::not_read(*reason);
    }
    if (auto* reason = std::get_if<NotReady>(&answer)) {
        if (reason->why == Why::without_a_password) needs.forget(job);
        return *reason;
    }
    // 13: read.
    SurveyDone& done = std::get<SurveyDone>(answer);
    SheetRead read;
    if (freshness == Freshness::any_age) read.pressed = Pressed{*login, *token, now, read_at, counter, done.provided};
    // The outer optional decides whether to keep at all, the inner one which instant: empty means
    // `now`, 320 means 320. Passing `forgotten` lets a forget made during the survey win.
    if (done.keep) needs.keep(job, *login, *token, done.keep->value_or(now), forgotten);
    const std::optional<Ahead> ahead = needs.ahead(*login, job);
    // Drawn before the moves below, which take away the survey and reading it draws from.
    read.shown = sheet::shown(done.survey, done.reading, ahead);
    read.survey = std::move(done.survey);
    read.reading = std::move(done.reading);
    read.passwords = std::move(done.passwords);
    read.login = *login;
    return read;
}

json::Out surveying(const ReadResult& result) {
    using U = wire::Surveying;
    if (const auto* read = std::get_if<SheetRead>(&result)) return wire::to_json(U::surveyed({.detail = read->shown}));
    if (const auto* reason = std::get_if<NotReady>(&result))
        return wire::to_json(U::not_ready({.detail = to_wire(*reason)}));
    return wire::to_json(U::stopped());
}

}  // namespace zev::upload::confirm
