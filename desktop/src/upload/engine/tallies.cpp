/*
 * Moves frames between open, settled and failed, and keeps the progress shown by the engine in
 * step with the tallies. `finish` closes an open frame, `reopen` undoes that, and `take_up` limits
 * how often a read-back may ask for it. `aside` turns a check's result into work items through
 * these, or passes its halt on. The guards at the end undo their table entries when they are
 * dropped.
 */
#include "desktop/src/upload/engine/tallies.hpp"
#include "core/saturating/saturating.hpp"

#include <algorithm>
#include <limits>

namespace zev::upload::engine {

using ::zev::provider::AlbumId;

namespace {

// Does nothing while the reading has no progress, and never takes the count below zero.
void count_finished(Uploads& engine, int step) {
    engine.note([step](Reading& r) {
        if (!r.progress) return;
        if (step > 0) {
            ++r.progress->finished;
        } else if (r.progress->finished > 0) {
            --r.progress->finished;
        }
    });
}

}  // namespace

// The frame must be open: finishing it twice would count it twice, and an entry in the other tally
// is not removed here.
void finish(Uploads& engine, JobRun& run, Tallies& tallies, const Work& work, std::optional<FrameFailure> failure) {
    const std::string frame = run.name_of(work);
    if (failure) {
        {
            // The inner scope gives up the lock before the change signal, and the failure is
            // copied here because the tally below moves it away.
            auto reading = engine.reading.lock();
            if (reading->progress) reading->progress->failed.emplace_back(frame, *failure);
        }
        engine.changed();
        tallies.failed.emplace_back(frame, std::move(*failure));
    } else {
        tallies.settled.insert_or_assign(frame, work);
    }
    count_finished(engine, +1);
}

std::optional<Work> reopen(Uploads& engine, JobRun& run, Tallies& tallies, const std::string& frame) {
    const bool was_settled = tallies.settled.erase(frame) > 0;
    const auto before = tallies.failed.size();
    std::erase_if(tallies.failed, [&](const auto& entry) { return entry.first == frame; });
    const bool was_failed = tallies.failed.size() != before;
    // Leaving here, before the progress is touched, keeps the finished count right for a frame
    // that was already open.
    if (!was_settled && !was_failed) return std::nullopt;

    // Forgets that a close went through this album, as one of its frames is open again.
    if (auto album = run.album_of_frame(frame)) tallies.close_albums.erase(*album);
    {
        auto reading = engine.reading.lock();
        if (reading->progress) {
            if (reading->progress->finished > 0) --reading->progress->finished;
            std::erase_if(reading->progress->failed, [&](const auto& entry) { return entry.first == frame; });
        }
    }
    engine.changed();
    if (auto place = run.places.find(frame); place != run.places.end()) return Work::at(place->second.first);
    return Work::named(frame);
}

std::optional<WorkItem> take_up(Uploads& engine, JobRun& run, Tallies& tallies, const std::string& frame) {
    // Counted even if nothing is reopened. Calls one to three may reopen the frame; from the
    // fourth, `fail_done` acts only on a settled one, so a failed frame keeps its first failure.
    const std::uint32_t count = ++tallies.take_ups[frame];
    if (count <= 3) {
        if (auto work = reopen(engine, run, tallies, frame)) return WorkItem{std::move(*work), 0};
        return std::nullopt;
    }
    if (run.record()->listed_to_fix(frame)) return std::nullopt;
    fail_done(engine, tallies, frame, FrameFailure{FrameFailure::DidNotSettle{}});
    return std::nullopt;
}

std::expected<std::vector<WorkItem>, ledger::Halt> aside(Uploads& engine, JobRun& run, Tallies& tallies, Checks& checks,
                                                         CheckResult result) {
    if (auto* frames = std::get_if<CheckResult::FrameCheck>(&result.value)) {
        // Cleared before the halt is looked at, so a halted check does not block the next one.
        checks.frame_check_running = false;
        if (frames->halt) {
            // The items wait in `taken_up` with their passes unchanged, and `rounds` lists them
            // again before its next pass.
            for (WorkItem& item : frames->items) checks.taken_up.push_back(std::move(item));
            return std::unexpected(std::move(*frames->halt));
        }
        std::vector<WorkItem> again;
        for (WorkItem& item : frames->items) {
            item.passes = sat::next(item.passes);
            if (item.passes > most_passes) {
                finish(engine, run, tallies, item.work, FrameFailure{FrameFailure::DidNotSettle{}});
            } else {
                again.push_back(std::move(item));
            }
        }
        return again;
    }

    auto& password = std::get<CheckResult::PasswordCheck>(result.value);
    if (password.halt) {
        // Back in the queue for another try; `queued` still holds the password, since it is erased
        // only further down, so the two agree.
        checks.queue.push_back(password.password);
        return std::unexpected(std::move(*password.halt));
    }
    checks.queued.erase(password.password);
    if (!password.names) {
        // No names means nothing to redo, and only a first success makes the password newly
        // checked.
        if (checks.checked.insert(password.password).second) checks.newly_checked.insert(password.password);
        return std::vector<WorkItem>{};
    }
    std::vector<WorkItem> again;
    for (const std::string& name : *password.names) {
        const bool settled = tallies.settled.contains(name);
        const bool not_filed = std::any_of(tallies.failed.begin(), tallies.failed.end(), [&](const auto& entry) {
            return entry.first == name && std::holds_alternative<FrameFailure::NotFiled>(entry.second.value);
        });
        // Skips frames that are open or failed for another reason. A name listed twice is skipped
        // the second time, as the first take-up has already reopened it.
        if (!settled && !not_filed) continue;
        if (auto item = take_up(engine, run, tallies, name)) again.push_back(std::move(*item));
    }
    return again;
}

void fail_done(Uploads& engine, Tallies& tallies, const std::string& frame, FrameFailure failure) {
    // The finished count stays as it is, because a settled frame was already counted.
    if (tallies.settled.erase(frame) == 0) return;
    {
        auto reading = engine.reading.lock();
        if (reading->progress) reading->progress->failed.emplace_back(frame, failure);
    }
    tallies.failed.emplace_back(frame, std::move(failure));
    engine.changed();
}

void reread(Uploads& engine, const JobRun& run, AlbumId album, Rereading how) {
    const net::Clock::Instant now = run.clock.now();
    std::int64_t since = 0;
    // A clock reading not past the start gives zero, never a negative time.
    if (now > run.started) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - run.started).count();
        since = ms;
    }
    engine.reread(Reread{run.job.id, album, since, how});
    engine.changed();
}

Working::Working(JobRun& run, std::string frame) : run_(&run), frame_(std::move(frame)) {
    run.working.lock()->insert(frame_);
}

Working::~Working() {
    // A moved-from guard holds null, so the name is taken out once.
    if (run_) run_->working.lock()->erase(frame_);
}

Going::~Going() {
    if (!engine_) return;
    auto flying = engine_->flying.lock();
    auto it = flying->find(key_);
    if (it == flying->end()) return;
    const Flight& flight = it->second;
    // Bytes are capped at the photo's size, and a flight without a counter counts as zero.
    const std::uint64_t sent =
        flight.progress ? std::min(flight.size, flight.progress->load(std::memory_order_acquire)) : 0;
    {
        auto counts = engine_->job_counts.lock();
        std::uint64_t& most = (*counts)[{flight.job, flight.frame}];
        // Keeps the best try: after 500 bytes and then 200, the frame stays at 500.
        most = std::max(most, sent);
    }
    // Erased last, because `flight` refers into this entry.
    flying->erase(it);
}

}  // namespace zev::upload::engine
