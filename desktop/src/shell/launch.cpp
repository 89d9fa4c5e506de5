/*
 * Does the launch's background work: one detached thread mints the roster key, and a task runs the
 * retention sweep. The sweep gets the sealing key from a second detached thread through shared_,
 * whose lock guards both the key and the stop flag. With the key in hand it gathers the
 * directories, the job slot and the neighbours, and gives them to the store's pass. The outcome, a
 * missing key included, becomes a PassStatus that run files into the readings before it calls the
 * continuation.
 */
#include "desktop/src/shell/launch.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "desktop/src/retention/scan_directories.hpp"
#include "desktop/src/scan/scans.hpp"
#include "session/keychain/keys.hpp"

namespace zev::shell {
namespace {

// The job slot as the launch sweep takes it: for no job, kind 6.
class LaunchSlot final : public store::retention::JobSlot {
public:
    explicit LaunchSlot(scan::Scans& scans) : scans_(scans) {}
    std::unique_ptr<Hold> take_for_launch_sweep() override {
        auto taken = scans_.take_or_holder(std::nullopt, scan::kind::launch_sweep);
        // What a failed take carries is dropped: the pass learns from the null that it has no
        // hold, not who has the slot.
        if (!taken) return nullptr;
        return std::make_unique<Held>(std::move(*taken));
    }

private:
    struct Held final : Hold {
        explicit Held(scan::Taken taken) : taken(std::move(taken)) {}
        scan::Taken taken;
    };
    scan::Scans& scans_;
};

}  // namespace

bool start_roster_mint(std::shared_ptr<app::SessionService> session, std::shared_ptr<app::LaunchReadings> readings) {
    try {
        // Never joined: a keychain that does not answer keeps only this
        // thread waiting, and a report still waiting at quit is told the
        // mint never answered.
        std::thread([session = std::move(session), readings] {
            // An exception leaving a thread's function would end the process, so a throw is filed
            // as a reading instead.
            try {
                readings->minted(keychain::mint_roster_key_at_launch(session->items()).to_wire());
            } catch (...) {
                readings->mint_gone();
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

store::retention::Pass unreadable_pass() {
    store::retention::Pass pass;
    pass.could_not_be_read = true;
    pass.peers_could_not_be_read = true;
    pass.scans_could_not_be_read = true;
    return pass;
}

void LaunchTask::run(const std::function<void()>& then) {
    readings_->swept(retention_pass());
    if (then) then();
}

void LaunchTask::stop() {
    {
        // Set under the lock, or a waiter that has just tested the flag could go to sleep after
        // the notify and miss the stop.
        std::lock_guard guard(shared_->lock);
        shared_->stopped = true;
    }
    shared_->changed.notify_all();
}

bool LaunchTask::rest(std::chrono::milliseconds d) {
    std::unique_lock guard(shared_->lock);
    // The key's arrival signals the same variable; the predicate keeps that, or a spurious wake,
    // from cutting the rest short.
    shared_->changed.wait_for(guard, d, [this] { return shared_->stopped; });
    return !shared_->stopped;
}

store::retention::PassStatus LaunchTask::retention_pass() {
    using store::retention::PassStatus;
    const std::int64_t now_ms = clock_.wall_ms();

    // The key, read on a thread of its own: the task waits for its answer
    // or for the quit, whichever comes first.
    try {
        // Captures the shared state and the session, not this: the keychain may answer after the
        // task is gone.
        std::thread([shared = shared_, session = jobs_->session] {
            // Starts as a refusal so that a throwing read still delivers an answer; without one
            // the task would wait until the quit.
            keychain::KeychainResult<sealed::SealingKey> key =
                std::unexpected(keychain::KeychainRefusal::did_not_finish());
            try {
                key = keychain::sealing_key(session->items()).get();
            } catch (...) {
            }
            {
                std::lock_guard guard(shared->lock);
                shared->key = std::move(key);
            }
            shared->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return PassStatus{PassStatus::NoKey{keychain::KeychainRefusal::did_not_finish().to_wire()}};
    }
    std::optional<sealed::SealingKey> key;
    {
        std::unique_lock guard(shared_->lock);
        shared_->changed.wait(guard, [this] { return shared_->stopped || shared_->key; });
        // A key that came together with the stop is still used; an empty slot here means the stop
        // came first.
        if (!shared_->key) return PassStatus{PassStatus::NoKey{keychain::KeychainRefusal::did_not_finish().to_wire()}};
        if (!*shared_->key) return PassStatus{PassStatus::NoKey{shared_->key->error().to_wire()}};
        key = std::move(**shared_->key);
        shared_->key.reset();
    }

    // This machine's own journals, when it has a device key.
    std::optional<std::filesystem::path> journal_root;
    if (auto filed = jobs_->keys.filed_public_key(); filed && *filed)
        journal_root = jobs_->where.journals / (*filed)->encoded();

    const store::retention::Where where{jobs_->where.rosters, jobs_->where.journals, jobs_->where.jobs,
                                        jobs_->where.scans};
    LaunchSlot slot(*jobs_->scans);
    retention::ScanDirectoriesOnDisk scans(jobs_->upload_record, now_ms);
    const store::retention::Neighbours neighbours{jobs_->peer_stores, scans};
    try {
        // After a stop, rest returns at once, so the pass's remaining waits take no time.
        return store::retention::run(store::retention::KeyOutcome(key->bytes()), journal_root, where, now_ms, slot,
                                     neighbours, [this](std::chrono::milliseconds d) { rest(d); });
    } catch (...) {
        return PassStatus{PassStatus::Ran{unreadable_pass()}};
    }
}

}  // namespace zev::shell
