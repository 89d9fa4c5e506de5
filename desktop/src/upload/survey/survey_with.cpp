/*
 * Works out, for each scheme a job can be uploaded under, what an upload would send and change.
 * Control runs through numbered steps, and each can end the survey early with a halt or a reason
 * for the sheet. Platform data is read once and shared by all schemes, while every scheme gets its
 * own run with the record replayed into it. The remembered file states in the caller's slot pass
 * from the reading after the plan into each scheme's run and back, so later runs start from what
 * earlier ones read.
 */
#include "desktop/src/upload/survey/survey_with.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>

#include "desktop/src/upload/albums/followed.hpp"
#include "desktop/src/upload/albums/reading.hpp"
#include "desktop/src/upload/albums/standing.hpp"
#include "core/support/try.hpp"

namespace zev::upload::survey {

using ledger::Halt;

engine::Prepared engine_plan(JobId job, const confirm::Prepared& prepared) {
    engine::Prepared out = engine::Prepared::nothing(job);
    out.press = prepared.press;
    out.folder = prepared.folder;
    out.frames = prepared.upload.frames;
    // With folder /job, a frame a.jpg at /job/a.jpg is left out, while one at /job/day2/a.jpg is
    // entered with its path.
    out.one_album = prepared.upload.one_album;
    // Only the frames that do not sit at the folder under their own name.
    for (const auto& [frame, path] : prepared.paths)
        if (path != prepared.folder / frame) out.paths.emplace(frame, path);
    return out;
}

// Turns the nested halt variants into one flat kind. A pause outside the four named ones becomes
// not_listed, and a queue stop outside the two named ones becomes not_kept.
confirm::NotRead not_read_of(const Halt& halt) {
    confirm::NotRead out;
    std::visit(
        [&out](const auto& arm) {
            using A = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<A, Halt::Stopped>) {
                out.kind = confirm::NotRead::Kind::stopped;
            } else if constexpr (std::is_same_v<A, Halt::Paused>) {
                std::visit(
                    [&out](const auto& pause) {
                        using P = std::decay_t<decltype(pause)>;
                        if constexpr (std::is_same_v<P, ledger::Pause::SignedOut>)
                            out.kind = confirm::NotRead::Kind::signed_out;
                        else if constexpr (std::is_same_v<P, ledger::Pause::Renewing>)
                            out.kind = confirm::NotRead::Kind::renewing;
                        else if constexpr (std::is_same_v<P, ledger::Pause::Installing>)
                            out.kind = confirm::NotRead::Kind::installing;
                        else if constexpr (std::is_same_v<P, ledger::Pause::AskedToWait>)
                            out.kind = confirm::NotRead::Kind::asked_to_wait;
                        else
                            out.kind = confirm::NotRead::Kind::not_listed;
                    },
                    arm.pause.value);
            } else if constexpr (std::is_same_v<A, Halt::Queue>) {
                std::visit(
                    [&out](const auto& stop) {
                        using Q = std::decay_t<decltype(stop)>;
                        if constexpr (std::is_same_v<Q, ledger::QueueStop::LoginRefused>)
                            out.kind = confirm::NotRead::Kind::login_refused;
                        else if constexpr (std::is_same_v<Q, ledger::QueueStop::Unreachable>)
                            out.kind = confirm::NotRead::Kind::unreachable;
                        else
                            out.kind = confirm::NotRead::Kind::not_kept;
                    },
                    arm.stop.value);
            }
        },
        halt.value);
    // Runs after the visit, so a halt that can be seen as a job stop ends as job_stop whatever
    // kind was set above. The remedy is filled only when the ledger has a stopped form for it.
    if (auto stop = halt.as_job_stop()) {
        out.kind = confirm::NotRead::Kind::job_stop;
        if (auto stopped = ledger::Stopped::of_job(*stop)) {
            out.remedy = stopped->remedy;
        }
    }
    return out;
}

StandingOf planned_standings(const roster::Upload& rules) {
    // The rules are captured by copy, so the returned function may outlive the argument. The run
    // gets the albums held for everyone before the standings are worked out from it.
    return [rules](engine::JobRun& run, const Provided& provided) {
        *run.for_everyone.lock() = provided.for_everyone;
        albums::Standing standing = albums::standing_of(run, rules, provided.albums, provided.pages);
        Standings out;
        for (const auto& [frame, state] : standing.states) {
            // Two states cost no change: a photo already here, and one in another album that stays
            // there. Every other state counts one, so two here, one that stays and three others
            // give 3.
            const auto* elsewhere = std::get_if<confirm::PhotoState::Elsewhere>(&state.value);
            if (!std::holds_alternative<confirm::PhotoState::Here>(state.value) &&
                !(elsewhere && elsewhere->fare == confirm::PhotoState::Elsewhere::Fare::stays))
                ++out.changes;
        }
        // Must come before the states are moved out below, since it reads them.
        out.followed = albums::followed_frames(run.prepared, standing.states);
        out.albums = std::move(standing.albums);
        out.states = std::move(standing.states);
        out.to_send = standing.to_send;
        return out;
    };
}

namespace {

// The run with the survey's settings: photo files read three at a time.
std::unique_ptr<engine::JobRun> survey_run(SurveyMeans& means, engine::Prepared plan) {
    auto run = means.make_run(std::move(plan));
    run->reads_at_once = 3;
    // Each run gets its own three permits, so the limit holds per run and isn't shared between
    // runs.
    run->reads = std::make_shared<engine::Permits>(3);
    return run;
}

// Writes the fields as a quoted list for the fault note, with a backslash before quotes and
// backslashes. The fields a"b and c give ["a\"b", "c"], and no fields give [].
std::string scheme_text(const std::vector<std::string>& fields) {
    std::string out = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : fields[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

// Frames of the replayed record outside the plan that hold a photo the
// operator did not hide and that is not listed to fix; none when the hidden
// photos would not read.
std::uint64_t left_behind(engine::JobRun& run, const confirm::Prepared& prepared) {
    // The variant holds a set only when the hidden photos could be read. Without it a hidden photo
    // can't be told from one left behind, so nothing is counted.
    const auto* hidden = std::get_if<std::set<std::string>>(&run.hidden);
    if (!hidden) return 0;
    std::set<std::string> planned;
    // If the record holds photos for a, b, c and d, the plan has a, b is hidden and c is listed to
    // fix, only d counts and the result is 1.
    for (const provider::UploadFrame& frame : prepared.upload.frames) planned.insert(frame.photo);
    std::uint64_t n = 0;
    auto record = run.record();
    for (const auto& [name, frame] : record->frames)
        if (!planned.contains(name) && !hidden->contains(name) && frame.photo && !record->listed_to_fix(name)) ++n;
    return n;
}

}  // namespace

std::expected<SurveyReading, Unsurveyed> survey_with(SurveyMeans& means, SurveyAsk& ask) {
    // 1, 2: the base run over an empty plan, the record replayed into it.
    net::RequestPermits permits{std::max<std::uint32_t>(1, means.engine.tuning.starting_in_flight())};
    // A copy, so putting this survey's own pool into it leaves the caller's means as they were.
    SurveyRunOf::Means platform = means.platform;
    platform.permits = &permits;
    auto base = survey_run(means, engine::Prepared::nothing(ask.job));
    if (auto halt = base->reload()) return std::unexpected(*halt);
    // No studio yet: it is known only after the prepare step, which itself needs the passwords
    // from this run's reading.
    SurveyRunOf base_survey(*base, platform, ask.hooks.stop, std::nullopt);

    // 3: the first platform reading.
    auto before = ZEV_TRY(first_reading(base_survey, ask.kept, ask.freshness));

    // 4: the caller's prepare step.
    auto prepared = ask.prepare(before.passwords);
    if (auto* reason = std::get_if<confirm::NotReady>(&prepared)) return std::unexpected(*reason);
    confirm::Survey survey = std::move(std::get<confirm::Survey>(prepared));

    // 5: the asked scheme.
    if (ask.scheme) {
        // The match is held apart because the loop is still walking survey.prepared; it replaces
        // the survey only afterwards. The first scheme with equal fields wins.
        std::optional<confirm::Survey> narrowed;
        for (std::size_t i = 0; i < survey.prepared.size() && !narrowed; ++i)
            if (survey.prepared[i].upload.scheme == *ask.scheme) narrowed = survey.only(i);
        if (!narrowed || narrowed->prepared.empty()) {
            means.note_fault(fmt::format("upload of job {}: no scheme {}", ask.job.value, scheme_text(*ask.scheme)));
            return std::unexpected(confirm::NotReady::of(confirm::NotReady::Why::fault));
        }
        survey = std::move(*narrowed);
    }
    // 6: the studio.
    if (!survey.studio) {
        means.note_fault(fmt::format("upload of job {}: the names name no studio", ask.job.value));
        return std::unexpected(confirm::NotReady::of(confirm::NotReady::Why::fault));
    }
    // 7: a stop.
    const auto stopped = [&ask] { return ask.hooks.stop && ask.hooks.stop->load(std::memory_order_acquire); };
    if (stopped()) return std::unexpected(Halt(Halt::Stopped{}));
    // Later steps take the front scheme, so the list mustn't be empty past this point.
    if (survey.prepared.empty()) return std::unexpected(confirm::NotReady::of(confirm::NotReady::Why::fault));

    // 8: every scheme's frames; the albums they go into, by key.
    std::set<std::string> frame_set;
    std::set<std::string> album_keys;
    for (const confirm::Prepared& scheme : survey.prepared)
        for (const provider::UploadFrame& frame : scheme.upload.frames) {
            frame_set.insert(frame.photo);
            // A frame's own album comes first; the upload's single album applies to frames without
            // one.
            album_keys.insert(albums::album_key(platform.rules, frame.album.value_or(scheme.upload.one_album)));
        }
    const std::vector<std::string> frames(frame_set.begin(), frame_set.end());

    // 9 to 12: the remembered states, the reading after the plan, the states
    // remembered again.
    auto first = survey_run(means, engine_plan(ask.job, survey.prepared.front()));
    SurveyRunOf first_survey(*first, platform, ask.hooks.stop, survey.studio);
    SurveyPlatform side{ask.job,
                        means.dir,
                        ask.hooks,
                        means.unremembered,
                        [&means, job = ask.job] { return means.engine.digests_dropped(job); },
                        ask.dropped_at_start};
    auto read = ZEV_TRY(read_after_plan(side, first_survey, before, frames, album_keys, ask.slot));
    // 13: a stop.
    if (stopped()) return std::unexpected(Halt(Halt::Stopped{}));
    // Refers into the object that read.first owns, so read must stay alive through the scheme loop
    // and the answer.
    const Provided& provided = *read.first;

    // 14: one standing per scheme.
    SurveyReading out;
    for (const confirm::Prepared& scheme : survey.prepared) {
        auto run = survey_run(means, engine_plan(ask.job, scheme));
        // Every scheme starts from the stored record again, so nothing one scheme's standing did
        // to its run reaches the next.
        if (auto halt = run->reload()) return std::unexpected(*halt);
        *run->nows.lock() = nows_of(ask.slot);
        Standings standings = means.standing_of(*run, provided);
        // Frames for which the run has no state are left out, and so have no text on the sheet
        // either.
        std::map<std::string, naming::FrameNow> now;
        for (const provider::UploadFrame& frame : scheme.upload.frames)
            if (auto state = run->now_of(frame.photo)) now.emplace(frame.photo, std::move(*state));
        confirm::SchemeStanding standing;
        standing.albums = std::move(standings.albums);
        // An empty scheme leaves the fields unset, so a survey without a choice of schemes differs
        // from one with named fields.
        if (!scheme.upload.scheme.empty()) standing.fields = scheme.upload.scheme;
        standing.to_send = standings.to_send;
        // Photos the record still holds outside this plan count too: 2 changes from the standings
        // and 1 photo left behind give 3.
        standing.changes = standings.changes + left_behind(*run, scheme);
        standing.states = std::move(standings.states);
        standing.followed = std::move(standings.followed);
        // What the sheet prints of each frame's file: its contents' digest, so
        // a file changed since the sheet was drawn changes the print.
        for (const auto& [frame, state] : now) standing.texts.emplace(frame, state.sha256);
        // The states this run read stay remembered for the next survey.
        for (auto& [frame, state] : remembered_of(run->nows.copy())) ask.slot.insert_or_assign(frame, std::move(state));
        out.reading.schemes.push_back(std::move(standing));
        // Pushed together with the scheme's standing, so the same index in both lists means the
        // same scheme.
        out.now.push_back(std::move(now));
    }

    // 15: the answer.
    out.reading.raws.assign(survey.prepared.front().upload.raws.begin(), survey.prepared.front().upload.raws.end());
    // Storage the platform didn't report becomes a default value; an absent status makes planning
    // false.
    out.reading.storage = provided.storage.value_or(provider::Storage{});
    out.reading.album_names = provided.names_by_id;
    out.reading.planning = provided.status == JobStatus::planning;
    out.status = provided.status;
    out.passwords = provided.passwords;
    // Moved only now, because the raws above are still read from its first scheme.
    out.survey = std::move(survey);
    out.provided = read.first;
    out.keep = read.second;
    return out;
}

}  // namespace zev::upload::survey
