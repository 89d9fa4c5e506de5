#include "desktop/src/upload/engine/job.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <ostream>

#include "core/saturating/saturating.hpp"
#include "desktop/src/usage/commit_hooks.hpp"

namespace zev::upload::engine {

using ::zev::provider::PasswordId;
using ::zev::provider::PhotoKind;

namespace {

JobEnd end_of(ledger::JobStop stop, const JobRun* run) {
    return JobEnd{Outcome::of(std::move(stop)), run ? run->counts({}) : Counts{}};
}

Prepared engine_plan(const upload::confirm::Prepared& confirmed) {
    Prepared out = Prepared::nothing(confirmed.upload.job);
    out.press = confirmed.press;
    out.folder = confirmed.folder;
    out.frames = confirmed.upload.frames;
    out.paths = confirmed.paths;
    out.one_album = confirmed.upload.one_album;
    return out;
}

// The press's instant on the monotonic clock, from the nanoseconds its note holds.
net::Clock::Instant press_instant(const upload::confirm::Pressed& note) {
    return net::Clock::Instant(
        std::chrono::duration_cast<net::Clock::Instant::duration>(std::chrono::nanoseconds(note.now)));
}

// When the press's survey reading was taken, on the monotonic clock.
net::Clock::Instant survey_instant(const upload::confirm::Pressed& note) {
    return net::Clock::Instant(
        std::chrono::duration_cast<net::Clock::Instant::duration>(std::chrono::nanoseconds(note.read_at)));
}

// The digest the record holds for a frame: the refused file's (a refusal is
// cleared by the next send, so it is the latest word on the file), else its
// photo's, else its pending attempt's.
std::optional<std::string> held_digest(const ledger::FrameRecord& frame) {
    if (frame.refused) return frame.refused->sha256;
    if (frame.photo) return frame.photo->sha256;
    if (frame.attempt && frame.attempt->pending()) return frame.attempt->pending()->sha256;
    return std::nullopt;
}

}  // namespace

std::optional<usage::AlbumScheme> album_scheme(const std::vector<std::string>& fields) {
    using S = usage::AlbumScheme;
    if (fields.empty()) return S::one;
    if (fields == std::vector<std::string>{"Group"}) return S::group;
    if (fields == std::vector<std::string>{"Teacher"}) return S::teacher;
    if (fields == std::vector<std::string>{"Group", "Teacher"}) return S::group_and_teacher;
    return std::nullopt;
}

bool stage_usage(const usage::Pending& outbox, const upload::confirm::Prepared& confirmed, JobId job,
                 const ledger::Record& record, std::int64_t at_ms, std::ostream& err) {
    if (!confirmed.usage) return false;
    const std::optional<usage::AlbumScheme> scheme = album_scheme(confirmed.upload.scheme);
    if (!scheme) {
        err << "zev-desktop: usage report for job " << job.value
            << " not made: its album scheme has no name in the record\n";
        return false;
    }
    usage::Finish::Uploaded finish;
    finish.album_scheme = *scheme;
    finish.upload_bytes = record.spent_bytes;
    finish.upload_active_ms = sat::signed_of(record.spent_active_ms);
    finish.photos_to_fix = sat::u32(record.to_fix.size());
    finish.readback_mismatches = sat::u32(record.mismatched.size());
    const usage::Counted counted{StudioId{confirmed.usage->studio_id}, confirmed.usage->usage};
    return usage::stage_upload_usage(outbox, counted, job, at_ms, finish, err);
}

std::expected<JobEnd, ledger::Halt> job(Uploads& engine, const Queued& entry, const std::string& login,
                                        const std::vector<Job>& listed, JobWork& work, const usage::Pending& outbox,
                                        std::ostream& err) {
    // 1. The confirmed upload.
    const std::optional<scan_dir::ScanDir> dir = scan_dir::ScanDir::of(engine.dirs.scans, login, entry.job);
    if (!dir) return end_of(ledger::JobStop::NotKept{}, nullptr);
    auto kept = work.kept(*dir);
    if (!kept || !*kept) return end_of(ledger::JobStop::NotKept{}, nullptr);
    const upload::confirm::Prepared confirmed = std::move(**kept);
    if (confirmed.upload.job != entry.job) return end_of(ledger::JobStop::NotThisJob{}, nullptr);
    // 2. Listed.
    auto found = std::ranges::find(listed, entry.job, &Job::id);
    if (found == listed.end()) return std::unexpected(ledger::Halt::paused(ledger::Pause::NotListed{}));
    // 3. The run.
    std::unique_ptr<JobRun> run = JobRun::make(*found, entry.press, engine_plan(confirmed),
                                               engine.ledgers->of(dir->path()), engine.tuning, work.setup());
    run->live = true;
    // Whatever way the job ends, the work's tasks for the run end first.
    struct Released {
        JobWork& work;
        JobRun& run;
        ~Released() { work.release(run); }
    } released{work, *run};
    // 4. Carry-over: the frame states the engine holds, and the press's note.
    {
        auto held = engine.frames_now.lock();
        if (auto it = held->find(entry.job); it != held->end()) {
            auto nows = run->nows.lock();
            for (const auto& [name, state] : it->second) nows->insert_or_assign(name, state);
        }
    }
    std::optional<PressNote> note;
    {
        auto held = engine.pressed.lock();
        if (auto it = held->find(entry.job); it != held->end() && it->second.press == entry.press) {
            note = std::move(it->second);
            held->erase(it);
        }
    }
    if (note && (!note->note || !work.current(*note->note, login))) note.reset();
    // 5. Milestones: the press's own instant and its queuing from the note;
    // without a note there is no press instant, and the run queued it now.
    {
        const net::Clock::Instant now = run->clock.now();
        auto milestones = run->milestones.lock();
        milestones->press.reset();
        if (note && note->note) milestones->press = press_instant(*note->note);
        milestones->queued = note ? note->at : now;
    }
    // 6. The record.
    if (auto halt = run->reload()) {
        if (auto stop = halt->as_job_stop()) return end_of(std::move(*stop), run.get());
        return std::unexpected(std::move(*halt));
    }
    // 7. Is the record's run in progress this press?
    std::uint32_t run_number = 0;
    bool in_progress = false;
    {
        auto record = run->record();
        in_progress = record->in_progress;
        run_number = record->begun;
    }
    if (!in_progress) return end_of(ledger::JobStop::AlreadyEnded{}, run.get());
    if (confirmed.press && run_number != *confirmed.press) return end_of(ledger::JobStop::Superseded{}, run.get());
    run->run_number.set(run_number);
    // 8. Progress.
    {
        auto people = std::make_shared<std::map<std::string, std::vector<PasswordId>>>();
        auto groups = std::make_shared<std::set<std::string>>();
        for (const provider::UploadFrame& frame : confirmed.upload.frames) {
            (*people)[frame.photo] = frame.passwords;
            if (frame.kind == PhotoKind::group) groups->insert(frame.photo);
        }
        const std::uint64_t photos = confirmed.upload.frames.size();
        engine.progress([&](Progressing& p) {
            p.photos = photos;
            p.people = people;
            p.groups = groups;
        });
    }

    // From here on a halt ends the job: its own stop, or the halt itself.
    auto halted = [&](ledger::Halt halt) -> std::expected<JobEnd, ledger::Halt> {
        (void)run->spend_all();
        if (auto* job_halt = std::get_if<ledger::Halt::Job>(&halt.value))
            return end_of(std::move(job_halt->stop), run.get());
        return std::unexpected(std::move(halt));
    };
    RoundsWork& rounds_work = work.rounds_work();
    // 9. Still the same sign-in.
    if (auto halt = rounds_work.still_spending(*run)) return halted(std::move(*halt));
    // 10. One nap when an attempt is still waiting for its answer.
    bool pending = false;
    {
        auto record = run->record();
        pending = std::ranges::any_of(record->frames,
                                      [](const auto& f) { return f.second.attempt && f.second.attempt->pending(); });
    }
    if (pending) {
        if (auto halt = nap(engine, *run, engine.tuning.between_rounds)) return halted(std::move(*halt));
    }
    // 11. Storage and status: the press's survey read while it is fresh.
    const bool note_fresh =
        note && run->clock.now() - note->at <= note_young && engine.jobs_run.load() == note->note->counter;
    auto room = work.storage_and_status(*run, note_fresh ? note->note.get() : nullptr);
    if (!room) return halted(std::move(room.error()));
    // 12. The album list.
    const bool listing_fresh =
        note_fresh && run->clock.now() - survey_instant(*note->note) <= engine.tuning.listing_age;
    if (auto halt = work.albums(*run, listing_fresh ? note->note.get() : nullptr)) return halted(std::move(*halt));
    run->milestones.lock()->read = run->clock.now();
    // 13. Plan.
    auto planned = work.plan(*run);
    if (!planned) return halted(std::move(planned.error()));
    engine.progress([&](Progressing& p) {
        p.standings = planned->standings;
        p.to_send = planned->to_send;
        p.storage = room->storage;
    });
    // 14. Room.
    if (room->free && planned->to_send > *room->free) {
        return halted(ledger::Halt::job(ledger::JobStop::NoRoom{planned->to_send, *room->free}));
    }
    // 15. Albums for everyone.
    if (!planned->into_everyone.empty()) {
        return halted(ledger::Halt::job(ledger::JobStop::IntoAlbumForEveryone{planned->into_everyone}));
    }
    // 16. Make the albums, then the rounds.
    run->milestones.lock()->making = run->clock.now();
    if (auto halt = work.make_albums(*run)) return halted(std::move(*halt));
    auto done = rounds(engine, *run, run_number, rounds_work, work.round());
    if (!done) return halted(std::move(done.error()));
    // 18. How the ended event came out.
    switch (done->ending) {
        case ledger::Ending::ended:
            break;
        case ledger::Ending::nothing_in_progress:
            return end_of(ledger::JobStop::AlreadyEnded{}, run.get());
        case ledger::Ending::not_this_run:
        case ledger::Ending::record_moved_on:
            return end_of(ledger::JobStop::Superseded{}, run.get());
    }
    // 19. The usage report; the end does not depend on it.
    const ledger::Record record = *run->record();
    stage_usage(outbox, confirmed, entry.job, record, engine.clock.wall_ms(), err);
    // 20, 21. Photos to fix and failed frames.
    const Counts counts = run->counts({});
    if (done->failed.empty()) {
        if (record.to_fix.empty()) return JobEnd{Outcome{Outcome::Done{}}, counts};
        return JobEnd{Outcome{Outcome::LeftToFix{record.to_fix}}, counts};
    }
    Outcome::WithFailures failures;
    failures.to_fix = record.to_fix;
    for (const auto& failed : done->failed) {
        const std::optional<naming::FrameNow> now = run->now_of(failed.first);
        const std::optional<std::string> held = held_digest(record.frame(failed.first));
        if (!now || (held && now->sha256 == *held)) {
            failures.unchanged.push_back(failed);
        } else {
            failures.changed.push_back(failed);
        }
    }
    return JobEnd{Outcome{std::move(failures)}, counts};
}

}  // namespace zev::upload::engine
