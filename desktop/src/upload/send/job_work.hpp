#pragma once

// One queued job's work over the platform, as the engine's job run asks for
// it: the confirmed upload kept in the scan directory, the run's setup, the
// account's storage and the job's status, the job's albums, the album plan,
// the albums made, and the rounds over `RunOf` and `RoundWorkOf`. The run the
// platform work needs is only known once the engine has built it: the first
// call that names the run binds this work to it.

#include <memory>
#include <optional>

#include "core/domain/ids.hpp"

#include "desktop/src/upload/engine/job.hpp"
#include "net/clock.hpp"
#include "net/tokens.hpp"

namespace zev::net {
class Transport;
}  // namespace zev::net
namespace zev::provider {
class GotPhoto;
}  // namespace zev::provider

namespace zev::upload::send {

using ::zev::provider::GotPhoto;

// What the work of one queued job is built with; each outlives the work.
struct JobWorkMeans {
    const net::Transport& transport;
    const provider::GotPhoto& platform;
    net::Spending& spending;  // the sign-in the run's tokens are spent from
    net::Tokens& tokens;      // the queue run's tokens for its login
    // The studio the queue entry names, for a confirmed upload that names none.
    std::optional<StudioId> studio = std::nullopt;
};

std::unique_ptr<engine::JobWork> job_work(engine::Uploads& engine, JobWorkMeans means);

}  // namespace zev::upload::send
