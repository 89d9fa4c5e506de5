#pragma once

// The upload side of the application as start-up assembles it: the one
// upload engine over the session's transport, the uploads board, the usage
// outbox, the upload lifecycle (`Runs`, the run task, what the desktop shows)
// and the adapters between them; the engine's commands on the uploads view;
// and the long-lived work (telling the page, the way back after a lost
// network) with a clean stop at quit.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/ipc/runtime.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "desktop/src/upload/board/elsewhere.hpp"
#include "desktop/src/upload/engine/job.hpp"
#include "desktop/src/upload/engine/queue_run.hpp"
#include "desktop/src/upload_life/awake.hpp"
#include "desktop/src/upload_life/platform.hpp"
#include "desktop/src/upload_life/run.hpp"
#include "desktop/src/usage/outbox.hpp"
#include "net/tokens.hpp"
#include "provider/gotphoto.hpp"

namespace zev::app {

// The work of one queued job over the platform, built for the run's tokens
// and the studio the queue entry names.
using JobWorks = std::function<std::unique_ptr<upload::engine::JobWork>(
    upload::engine::Uploads& engine, net::Tokens& tokens, const std::string& login, std::optional<StudioId> studio)>;

// The signed-in account as the upload side asks for it: the session this
// process holds, else the one filed for the current account.
class SessionSignedIn final : public upload::confirm::SignedIn {
public:
    explicit SessionSignedIn(JobsService& jobs) : jobs_(jobs) {}
    std::optional<std::string> holding_login() override;
    std::optional<std::string> filed_login() override;

private:
    JobsService& jobs_;
};

class UploadService : public std::enable_shared_from_this<UploadService> {
public:
    // Builds the engine over the session's transport and the jobs service's
    // upload records; `runtime` runs the queue's run tasks.
    static std::shared_ptr<UploadService> open(std::shared_ptr<JobsService> jobs,
                                               std::shared_ptr<upload::life::Activity> activity,
                                               const PlatformSettings& settings,
                                               std::optional<DirectoryKey> directory_key, ipc::Runtime& runtime);

    std::shared_ptr<JobsService> jobs;
    std::shared_ptr<upload::life::Activity> activity;
    provider::GotPhoto platform;
    std::shared_ptr<upload::engine::Uploads> engine;
    usage::Pending outbox;
    std::shared_ptr<upload::board::Board> board = std::make_shared<upload::board::Board>();
    std::shared_ptr<upload::board::Elsewhere> elsewhere = std::make_shared<upload::board::Elsewhere>();
    std::shared_ptr<upload::board::Logins> logins = std::make_shared<upload::board::Logins>();
    std::shared_ptr<upload::life::Platform> shown = std::make_shared<upload::life::Platform>();
    std::shared_ptr<upload::life::Lifecycle> life;
    std::optional<DirectoryKey> directory_key;
    JobWorks job_works;

    upload::confirm::SignedIn& signed_in() { return signed_in_; }
    std::optional<std::string> whose() { return upload::confirm::whose(signed_in_); }

    // One send run of the usage outbox to the Zev service, under the person
    // the held colleague directory names for this machine. Never mints a key.
    void send_usage(std::ostream& err);
    // The board reads the changed jobs again, another login's kept reading
    // goes when its folder changed, and missing names are read.
    void read_again(const std::set<std::filesystem::path>& changed);
    // The signed-in login's uploads view as the notices read it; none with
    // nobody signed in.
    std::optional<upload::life::ViewSeen> view();
    // Every job's upload record of the signed-in login into the board
    // (unless it holds that login already and `force` is off), then names.
    void read_the_board(bool force);
    // The launch: every job's upload record into the board, then a run of
    // the queue for the launch.
    void launch();
    // What a change of login does to the upload side: signing out pauses
    // the queue, a sign-in reads the board and resumes the new login's queue.
    // Holds the service weakly.
    UploadFollowing following();
    // The platform's upload host and port, knocked at after a lost network.
    std::optional<std::pair<std::string, std::uint16_t>> upload_host() const;

    UploadService(const UploadService&) = delete;
    UploadService& operator=(const UploadService&) = delete;

private:
    UploadService(std::shared_ptr<JobsService> jobs, std::shared_ptr<upload::life::Activity> activity,
                  const PlatformSettings& settings, std::optional<DirectoryKey> directory_key);
    std::optional<sealed::SealingKey> sealing_key();
    SessionSignedIn signed_in_;
};

// "https://host[:port]/..." -> (host, port); the port 443 for https and 80
// for http when none is written. None for anything else.
std::optional<std::pair<std::string, std::uint16_t>> host_and_port(std::string_view address);

// The engine's queue run for the lifecycle's run task.
class EngineQueue final : public upload::life::QueueEngine {
public:
    explicit EngineQueue(UploadService& uploads) : uploads_(uploads) {}
    std::uint64_t progress_total() override;
    std::optional<std::string> whose() override { return uploads_.whose(); }
    upload::life::RunOutcome run(const std::string& login) override;
    void send_usage() override;
    void pause_signed_out() override;
    void changed() override;
    void forget_logins() override;

private:
    UploadService& uploads_;
};

// How a queue run ended, as the lifecycle keeps it.
upload::life::RunOutcome outcome_of(const upload::engine::RunEnd& end);

// The sign-in as one queue run spends it, and each queued job run through
// the job works.
class SignedInWork final : public upload::engine::QueueWork {
public:
    SignedInWork(UploadService& uploads, std::string login) : uploads_(uploads), login_(std::move(login)) {}
    std::optional<upload::engine::RenewalCount> tokens() override;
    std::expected<upload::engine::JobEnd, upload::ledger::Halt> job(const upload::engine::Queued& entry,
                                                                    const std::string& login,
                                                                    const std::vector<Job>& listed) override;

private:
    UploadService& uploads_;
    std::string login_;
    std::unique_ptr<net::Tokens> tokens_;
};

// The keep-awake hold and the upload's registration, from the `Activity`.
class ActivityAwake final : public upload::engine::Awake {
public:
    explicit ActivityAwake(upload::life::Activity& activity) : activity_(activity) {}
    std::shared_ptr<void> stay_awake() override;
    std::shared_ptr<void> begin_upload() override;

private:
    upload::life::Activity& activity_;
};

// What the long-lived upload work needs of the window shell.
struct ShellNeeds {
    // No window of the application has the focus.
    std::function<bool()> background;
    // Posts a notice (on the main thread).
    std::function<void(const upload::life::Notice&)> post;
    // Draws the window's progress as the `Platform` has it pending.
    std::function<void()> draw_the_dock;
};

// The tasks that live from setup to quit: telling the page of changes to
// the uploads and of the job slot's releases (with the tag re-reads owed
// meanwhile), and the watch for a way back. Stopping (or destroying), at
// quit, ends the engine's waits for the platform's asked-for wait, then asks
// each task to end and waits for it.
class UploadTasks {
public:
    static std::unique_ptr<UploadTasks> start(std::shared_ptr<UploadService> uploads,
                                              std::shared_ptr<const ipc::Events> events, ShellNeeds shell);
    void stop();
    ~UploadTasks() { stop(); }

private:
    UploadTasks() = default;
    std::shared_ptr<upload::engine::Uploads> engine_;
    std::jthread tell_;
    std::jthread slot_;
    std::jthread watch_;
};

}  // namespace zev::app
