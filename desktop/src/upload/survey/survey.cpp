/*
 * Gathers what a survey knows before and after its plan exists, and carries that knowledge over to
 * the next survey. The first reading asks the platform or reuses a kept answer; the second starts
 * from remembered file states, works out new ones and tries to write them back under the job slot.
 * Two guards keep outdated results out: a dropped count for the file states and a generation for
 * the kept reading. Both are taken before the work and compared after it.
 */
#include "desktop/src/upload/survey/survey.hpp"

#include <thread>

#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/upload/albums/passwords.hpp"

namespace zev::upload::survey {

using ::zev::provider::AlbumId;

using ledger::Halt;

std::expected<Before, Halt> first_reading(
    SurveyRun& base, const std::optional<std::pair<std::shared_ptr<const Provided>, net::Clock::Instant>>& kept,
    confirm::Freshness freshness) {
    Before before;
    // A recent kept reading returns here with its own passwords and no fresh part. Under any_age
    // it is only carried along and the platform is still asked.
    if (kept && freshness == confirm::Freshness::recent) {
        before.kept = kept;
        before.passwords = kept->first->passwords;
        return before;
    }
    if (kept && freshness == confirm::Freshness::any_age) before.kept = kept;
    std::optional<std::expected<provider::JobPasswords, Halt>> passwords;
    std::optional<std::expected<std::optional<JobStatus>, Halt>> status_read;
    std::optional<std::expected<std::map<std::string, AlbumId>, Halt>> albums_read;
    {
        // Two reads run on their own threads and the third on this one. The closing brace joins
        // both threads, so the three results are filled before anything below looks at them.
        std::jthread a([&] { passwords = drained(base, ::zev::upload::albums::passwords(base)); });
        std::jthread b([&] { status_read = drained(base, status(base)); });
        albums_read = drained(base, albums::albums(base));
    }
    // A halt recorded on the run wins over the error of any single read; after that passwords,
    // status and albums are checked in this order.
    if (auto halt = halt_of(base.run())) return std::unexpected(*halt);
    if (!*passwords) return std::unexpected((*passwords).error());
    if (!*status_read) return std::unexpected((*status_read).error());
    if (!*albums_read) return std::unexpected((*albums_read).error());
    FreshAlbums fresh;
    fresh.albums = std::move(**albums_read);
    fresh.names_by_id = base.albums().names_by_id();
    fresh.for_everyone = base.albums().for_everyone();
    // The albums the record names that are on the listing just read.
    if (auto listed = base.albums().albums_listed())
        for (AlbumId id : base.albums_held())
            if (listed->listed.contains(id)) fresh.held.insert(id);
    // Set only on this path, so a filled fresh part means the platform was asked just now.
    before.fresh = std::move(fresh);
    before.passwords = std::move(**passwords);
    before.fresh_status = **status_read;
    return before;
}

confirm::RememberedFiles remembered_of(
    const std::map<std::string, std::pair<confirm::FileTime, naming::FrameNow>>& nows) {
    confirm::RememberedFiles out;
    for (const auto& [frame, entry] : nows) {
        confirm::Remembered r;
        r.size = entry.first.size;
        r.modified = entry.first.modified;
        r.now = entry.second;
        out.emplace(frame, std::move(r));
    }
    return out;
}

// The inverse of remembered_of: size and modified time go back into the pair's first half, the
// frame's state into the second.
std::map<std::string, std::pair<confirm::FileTime, naming::FrameNow>> nows_of(const confirm::RememberedFiles& states) {
    std::map<std::string, std::pair<confirm::FileTime, naming::FrameNow>> out;
    for (const auto& [frame, r] : states) {
        out.emplace(frame, std::pair{confirm::FileTime{r.size, r.modified}, r.now});
    }
    return out;
}

bool Unremembered::contains(JobId job) const {
    std::lock_guard lock(mutex_);
    return jobs_.contains(job);
}

void Unremembered::mark(JobId job, bool unremembered) {
    std::lock_guard lock(mutex_);
    if (unremembered)
        jobs_.insert(job);
    else
        jobs_.erase(job);
}

Remembering remember_states(JobId job, const scan_dir::ScanDir& dir, engine::JobRun& run,
                            const std::vector<std::string>& frames, const confirm::RememberedFiles& before,
                            const confirm::RememberedFiles& after, bool dropped_unchanged, Unremembered& unremembered,
                            const std::function<HeldSlot()>& hold, const struct timespec& worked_out_from) {
    // Equal states still go on to a write when an earlier one failed or found the slot taken,
    // because the digests file may then lack them.
    if (after == before && !unremembered.contains(job)) return Remembering::unchanged;
    // Checked before the slot is asked for, so states that are to be discarded don't occupy it.
    // The job isn't marked as unremembered in this case.
    if (!dropped_unchanged) return Remembering::dropped;
    std::map<std::string, std::filesystem::path> paths;
    for (const std::string& frame : frames)
        if (auto path = run.source_path(frame); path && *path != run.prepared.folder / frame)
            paths.emplace(frame, std::move(*path));
    // A missing hold function counts as a slot that couldn't be had.
    HeldSlot slot = hold ? hold() : nullptr;
    if (!slot) {
        unremembered.mark(job, true);
        return Remembering::slot_held;
    }
    const std::set<std::string> keep(frames.begin(), frames.end());
    auto written = remember_paths(dir, run.prepared.folder, keep, after, run.prefix, paths, worked_out_from);
    // The slot is held for the write alone and is freed before the mark is updated.
    slot.reset();
    // Success clears the mark and failure sets it, which makes the next survey try again even if
    // no photo file has changed.
    unremembered.mark(job, !written.has_value());
    return written ? Remembering::written : Remembering::failed;
}

std::expected<std::pair<std::shared_ptr<const Provided>, Keep>, Halt> read_after_plan(
    SurveyPlatform& platform, SurveyRun& survey, const Before& before, const std::vector<std::string>& frames,
    const std::set<std::string>& album_keys, confirm::RememberedFiles& slot) {
    engine::JobRun& run = survey.run();
    if (slot.empty()) slot = confirm::remembered(platform.dir, run.prepared.folder, run.prefix);
    // Copied before the run changes anything; this is the baseline that decides whether a write is
    // needed.
    const confirm::RememberedFiles before_states = slot;
    *run.nows.lock() = nows_of(slot);
    // Stands in when the caller gave no stop flag, so the reading has a flag to look at. Being
    // static, it outlives every reading.
    static const std::atomic<bool> never{false};
    const std::atomic<bool>& stop = platform.hooks.stop ? *platform.hooks.stop : never;
    // Before any file is read for the states this survey works out.
    const struct timespec worked_out_from = ::zev::ledger::read_begins();
    auto read = provided_after_plan(survey, before, frames, album_keys, stop, platform.hooks.progress);
    // The run's states go back to the caller and are remembered before the reading's error is
    // returned, so a halted reading keeps the file work it finished.
    slot = remembered_of(run.nows.copy());
    // Without a counter the states count as undropped. With one, a start of 4 and a count of 5 now
    // makes remember_states answer dropped.
    const bool same_count = !platform.digests_dropped || platform.digests_dropped() == platform.dropped_at_start;
    (void)remember_states(platform.job, platform.dir, run, frames, before_states, slot, same_count,
                          platform.unremembered, platform.hooks.hold, worked_out_from);
    if (!read) return std::unexpected(read.error());
    if (stop.load(std::memory_order_acquire)) return std::unexpected(Halt(Halt::Stopped{}));
    return read;
}

std::uint64_t generation_of(engine::Uploads& engine, JobId job) {
    auto held = engine.kept_reads.lock();
    auto it = held->forgets.find(job);
    // A job with no entry has generation 0, and keep_reading uses the same default, so the two
    // agree for a job that was never forgotten.
    return it == held->forgets.end() ? 0 : it->second;
}

bool keep_reading(engine::Uploads& engine, JobId job, std::string made_for, std::string with, net::Clock::Instant at,
                  std::shared_ptr<const Provided> provided, std::uint64_t generation) {
    // One lock covers both the comparison and the store, so the count can't change between them. A
    // survey that began at 0 and finds 1 here stores nothing.
    auto held = engine.kept_reads.lock();
    auto it = held->forgets.find(job);
    if ((it == held->forgets.end() ? 0 : it->second) != generation) return false;
    held->reads.insert_or_assign(job, engine::KeptRead{std::move(made_for), std::move(with), at, std::move(provided)});
    return true;
}

}  // namespace zev::upload::survey
