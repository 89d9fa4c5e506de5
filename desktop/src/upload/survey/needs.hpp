#pragma once

// The upload sheet's read over the process's upload engine: the kept
// readings, the remembered file states and their dropped counts, the access
// token the session spends, what is queued ahead, and the engine's survey
// over the platform with the survey's hooks. The plan's preparation and the
// album standings are handed in.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/engine/uploads.hpp"
#include "desktop/src/upload/survey/survey_with.hpp"
#include "net/requests.hpp"
#include "net/tokens.hpp"

namespace zev::upload::survey {

struct EngineSetup {
    engine::Uploads& engine;
    confirm::SignedIn& signed_in;
    net::Spending& session;
    scan::Scans& scans;
    const net::Transport& transport;
    net::Clock& clock;
    const provider::GotPhoto& platform;
    const roster::Upload& rules;
    Unremembered& unremembered;
    std::function<bool()> has_sealing_key;
    std::function<bool(JobId)> listed;
    // The plan of the job prepared under every offered scheme, for `login`.
    std::function<std::variant<confirm::Survey, confirm::NotReady>(JobId job, const std::string& login,
                                                                   const provider::JobPasswords& passwords, bool asked)>
        prepare;
    StandingOf standing_of;
    // Builds the job's engine run over a plan, with the login's upload record.
    std::function<std::unique_ptr<engine::JobRun>(JobId job, const std::string& login, engine::Prepared plan)> make_run;
};

class EngineReadNeeds final : public confirm::ReadNeeds {
public:
    EngineReadNeeds(EngineSetup setup, SurveyNeeds hooks) : s_(std::move(setup)), hooks_(std::move(hooks)) {}

    confirm::SignedIn& signed_in() override { return s_.signed_in; }
    bool has_sealing_key() override { return s_.has_sealing_key(); }
    std::optional<scan::SlotHolder> holder_against(JobId job) override { return s_.scans.holder_against(job); }
    bool listed(JobId job) override { return s_.listed(job); }
    void note_fault(std::string text) override { s_.scans.note_fault(std::move(text)); }
    std::int64_t monotonic_now() override;
    void forget(JobId job) override { s_.engine.forget(job); }
    // Drops the engine's remembered states of the job and counts the drop;
    // the job's digests file stays, so the next survey starts again from it.
    void let_go_of_digests(const std::string& login, JobId job) override;
    std::uint64_t forget_count(JobId job) override { return generation_of(s_.engine, job); }
    std::uint64_t digests_dropped(JobId job) override { return s_.engine.digests_dropped(job); }
    std::optional<std::string> token_of(const std::string& login) override;
    std::optional<confirm::KeptReading> kept(const std::string& login, const std::string& token, JobId job,
                                             std::int64_t now, bool any_age) override;
    std::uint64_t counter() override { return s_.engine.jobs_run.load(); }
    confirm::RememberedFiles take_digests(JobId job) override;
    void put_digests(JobId job, confirm::RememberedFiles digests) override;
    confirm::SurveyAnswer survey_with(JobId job, const std::string& login, std::int64_t now,
                                      confirm::Freshness freshness, const std::optional<confirm::KeptReading>& kept,
                                      confirm::RememberedFiles& digests, bool asked,
                                      const std::optional<std::vector<std::string>>& scheme) override;
    void keep(JobId job, const std::string& login, const std::string& token, std::int64_t instant,
              std::uint64_t count) override;
    std::optional<confirm::Ahead> ahead(const std::string& login, JobId job) override;

    // The platform reading of the last survey, for the press.
    std::shared_ptr<const Provided> provided() const { return provided_; }

private:
    net::Clock::Instant instant_of(std::int64_t ns) const;

    EngineSetup s_;
    SurveyNeeds hooks_;
    std::optional<std::pair<std::shared_ptr<const Provided>, net::Clock::Instant>> kept_;
    std::shared_ptr<const Provided> provided_;
};

}  // namespace zev::upload::survey
