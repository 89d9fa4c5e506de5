/*
 * Assembles the upload side over the jobs service and keeps it moving until quit. `open` builds
 * the service and wires the lifecycle, the job works and the jobs-list notice. From then on,
 * launches, sign-ins and settled job lists lead to `life::run_uploads`, whose runs come back
 * through `EngineQueue::run` into the engine, with `SignedInWork` supplying tokens and job work.
 * `UploadTasks` holds three threads that tell the page of changes, answer freed job slots and
 * watch for the network's return. The engine, the board and the jobs service's ledgers are shared
 * between these paths, and `UploadTasks::stop` closes the engine's waits before it joins the
 * threads.
 */
#include "desktop/src/app/uploads_service.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <iostream>

#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/scan/retag.hpp"
#include "desktop/src/upload/board/names.hpp"
#include "desktop/src/upload/board/read_the_board.hpp"
#include "desktop/src/upload/board/replies.hpp"
#include "desktop/src/upload/board/view.hpp"
#include "desktop/src/upload/engine/commands.hpp"
#include "desktop/src/upload_life/knock.hpp"
#include "desktop/src/upload_life/seen.hpp"
#include "desktop/src/upload_life/tell.hpp"
#include "desktop/src/upload/send/job_work.hpp"
#include "desktop/src/usage/send.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "session/keychain/keys.hpp"

namespace zev::app {

using ipc::Events;
using ipc::Runtime;

namespace life = upload::life;
namespace engine = upload::engine;

std::optional<std::string> SessionSignedIn::holding_login() { return jobs_.session->signing_in().holding_login(); }

std::optional<std::string> SessionSignedIn::filed_login() { return jobs_.whose(); }

// The initialisers after `jobs` read the member and not the parameter `jobs_`, which has already
// been moved from, so `jobs` has to stay declared first in the class. The ledgers pointer given to
// the engine shares ownership with the jobs service: it points at a member, yet keeps the whole
// service alive for as long as the engine holds it.
UploadService::UploadService(std::shared_ptr<JobsService> jobs_, std::shared_ptr<life::Activity> activity_,
                             const PlatformSettings& settings, std::optional<DirectoryKey> directory_key_)
    : jobs(std::move(jobs_)),
      activity(std::move(activity_)),
      platform(provider::GotPhoto::at(settings.api_base)),
      outbox(usage::Pending::of(jobs->where.usage)),
      directory_key(directory_key_),
      signed_in_(*jobs) {
    // The records are the jobs service's: one handle per job folder and one
    // change notice for the whole application.
    engine = std::make_shared<engine::Uploads>(jobs->where, &jobs->session->transport(), &platform,
                                               std::shared_ptr<upload::ledger::Ledgers>(jobs, &jobs->ledgers),
                                               jobs->session->clock());
}

std::shared_ptr<UploadService> UploadService::open(std::shared_ptr<JobsService> jobs,
                                                   std::shared_ptr<life::Activity> activity,
                                                   const PlatformSettings& settings,
                                                   std::optional<DirectoryKey> directory_key, Runtime& runtime) {
    // The constructor is private, so `make_shared` cannot reach it. The object has to be in a
    // `shared_ptr` from the start, because `following` calls `weak_from_this`.
    auto service = std::shared_ptr<UploadService>(
        new UploadService(std::move(jobs), std::move(activity), settings, directory_key));
    // The clock callback captures a raw pointer because the service owns this lifecycle: a shared
    // pointer here would make a cycle and neither would ever be freed.
    service->life = std::make_shared<life::Lifecycle>(
        life::Lifecycle{std::make_shared<life::Runs>(), std::make_shared<EngineQueue>(*service),
                        [raw = service.get()] { return raw->jobs->session->clock().now(); }, &runtime});
    // The login goes unused here, since the tokens handed in were already made for it. The raw
    // capture avoids the service owning itself through its own member.
    service->job_works = [raw = service.get()](engine::Uploads& engine, net::Tokens& tokens, const std::string&,
                                               std::optional<StudioId> studio) {
        return upload::send::job_work(engine,
                                      upload::send::JobWorkMeans{raw->jobs->session->transport(), raw->platform,
                                                                 raw->jobs->session->signing_in(), tokens, studio});
    };
    // Each restore and refresh of the jobs list tells the uploads view and
    // asks for a run: a job listed again may let a waiting queue go on.
    service->jobs->listing.on_settled([weak = std::weak_ptr<UploadService>(service)] {
        // The listing belongs to the jobs service, which this service holds, so the notice keeps
        // only a weak pointer. Once the upload side is gone, a settled list does nothing here.
        auto up = weak.lock();
        if (!up) return;
        up->engine->changed();
        life::run_uploads(*up->life, life::Occasion::JobsListed);
    });
    return service;
}

std::optional<sealed::SealingKey> UploadService::sealing_key() {
    auto key = keychain::sealing_key(jobs->session->items()).get();
    if (!key) return std::nullopt;
    return std::move(*key);
}

// Sends what the outbox holds. An empty outbox returns before the keychain is touched, so a run
// with nothing to report costs no keychain read.
void UploadService::send_usage(std::ostream& err) {
    if (outbox.count() == 0) return;
    std::optional<std::string> person;
    if (directory_key) {
        // Without a directory key `person` stays empty and the usage is still sent.
        const directory::Colleagues held =
            directory::held_directory(jobs->session->items(), directory::ServiceKey(*directory_key));
        person = usage::person_of(held);
    }
    service::TransportSender sender(jobs->session->transport());
    usage::send_usage(usage::SendRun{outbox, jobs->session->items(), sender, jobs->relay_base, person, err,
                                     jobs->session->clock().wall_ms()});
}

// Names come last, so that they are looked up against the board as it stands after the changed
// jobs were read again.
void UploadService::read_again(const std::set<std::filesystem::path>& changed) {
    board->read_again(jobs->ledgers, jobs->where, changed);
    elsewhere->changed(jobs->where, changed);
    upload::board::name_the_board(*board, jobs->where, signed_in_, sealing_key());
}

// None means nobody is signed in, which differs from a login whose view is empty. The view is
// built from the board as already read, with the job list fetched through a callback.
std::optional<life::ViewSeen> UploadService::view() {
    const auto login = whose();
    if (!login) return std::nullopt;
    upload::board::ViewNeeds needs{*engine, *board, [this] { return jobs->listing.listed(); }};
    return life::seen_of(upload::board::own_uploads(needs, login).shown);
}

void UploadService::read_the_board(bool force) {
    // The sealing key and the forgetting of other logins' readings are passed as calls, so they
    // happen if and when the board's read asks for them, not while the needs are built.
    upload::board::BoardNeeds needs{signed_in_, jobs->ledgers, jobs->where, [this] { return sealing_key(); },
                                    [this] { elsewhere->forget(); }};
    upload::board::read_the_board(*board, needs, force);
}

// The board is read by force before the run is asked for, so the launch run starts with the
// records already on the board.
void UploadService::launch() {
    read_the_board(true);
    life::run_uploads(*life, life::Occasion::Launched);
}

// The four callbacks may outlive the service. Each locks the weak pointer when called and does
// nothing if the service has gone, and the lock keeps the service alive until that callback
// returns.
UploadFollowing UploadService::following() {
    std::weak_ptr<UploadService> weak = weak_from_this();
    return UploadFollowing{
        .signed_out =
            [weak] {
                if (auto up = weak.lock()) life::uploads_signed_out(*up->life);
            },
        .read_the_board =
            [weak](bool force) {
                if (auto up = weak.lock()) up->read_the_board(force);
            },
        .forget_logins =
            [weak] {
                if (auto up = weak.lock()) up->logins->forget();
            },
        .after_sign_in =
            [weak] {
                if (auto up = weak.lock()) life::run_uploads(*up->life, life::Occasion::SignInDone);
            },
    };
}

std::optional<std::pair<std::string, std::uint16_t>> UploadService::upload_host() const {
    return host_and_port(platform.upload_base());
}

std::optional<std::pair<std::string, std::uint16_t>> host_and_port(std::string_view address) {
    std::uint16_t port = 0;
    // The scheme is matched exactly, in lower case. It sets the default port, which a written port
    // later replaces, and the prefix is cut so that the rest starts at the host.
    if (address.starts_with("https://")) {
        port = 443;
        address.remove_prefix(8);
    } else if (address.starts_with("http://")) {
        port = 80;
        address.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    // The authority ends at the first slash, question mark or hash. With none of them,
    // `find_first_of` gives `npos` and `substr` keeps the whole rest.
    std::string_view authority = address.substr(0, address.find_first_of("/?#"));
    // User details before the host are refused, not stripped.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    // An IPv6 host is full of colons, so its brackets are handled before any search for a port.
    // "[::1]:8080" gives the host "::1" and leaves ":8080" in `authority`.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        authority.remove_prefix(close + 1);
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        // From here `authority` holds just the port part with its colon: "host:8443" gives the
        // host "host" and leaves ":8443".
        host = authority.substr(0, colon);
        authority.remove_prefix(colon);
    } else {
        // No port was written, so the emptied rest skips the port check and the scheme's default
        // stands.
        authority = {};
    }
    if (!authority.empty()) {
        // Refuses a colon with no digits, as in "host:", and anything but a colon after a closing
        // bracket, as in "[::1]x".
        if (authority.front() != ':' || authority.size() == 1) return std::nullopt;
        const std::string_view digits = authority.substr(1);
        unsigned value = 0;
        // The number is read into an `unsigned`, wider than a port, so 70000 parses and is then
        // turned down by the range check instead of wrapping to 4464. Comparing `end` with the end
        // of the text refuses "80a", where parsing stops early. Port 0 is refused too.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
            return std::nullopt;
        port = static_cast<std::uint16_t>(value);
    }
    // Catches addresses that have a port but no host, such as ":8080" or "[]" after the scheme.
    if (host.empty()) return std::nullopt;
    return std::pair{std::string(host), port};
}

std::uint64_t EngineQueue::progress_total() { return uploads_.engine->sent_total.load(); }

// Translates the engine's ending into the lifecycle's own type, one alternative at a time. The
// last `std::get` on each level assumes that the alternatives not tested above leave just one, so
// a new ending or stop needs its own branch here, or `std::get` throws.
life::RunOutcome outcome_of(const engine::RunEnd& end) {
    using E = engine::RunEnd;
    using O = life::RunOutcome;
    if (std::holds_alternative<E::Busy>(end.value)) return O{O::AlreadyRunning{}};
    if (std::holds_alternative<E::Idle>(end.value)) return O{O::RanOut{}};
    if (std::holds_alternative<E::Paused>(end.value)) return O{O::Paused{}};
    const upload::ledger::QueueStop& stop = std::get<E::Stopped>(end.value).stop;
    if (std::holds_alternative<upload::ledger::QueueStop::LoginRefused>(stop.value))
        return O{life::QueueStop{life::QueueStop::LoginRefused{}}};
    if (std::holds_alternative<upload::ledger::QueueStop::Unreachable>(stop.value))
        return O{life::QueueStop{life::QueueStop::Unreachable{}}};
    return O{life::QueueStop{life::QueueStop::NotKept{std::get<upload::ledger::QueueStop::NotKept>(stop.value).why}}};
}

// `work` and `awake` live on this stack frame for a single run, so tokens made for one run are not
// carried into the next.
life::RunOutcome EngineQueue::run(const std::string& login) {
    SignedInWork work(uploads_, login);
    ActivityAwake awake(*uploads_.activity);
    return outcome_of(engine::run(*uploads_.engine, login, uploads_.jobs->listing.listed(), work, awake));
}

void EngineQueue::send_usage() { uploads_.send_usage(std::cerr); }

void EngineQueue::pause_signed_out() {
    // The lock is held across both the test and the write, so the queue cannot turn to running
    // between them. A running queue is left as it is.
    auto reading = uploads_.engine->reading.lock();
    if (std::holds_alternative<engine::Queue::Running>(reading->queue.value)) return;
    reading->queue = engine::Queue{engine::Queue::Paused{upload::ledger::Pause::SignedOut{}}};
}

void EngineQueue::changed() { uploads_.engine->changed(); }

void EngineQueue::forget_logins() { uploads_.logins->forget(); }

std::optional<engine::RenewalCount> SignedInWork::tokens() {
    // A new call replaces the tokens of the one before. If the sign-in has none for this login,
    // `tokens_` becomes null and `job` then answers with a signed-out pause.
    tokens_ = net::Tokens::of(uploads_.jobs->session->signing_in(), login_);
    if (!tokens_) return std::nullopt;
    return tokens_->renewal_count();
}

std::expected<engine::JobEnd, upload::ledger::Halt> SignedInWork::job(const engine::Queued& entry,
                                                                      const std::string& login,
                                                                      const std::vector<Job>& listed) {
    // The queue run only runs a job once the sign-in gave it tokens.
    if (!tokens_) return std::unexpected(upload::ledger::Halt::paused(upload::ledger::Pause::SignedOut{}));
    // A queue entry written without a studio names studio 0.
    const std::optional<StudioId> studio =
        entry.studio.value != 0 ? std::optional<StudioId>(entry.studio) : std::nullopt;
    // The work refers to `*tokens_`, so `tokens` must not be called again until this job has
    // ended.
    const std::unique_ptr<engine::JobWork> work = uploads_.job_works(*uploads_.engine, *tokens_, login, studio);
    return engine::job(*uploads_.engine, entry, login, listed, *work, uploads_.outbox, std::cerr);
}

// The caller sees a plain `shared_ptr<void>`, but it still destroys a `life::Awake`: the hold
// lasts until the last copy is dropped.
std::shared_ptr<void> ActivityAwake::stay_awake() { return std::make_shared<life::Awake>(activity_.stay_awake()); }

// Null tells the engine that the activity gave no registration. Otherwise the registration lives
// as long as the returned pointer.
std::shared_ptr<void> ActivityAwake::begin_upload() {
    auto registered = activity_.begin_upload();
    if (!registered) return nullptr;
    return std::make_shared<life::Uploading>(std::move(*registered));
}

std::unique_ptr<UploadTasks> UploadTasks::start(std::shared_ptr<UploadService> uploads,
                                                std::shared_ptr<const Events> events, ShellNeeds shell) {
    // The constructor is private, so `make_unique` cannot be used. The thread callbacks capture
    // `uploads` by shared pointer, which keeps the service alive while they run.
    auto tasks = std::unique_ptr<UploadTasks>(new UploadTasks());
    tasks->engine_ = uploads->engine;
    life::TellNeeds tell{
        .changes = std::shared_ptr<upload::ledger::Changes>(uploads->jobs, &uploads->jobs->ledgers.changes()),
        .read_again = [uploads](const std::set<std::filesystem::path>& changed) { uploads->read_again(changed); },
        .view = [uploads] { return uploads->view(); },
        .background = shell.background,
        .runs = uploads->life->runs,
        .platform = uploads->shown,
        .draw_the_dock = shell.draw_the_dock,
        .post = shell.post,
        .events = events,
        .pause = [](std::chrono::milliseconds pace) { std::this_thread::sleep_for(pace); },
    };
    tasks->tell_ =
        std::jthread([tell = std::move(tell)](std::stop_token stop) { life::tell_uploads_loop(tell, stop); });

    tasks->slot_ = std::jthread([uploads, events](std::stop_token stop) {
        scan::Scans& scans = *uploads->jobs->scans;
        JobsService& jobs = *uploads->jobs;
        life::SlotNeeds slot{
            .value = [&scans] { return scans.freed_count(); },
            .wait_past = [&scans, stop](std::uint64_t seen) -> std::optional<std::uint64_t> {
                // Looks at `stop` now and then; a release is never missed.
                while (!stop.stop_requested()) {
                    // The wait is cut into 200 ms pieces so that a stop request is noticed soon.
                    // The count is compared with `seen`, so a release between two waits still
                    // shows as a difference: with `seen` at 4 and the count at 5, the answer is 5.
                    const std::uint64_t now = scans.wait_freed(seen, std::chrono::milliseconds(200));
                    if (now != seen) return now;
                }
                return std::nullopt;
            },
            .run_owed =
                [&scans, &jobs] {
                    const scan::OpenTagging open = [&jobs](std::string_view account, JobId job,
                                                           const photo::TagInputs& inputs) {
                        return photo::Tagging::read(jobs.where.rosters, account, job, inputs.prefix, inputs.key,
                                                    jobs.caches);
                    };
                    std::vector<life::Retagged> answers;
                    // `take_owed` hands over the re-reads that are due, and each gets one answer
                    // in the same order. One that finds the slot held again is reported as
                    // `owed_again`, not as a failure.
                    for (const scan::Owed& owed : scans.take_owed()) {
                        const scan::Retagged outcome =
                            scan::retag(scans, owed.account, owed.job, owed.inputs, open, jobs.records);
                        answers.push_back(std::visit(
                            [](const auto& arm) {
                                using A = std::decay_t<decltype(arm)>;
                                // Any outcome not named in these tests falls through to `failed`,
                                // so a new kind of outcome would be reported as a failure until it
                                // gets its own line.
                                if constexpr (std::is_same_v<A, scan::Retagged::Reread>) return life::Retagged::reread;
                                if constexpr (std::is_same_v<A, scan::Retagged::NoScan>) return life::Retagged::no_scan;
                                if constexpr (std::is_same_v<A, scan::Retagged::Held>)
                                    return life::Retagged::owed_again;
                                return life::Retagged::failed;
                            },
                            outcome.value));
                    }
                    return answers;
                },
            .events = events,
        };
        life::tell_slot_freed_loop(slot);
    });

    life::WatchNeeds watch{
        .runs = uploads->life->runs,
        .monotonic = [uploads] { return uploads->jobs->session->clock().now(); },
        .wall =
            [uploads] {
                // Wall time is carried as milliseconds since the epoch and turned into a
                // `time_point` here, beside the separate monotonic reading above.
                const std::int64_t ms = uploads->jobs->session->clock().wall_ms();
                return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
            },
        .holding = [uploads] { return uploads->jobs->session->signing_in().holding_login().has_value(); },
        .upload_host = [uploads] { return uploads->upload_host(); },
        .reachable = [](const std::string& host, std::uint16_t port) { return life::handshake(host, port); },
        .run = [life = uploads->life](life::Occasion occasion) { life::run_uploads(*life, occasion); },
    };
    // The lambda is `mutable` because it moves `watch` out of its own capture, which a const call
    // operator would not allow.
    tasks->watch_ = std::jthread([watch = std::move(watch)](std::stop_token stop) mutable {
        life::watch_for_a_way_back(std::move(watch), stop);
    });
    return tasks;
}

// The engine's waits are closed first, so that a join below is not held up by one. Tasks are then
// stopped and joined in turn. The destructor calls this again after an explicit stop, and the
// `joinable` test skips threads that are already joined.
void UploadTasks::stop() {
    if (engine_) engine_->close_waits();
    for (std::jthread* task : {&tell_, &slot_, &watch_}) {
        if (!task->joinable()) continue;
        task->request_stop();
        task->join();
    }
}

}  // namespace zev::app
