/*
 * Carries out the commands on uploads: stopping a press, marking fixes done and clearing a record.
 * A stop runs in two steps under the engine's queue lock, with a wait between them: it first
 * announces the press as stopping, lets the posts under way drain, then checks the record again
 * and writes the end. Sends and stops meet in the engine's attempts counts, which the Posting
 * guard raises and lowers.
 */
#include "desktop/src/upload/engine/commands.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "desktop/src/upload/confirm/queue.hpp"

namespace zev::upload::engine {

using ::zev::provider::PhotoId;

namespace {

using namespace std::chrono_literals;

// How often the stop looks whether photos are still being posted.
constexpr auto look_every = 50ms;

// Fills dir as well as returning the record, because the discard later needs the same folder to
// forget the confirmed upload. A null record means the login names no folder.
std::shared_ptr<ledger::UploadLedger> record_of(Uploads& engine, const std::string& login, JobId job,
                                                std::optional<scan_dir::ScanDir>& dir) {
    dir = scan_dir::ScanDir::of(engine.dirs.scans, login, job);
    if (!dir) return nullptr;
    return engine.ledgers->of(dir->path());
}

// Only stopped follows a write; the other two mean the record was left as it was.
enum class Written : std::uint8_t { stopped, pressed_again, already_ended };

// The discard's write: the ended row under the record's lock, then the queue
// without the job, the change notice, and the confirmed upload forgotten.
std::expected<Written, std::string> write_discard(Uploads& engine, const std::string& login, JobId job,
                                                  std::uint32_t press, const scan_dir::ScanDir& dir,
                                                  ledger::UploadLedger& record) {
    {
        // One hold of the lock spans the read and the write, so the press cannot be judged in
        // progress on a state that has changed before the ended row goes in. It is let go before
        // the queue is touched.
        auto held = record.lock();
        auto read = record.read();
        if (!read) return std::unexpected(read.error().message());
        if (read->begun != press) return Written::pressed_again;
        if (!read->in_progress) return Written::already_ended;
        const ledger::Event ended = ledger::Event::Ended{ledger::Settled::discarded, {}, {}};
        if (auto w = record.write_serially(held, std::span(&ended, 1), engine.clock.wall_ms(), false); !w) {
            return std::unexpected(w.error().message());
        }
    }
    auto entries = confirm::queue::read(engine.dirs, login);
    if (!entries) return std::unexpected(entries.error().message());
    std::erase_if(*entries, [&](const confirm::queue::Queued& entry) { return entry.job == job; });
    auto written = confirm::queue::write(engine.dirs, login, *entries);
    // The ended row is already written by now, so the notice goes out even when the queue write
    // failed, and that error is reported after it.
    engine.ledgers->changes().ledger(record);
    if (!written) return std::unexpected(written.error().message());
    if (auto forgot = confirm::queue::forget(dir); !forgot) return std::unexpected(forgot.error().message());
    return Written::stopped;
}

}  // namespace

// Each lock is released at the end of its statement, so the change notice runs with neither held.
Stopping::~Stopping() {
    engine_.stops.lock()->erase({job_, press_});
    engine_.reading.lock()->stopping.erase({job_, press_});
    engine_.changed();
}

Posting::Posting(Uploads& engine, JobId job, std::uint32_t press) : engine_(engine), key_(job, press) {
    // A missing key starts at 0. Two photos of one press bring the count to 2; the first guard to
    // go leaves 1 and the second removes the entry.
    ++(*engine_.attempts.lock())[key_];
}

Posting::~Posting() {
    auto held = engine_.attempts.lock();
    auto it = held->find(key_);
    if (it == held->end()) return;
    if (it->second <= 1) {
        held->erase(it);
    } else {
        --it->second;
    }
}

std::uint32_t posting(const Uploads& engine, JobId job, std::uint32_t press) {
    auto held = engine.attempts.lock();
    auto it = held->find({job, press});
    // Looks up without inserting, so asking about an idle press leaves no zero entry behind.
    return it == held->end() ? 0 : it->second;
}

replies::Stopping discard(Uploads& engine, const std::string& login, JobId job, std::uint32_t press,
                          const NoteFault& note_fault) {
    std::optional<scan_dir::ScanDir> dir;
    auto record = record_of(engine, login, job, dir);
    if (!record) {
        note_fault("the login \"" + login + "\" names no folder");
        return replies::Stopping::not_kept;
    }
    std::optional<Stopping> guard;
    {
        // Checking the record and claiming the press happen under one hold of the queue lock. It
        // is released before the wait, so queue work is not blocked while posts drain.
        std::unique_lock queue_held(engine.queue_lock);
        auto read = record->read();
        if (!read) {
            note_fault(read.error().message());
            return replies::Stopping::not_kept;
        }
        if (read->begun != press) return replies::Stopping::pressed_again;
        if (!read->in_progress) return replies::Stopping::already_ended;
        // The insert is the claim: a second stop of the same press finds the pair present and
        // answers stopping. It has no guard yet, so it cannot take out the first one's pair.
        if (!engine.stops.lock()->insert({job, press}).second) return replies::Stopping::stopping;
        // Built straight after the claim, so every later way out releases it. The discards entry
        // is not the guard's to remove.
        guard.emplace(engine, job, press);
        engine.discards.lock()->insert({job, press});
        engine.reading.lock()->stopping.insert({job, press});
    }
    engine.changed();

    // The sends give a discarded press up when they next look; a count still
    // held after a stalled send would have been given up is not waited for.
    const auto give_up = std::chrono::steady_clock::now() + engine.tuning.stall_limit;
    while (posting(engine, job, press) > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(look_every);
    }

    std::expected<Written, std::string> written = [&] {
        std::unique_lock queue_held(engine.queue_lock);
        // The press is judged afresh, as it may have ended or been pressed again during the wait:
        // a stop for press 3 that now finds press 4 writes nothing.
        return write_discard(engine, login, job, press, *dir, *record);
    }();
    // Let go before the reply, so a caller who hears the outcome no longer finds the press listed
    // as stopping.
    guard.reset();
    if (!written) {
        note_fault(written.error());
        return replies::Stopping::not_kept;
    }
    switch (*written) {
        case Written::stopped:
            return replies::Stopping::stopped;
        case Written::pressed_again:
            return replies::Stopping::pressed_again;
        case Written::already_ended:
            break;
    }
    return replies::Stopping::already_ended;
}

bool fixes_done(Uploads& engine, const std::string& login, JobId job,
                const std::vector<std::pair<std::string, PhotoId>>& fixes) {
    // Answered before the login is looked at, so an empty list succeeds even when the login names
    // no folder.
    if (fixes.empty()) return true;
    std::optional<scan_dir::ScanDir> dir;
    auto record = record_of(engine, login, job, dir);
    if (!record) return false;
    std::vector<ledger::Event> events;
    events.reserve(fixes.size());
    for (const auto& [frame, photo] : fixes) events.emplace_back(ledger::Event::FixDone{frame, photo});
    return record->append(events, engine.clock.wall_ms()).has_value();
}

bool clear(Uploads& engine, const std::string& login, JobId job) {
    const std::int64_t now = engine.clock.wall_ms();
    std::optional<scan_dir::ScanDir> dir;
    auto record = record_of(engine, login, job, dir);
    if (!record) return false;
    auto cleared = record->clear(now);
    // Asks two things: that the call went through, and that it did clear the record.
    return cleared && *cleared;
}

replies::Marked mark_fix_done(Uploads& engine, const std::optional<std::string>& login, JobId job,
                              const std::string& frame, const std::string& photo) {
    return mark_fixes_done(engine, login, job, {replies::FixKey{frame, photo}});
}

replies::Marked mark_fixes_done(Uploads& engine, const std::optional<std::string>& login, JobId job,
                                const std::vector<replies::FixKey>& fixes) {
    // The callable takes the login as a plain string, so a missing login has to be settled before
    // the engine is reached.
    return replies::mark_fixes_done(
        login, fixes, [&](const std::string& who, const auto& photos) { return fixes_done(engine, who, job, photos); });
}

replies::Stopping stop_upload(Uploads& engine, const std::optional<std::string>& login, JobId job, std::uint32_t press,
                              const NoteFault& note_fault) {
    return replies::stop_upload(login,
                                [&](const std::string& who) { return discard(engine, who, job, press, note_fault); });
}

}  // namespace zev::upload::engine
