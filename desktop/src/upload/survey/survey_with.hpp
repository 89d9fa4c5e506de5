#pragma once

// The engine's survey of one job (`survey_with`): the upload record replayed
// into a base run, the first platform reading (or a young kept one), the
// caller's prepare step, the asked scheme and the studio, the reading after
// the plan with the remembered file states, then one standing per scheme.
// It sends nothing and never writes the upload record; it may write the
// job's "upload.digests.json" while it holds the job slot.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/confirm/sheet.hpp"
#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/engine/uploads.hpp"
#include "desktop/src/upload/survey/run.hpp"
#include "desktop/src/upload/survey/survey.hpp"

namespace zev::upload::survey {

using ::zev::provider::AlbumId;

// The prepare step: the job's prepared survey under every offered scheme, or
// why it cannot be prepared. Given the job's passwords.
using PrepareStep =
    std::function<std::variant<confirm::Survey, confirm::NotReady>(const provider::JobPasswords& passwords)>;

// One scheme's album standings and photo states against what the platform
// provided, as the album planning works them out for the scheme's run.
struct Standings {
    std::vector<confirm::AlbumStanding> albums;
    std::map<std::string, confirm::PhotoState> states;
    std::uint64_t to_send = 0;  // bytes the states would send
    std::uint64_t changes = 0;  // states that ask the run to do something
    std::map<std::string, AlbumId> followed;
};
using StandingOf = std::function<Standings(engine::JobRun& run, const Provided& provided)>;

// The album planning's standings of the run's plan under the naming rules:
// the run takes the albums the platform holds for everyone from `provided`;
// `changes` counts the photos sent new, changed where they sit or in another
// album, and listed to delete there.
StandingOf planned_standings(const roster::Upload& rules);

// What the survey is done with: the platform, the request path and the
// engine's run builder (the survey sets its own settings on every run).
struct SurveyMeans {
    engine::Uploads& engine;
    SurveyRunOf::Means platform;  // `permits` is replaced by the survey's own pool
    std::function<std::unique_ptr<engine::JobRun>(engine::Prepared plan)> make_run;
    const scan_dir::ScanDir& dir;
    Unremembered& unremembered;
    std::function<void(std::string text)> note_fault;
    StandingOf standing_of;
};

struct SurveyAsk {
    JobId job;
    std::optional<std::pair<std::shared_ptr<const Provided>, net::Clock::Instant>> kept;
    confirm::Freshness freshness = confirm::Freshness::recent;
    confirm::RememberedFiles& slot;  // the remembered file states, shared with the caller
    std::uint64_t dropped_at_start = 0;
    SurveyNeeds hooks;
    std::optional<std::vector<std::string>> scheme;  // the confirm's scheme, by its fields
    PrepareStep prepare;
};

// What a survey found.
struct SurveyReading {
    confirm::Survey survey;
    confirm::Surveyed reading;
    provider::JobPasswords passwords;
    std::shared_ptr<const Provided> provided;
    Keep keep;
    std::optional<JobStatus> status;
    std::vector<std::map<std::string, naming::FrameNow>> now;  // per scheme: the frames whose files read
};

// Why a survey ended early: a halt of the engine or a reason of the sheet.
using Unsurveyed = std::variant<ledger::Halt, confirm::NotReady>;

// The engine's plan of a prepared upload.
engine::Prepared engine_plan(JobId job, const confirm::Prepared& prepared);

std::expected<SurveyReading, Unsurveyed> survey_with(SurveyMeans& means, SurveyAsk& ask);

// A halt in the read's words: stopped for the stop halt, a pause, a queue
// stop, or a job stop with its remedy.
confirm::NotRead not_read_of(const ledger::Halt& halt);

}  // namespace zev::upload::survey
