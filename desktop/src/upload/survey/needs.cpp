#include "desktop/src/upload/survey/needs.hpp"

#include <chrono>
#include <thread>

#include "desktop/src/upload/engine/presses.hpp"
#include "store/fs/paths.hpp"

namespace zev::upload::survey {

std::int64_t EngineReadNeeds::monotonic_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(s_.clock.now().time_since_epoch()).count();
}

net::Clock::Instant EngineReadNeeds::instant_of(std::int64_t ns) const {
    return net::Clock::Instant(std::chrono::duration_cast<net::Clock::Instant::duration>(std::chrono::nanoseconds(ns)));
}

void EngineReadNeeds::let_go_of_digests(const std::string&, JobId job) {
    {
        auto held = s_.engine.frames_now.lock();
        held->erase(job);
    }
    auto counts = s_.engine.digests_dropped_counts.lock();
    (*counts)[job] += 1;
}

std::optional<std::string> EngineReadNeeds::token_of(const std::string& login) {
    auto held = s_.session.token_to_spend();
    if (!held || held->login != login) return std::nullopt;
    return held->token;
}

std::optional<confirm::KeptReading> EngineReadNeeds::kept(const std::string& login, const std::string& token, JobId job,
                                                          std::int64_t now, bool any_age) {
    kept_ = s_.engine.kept(job, login, token, instant_of(now), !any_age);
    if (!kept_) return std::nullopt;
    confirm::KeptReading out;
    out.instant = std::chrono::duration_cast<std::chrono::nanoseconds>(kept_->second.time_since_epoch()).count();
    for (const auto& [album, photos] : kept_->first->pages) out.albums.insert(album);
    return out;
}

confirm::RememberedFiles EngineReadNeeds::take_digests(JobId job) {
    auto held = s_.engine.frames_now.lock();
    auto it = held->find(job);
    if (it == held->end()) return {};
    confirm::RememberedFiles out = remembered_of(it->second);
    held->erase(it);
    return out;
}

void EngineReadNeeds::put_digests(JobId job, confirm::RememberedFiles digests) {
    auto held = s_.engine.frames_now.lock();
    held->insert_or_assign(job, nows_of(digests));
}

confirm::SurveyAnswer EngineReadNeeds::survey_with(JobId job, const std::string& login, std::int64_t,
                                                   confirm::Freshness freshness,
                                                   const std::optional<confirm::KeptReading>& kept,
                                                   confirm::RememberedFiles& digests, bool asked,
                                                   const std::optional<std::vector<std::string>>& scheme) {
    // The login names a folder: only one plain path component may.
    if (!fs::is_safe_component(login)) return confirm::NotRead{confirm::NotRead::Kind::internal, std::nullopt};
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(s_.engine.dirs.scans / login / std::to_string(job.value));
    auto tokens = net::Tokens::of(s_.session, login);
    // The engine's one asked-to-wait deadline: a wait a job's run was asked
    // for holds the survey too, and the other way round. The waiter may
    // outlive this read, so it reaches only the engine and the clock.
    engine::Uploads& engine = s_.engine;
    net::Clock& clock = s_.clock;
    net::Requests requests(
        s_.transport, clock, [&engine] { engine.changed(); }, {},
        [&engine, &clock](net::Clock::Instant until) {
            std::thread([&engine, &clock, until] {
                clock.sleep_until(until);
                engine.changed();
            }).detach();
        },
        net::WaitDeadline{engine.wait_until.mutex(), engine.wait_until.unguarded(), engine.waits});
    SurveyMeans means{s_.engine,
                      {s_.platform, requests, *tokens, s_.session, s_.clock, s_.rules, nullptr},
                      [this, job, &login](engine::Prepared plan) { return s_.make_run(job, login, std::move(plan)); },
                      dir,
                      s_.unremembered,
                      [this](std::string text) { s_.scans.note_fault(std::move(text)); },
                      s_.standing_of};
    SurveyAsk ask{job,
                  kept ? kept_ : std::nullopt,
                  freshness,
                  digests,
                  s_.engine.digests_dropped(job),
                  hooks_,
                  scheme,
                  [this, job, &login, asked](const provider::JobPasswords& passwords) {
                      return s_.prepare(job, login, passwords, asked);
                  }};
    auto got = ::zev::upload::survey::survey_with(means, ask);
    if (!got) {
        if (const auto* reason = std::get_if<confirm::NotReady>(&got.error())) return *reason;
        return not_read_of(std::get<ledger::Halt>(got.error()));
    }
    provided_ = got->provided;
    confirm::SurveyDone done;
    done.survey = std::move(got->survey);
    done.reading = std::move(got->reading);
    done.passwords = got->passwords.passwords;
    done.provided = got->provided;
    switch (got->keep.kind) {
        case Keep::Kind::none:
            break;
        case Keep::Kind::new_reading:
            done.keep = std::optional<std::int64_t>{};
            break;
        case Keep::Kind::at:
            done.keep = std::optional<std::int64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(got->keep.at.time_since_epoch()).count());
            break;
    }
    return done;
}

void EngineReadNeeds::keep(JobId job, const std::string& login, const std::string& token, std::int64_t instant,
                           std::uint64_t count) {
    if (provided_) keep_reading(s_.engine, job, login, token, instant_of(instant), provided_, count);
}

std::optional<confirm::Ahead> EngineReadNeeds::ahead(const std::string& login, JobId job) {
    auto read = engine::ahead(s_.engine.dirs, login, job, &s_.rules);
    if (!read) return std::nullopt;
    return confirm::Ahead{read->jobs, read->bytes};
}

}  // namespace zev::upload::survey
