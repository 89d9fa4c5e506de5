/*
 * Drains one login's queue in a loop: pick an entry under the queue lock, run it through
 * `QueueWork` with that lock released, publish how it ended, then take it off the queue. The queue
 * is read again on every round, so presses filed or discarded during a job count for the next
 * pick. A pause or a queue stop ends the run with the entry still queued, while a job's own stop
 * is kept in its record and the loop goes on.
 */
#include "desktop/src/upload/engine/queue_run.hpp"

#include <algorithm>
#include <mutex>

namespace zev::upload::engine {

namespace {

// An entry without a press matches no discard, so it is never passed over.
bool is_discarded(const Uploads& engine, const Queued& entry) {
    return entry.press && engine.discarded(entry.job, *entry.press);
}

RunEnd settle(Uploads& engine, Queue state, RunEnd end) {
    engine.note([&](Reading& r) { r.queue = std::move(state); });
    return end;
}

RunEnd paused(Uploads& engine, ledger::Pause pause) {
    return settle(engine, Queue{Queue::Paused{pause}}, RunEnd{RunEnd::Paused{pause}});
}

RunEnd stopped(Uploads& engine, ledger::QueueStop stop) {
    return settle(engine, Queue{Queue::Stopped{stop}}, RunEnd{RunEnd::Stopped{stop}});
}

}  // namespace

confirm::queue::DiskResult<std::vector<Queued>> queued(const Uploads& engine, const std::string& login) {
    return confirm::queue::read(engine.dirs, login);
}

bool any_waiting(const Uploads& engine, const std::string& login) {
    auto entries = queued(engine, login);
    if (!entries) return false;
    return std::ranges::any_of(*entries, [&](const Queued& entry) { return !is_discarded(engine, entry); });
}

RunEnd run(Uploads& engine, const std::string& login, const std::vector<Job>& listed, QueueWork& work, Awake& awake) {
    // Tried rather than waited for, so a second call returns at once and leaves the published
    // queue state as it was.
    std::unique_lock running(engine.run_lock, std::try_to_lock);
    if (!running.owns_lock()) return RunEnd{RunEnd::Busy{}};

    std::shared_ptr<void> kept_awake;
    if (any_waiting(engine, login)) kept_awake = awake.stay_awake();

    std::optional<RenewalCount> tokens = work.tokens();
    if (!tokens) return paused(engine, ledger::Pause::SignedOut{});
    const ReadRenewals renewals = ReadRenewals::of(engine.renewals, *tokens);

    for (;;) {
        std::shared_ptr<void> registered;
        Queued entry;
        {
            std::unique_lock queue_held(engine.queue_lock);
            auto entries = queued(engine, login);
            if (!entries) return stopped(engine, ledger::QueueStop::NotKept{entries.error().message()});
            // Only the copy in memory loses the discarded entries; the queue on disk is not
            // rewritten here.
            std::erase_if(*entries, [&](const Queued& e) { return is_discarded(engine, e); });
            if (entries->empty()) return settle(engine, Queue{Queue::Idle{}}, RunEnd{RunEnd::Idle{}});
            // An entry whose job is not listed does not block those behind it: with 5 unlisted and
            // 8 listed, 8 runs and 5 stays queued. When only unlisted entries are left the run
            // pauses instead of going idle.
            auto first = std::ranges::find_if(*entries, [&](const Queued& e) {
                return std::ranges::any_of(listed, [&](const Job& job) { return job.id == e.job; });
            });
            if (first == entries->end()) return paused(engine, ledger::Pause::NotListed{});
            entry = *first;
            registered = awake.begin_upload();
            if (!registered) return paused(engine, ledger::Pause::Installing{});
            // The first look may have found nothing waiting, with a press arriving since.
            if (!kept_awake) kept_awake = awake.stay_awake();
            // Sent before the queue lock is let go, so whoever takes that lock next finds the
            // picked job already named as running.
            engine.running_job.send(entry.job);
        }
        engine.job_counts.lock()->clear();
        {
            auto mark = engine.fill_mark.lock();
            const std::pair<JobId, std::int64_t> named{entry.job, entry.pressed_at_ms};
            // The mark belongs to one press of one job: running the same entry again keeps its
            // count, while a new press time starts it at 0.
            if (mark->first != named) *mark = {named, 0};
        }
        engine.note([&](Reading& r) {
            r.queue = Queue{Queue::Running{entry.job}};
            r.progress = Progressing::of(entry.job);
        });
        engine.forget(entry.job);

        std::expected<JobEnd, ledger::Halt> answer = work.job(entry, login, listed);

        // These steps come before the answer is examined, so the early returns below leave no job
        // named as running and no progress behind.
        engine.jobs_run.fetch_add(1);
        engine.forget(entry.job);
        engine.running_job.send(std::nullopt);
        engine.note([&](Reading& r) {
            // Added to the total before the reset, which would drop the job's finished count.
            if (r.progress) engine.sent_total.fetch_add(r.progress->finished);
            r.progress.reset();
        });

        JobEnd end;
        if (answer) {
            end = std::move(*answer);
        } else {
            ledger::Halt halt = std::move(answer.error());
            // A queue run carries no stop flag; should one reach it all the
            // same, the queue stops rather than letting the halt pass unseen.
            if (halt.is<ledger::Halt::Stopped>())
                halt = ledger::Halt::queue(ledger::QueueStop::NotKept{"the job's run was stopped"});
            if (const auto* queue_stop = std::get_if<ledger::Halt::Queue>(&halt.value)) {
                const ledger::QueueStop stop = queue_stop->stop;
                // The queue's state and the job's end change in one note. This path writes no stop
                // to the job's record and does not unqueue the entry.
                engine.note([&](Reading& r) {
                    r.queue = Queue{Queue::Stopped{stop}};
                    r.job_ended(entry.job,
                                JobEnd{Outcome{Outcome::Stopped{ledger::Stopped::of_queue(stop)}}, Counts{}});
                });
                return RunEnd{RunEnd::Stopped{stop}};
            }
            if (const auto* pause = std::get_if<ledger::Halt::Paused>(&halt.value)) return paused(engine, pause->pause);
            const std::optional<ledger::JobStop> stop = halt.as_job_stop();
            // A halt that carries no job stop means the job had already ended; its entry still
            // comes off the queue below.
            end = JobEnd{stop ? Outcome::of(*stop) : Outcome{Outcome::AlreadyEnded{}}, Counts{}};
        }

        if (const auto* stop = std::get_if<Outcome::Stopped>(&end.outcome.value)) {
            if (auto dir = scan_dir::ScanDir::of(engine.dirs.scans, login, entry.job)) {
                auto record = engine.ledgers->of(dir->path());
                (void)keep_the_stop(*record, stop->stopped.remedy, ledger::StopCause::from(stop->stopped.cause),
                                    entry.press, engine.clock.wall_ms());
            }
        }
        engine.note([&](Reading& r) { r.job_ended(entry.job, end); });

        // The entry is matched in all its fields, so a job pressed again while it ran keeps its
        // newer entry and gets another turn. The lock ends with the lambda, before a failure is
        // published.
        confirm::queue::DiskResult<void> off = [&] {
            std::unique_lock queue_held(engine.queue_lock);
            return unqueue(engine.dirs, login, entry);
        }();
        if (!off) return stopped(engine, ledger::QueueStop::NotKept{off.error().message()});
    }
}

}  // namespace zev::upload::engine
