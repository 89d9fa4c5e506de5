#pragma once

// A job run of the survey as the platform reading sees it: the engine's run
// for the record, halt and photo files, and the platform's request path with
// the survey's shared request permits and its stop flag, which ends the next
// request with the stop halt.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/src/upload/survey/provided.hpp"
#include "net/pace.hpp"

namespace zev::upload::survey {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;

class SurveyRunOf final : public SurveyRun {
public:
    struct Means {
        const provider::GotPhoto& platform;
        net::Requests& requests;
        net::Tokens& tokens;
        net::Spending& spending;
        net::Clock& clock;
        const roster::Upload& rules;
        net::RequestPermits* permits = nullptr;  // the survey's one pool
    };
    SurveyRunOf(engine::JobRun& run, Means means, std::shared_ptr<std::atomic<bool>> stop,
                std::optional<StudioId> studio);

    JobId job() const override { return run_.job.id; }
    const provider::GotPhoto& platform() const override { return means_.platform; }
    net::Requests& requests() override { return means_.requests; }
    net::RunRequests& run_requests() override { return requests_; }
    std::optional<ledger::Halt> interruption() override { return run_.halt_held(); }
    // The survey reads passwords on its base run, whose plan is empty.
    std::map<PasswordId, SubjectId> planned_subjects() override { return {}; }
    albums::AlbumState& albums() override { return state_; }
    net::Clock& clock() override { return means_.clock; }
    const roster::Upload& naming_rules() const override { return means_.rules; }
    std::set<AlbumId> albums_held() override { return run_.albums_held(); }
    engine::JobRun& run() override { return run_; }
    std::optional<StudioId> studio() override { return studio_; }
    std::uint32_t width() override { return run_.tuning.starting_in_flight(); }

private:
    engine::JobRun& run_;
    Means means_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::optional<StudioId> studio_;
    albums::AlbumState state_;
    net::Concurrency pace_;
    std::mutex pace_mutex_;
    net::RunRequests requests_;
};

}  // namespace zev::upload::survey
