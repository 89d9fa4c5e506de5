/*
 * Turns upload state into the records the page draws, in three stages: gather, compute, convert.
 * Gathering copies the engine's state under its locks and reads the queue file and the board's
 * records; the compute stage works on those copies alone and takes no lock; the `to_wire`
 * functions then map the result to the page's types. `uploads` runs `own_uploads` first, because
 * the other login's rows reuse the job names it built. Gathering also writes one thing back to the
 * engine, the fill mark that keeps a running job's bar from falling between views.
 */
#include "desktop/src/upload/board/view.hpp"
#include "core/support/overload.hpp"
#include "core/saturating/saturating.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

namespace zev::upload::board {
namespace {

// 128 bits wide so that a 64-bit count or byte total times 1'000'000 cannot overflow before the
// division in `read_engine`.
__extension__ typedef unsigned __int128 Wide;

// `confirmed` keeps its default when the record has no `run_frames`, so an unknown count is not
// written as a figure.
PhotosShown photos_of(const ledger::Standing& standing) {
    PhotosShown photos;
    photos.uploaded = sat::u32(standing.photos);
    if (standing.run_frames) photos.confirmed = sat::u32(*standing.run_frames);
    return photos;
}

// Keeps the ledger's order. A frame whose passwords `naming` cannot turn into people is still
// listed, with an empty people list.
std::vector<LeftShown> left_of(const std::vector<ledger::LeftFrame>& frames, const Naming& naming) {
    std::vector<LeftShown> out;
    out.reserve(frames.size());
    for (const ledger::LeftFrame& frame : frames) {
        LeftShown left;
        left.frame = frame.frame;
        left.why = frame.why;
        left.people = naming.people(frame.passwords).value_or(std::vector<std::string>{});
        left.group = frame.group;
        out.push_back(std::move(left));
    }
    return out;
}

// The switch has no default, so a compiler that warns on unhandled enumerators points here when
// one is added. `unread` breaks out to the final return, which also covers a value outside the
// enum.
SteadinessShown steadiness_of(engine::pace::Steadiness steadiness) {
    switch (steadiness) {
        case engine::pace::Steadiness::steady:
            return SteadinessShown::steady;
        case engine::pace::Steadiness::sat_down:
            return SteadinessShown::unsteady;
        case engine::pace::Steadiness::unread:
            break;
    }
    return SteadinessShown::unread;
}

// Combines three sources: counts and failures from the progress `p`, live bodies from
// `reading.flying`, and the fixes from the job's ledger record. `photo_bytes` and `filled` must
// already have been computed by `read_engine`; they are copied here as they are.
UploadingShown uploading_of(const board::Reading& reading, const engine::Progressing& p,
                            const ledger::Standing& standing, const Naming& naming) {
    // An absent people map, a frame missing from it and passwords without names all give an empty
    // list, so a row is drawn in each case.
    const auto people_of = [&](const std::string& frame) {
        if (!p.people) return std::vector<std::string>{};
        auto at = p.people->find(frame);
        if (at == p.people->end()) return std::vector<std::string>{};
        return naming.people(at->second).value_or(std::vector<std::string>{});
    };
    const auto group = [&](const std::string& frame) { return p.groups && p.groups->contains(frame); };
    UploadingShown u;
    u.photos = sat::u32(p.photos);
    u.finished = sat::u32(p.finished);
    for (const auto& [frame, failure] : p.failed) u.failed.push_back({frame, failure, people_of(frame), group(frame)});
    for (const board::FlyingRead& flight : reading.flying) {
        // `reading.flying` holds the bodies of whatever jobs the engine has in flight, so those of
        // other jobs are dropped here.
        if (flight.job != p.job) continue;
        u.flying.push_back({.frame = flight.frame,
                            .sent = sat::signed_of(flight.sent),
                            .size = sat::signed_of(flight.size),
                            .people = people_of(flight.frame),
                            .group = group(flight.frame)});
    }
    u.sent_bytes = p.sent_bytes;
    u.photo_bytes = p.photo_bytes;
    u.filled = p.filled;
    u.rate = p.rate;
    u.steadiness = steadiness_of(p.steadiness);
    // Without a `before` reading, `to_send` and `storage` keep their defaults.
    if (reading.before) {
        u.to_send = reading.before->to_send;
        u.storage = reading.before->storage;
    }
    u.to_fix = naming.fixes(standing.to_fix);
    u.fixed = naming.fixes(standing.fixed);
    return u;
}

// `names` stays null for a job that has no entry in `people`; the code subjects come from the
// job's own record either way.
Naming naming_of(const Read::Readable& readable, JobId job, const std::map<JobId, PeopleNames>& people) {
    Naming naming{readable.code_subjects, nullptr};
    if (auto at = people.find(job); at != people.end()) naming.names = at->second;
    return naming;
}

// Shared by queued and finished rows. A job missing from `names` is shown by its id with `listed`
// false, and an unreadable record leaves `press` at 0 and `cleared` false.
UploadRow row_of(JobId job, const Read& read, RowShown standing, const board::Reading& reading,
                 const std::map<JobId, std::string>& names) {
    UploadRow row;
    row.job = job;
    if (auto at = names.find(job); at != names.end()) {
        row.name = at->second;
        row.listed = true;
    } else {
        row.name = to_string(job);
    }
    if (const auto* readable = std::get_if<Read::Readable>(&read.value)) {
        row.press = readable->press;
        row.cleared = readable->cleared;
    }
    row.standing = std::move(standing);
    // Stops are keyed by job and press together, so a stop of press 2 does not mark the same job's
    // press 3 as stopping. `press` has to be filled in above before this lookup.
    row.stopping = reading.stopping.contains({job, row.press});
    return row;
}

// The visitor has one arm per alternative and no catch-all, so a new kind of pause fails to
// compile until it is given a wire form.
wire::PauseShown pause_of(const ledger::Pause& pause) {
    using W = wire::PauseShown;
    return std::visit(Overload{
                          [](const ledger::Pause::SignedOut&) { return W::signed_out(); },
                          [](const ledger::Pause::Renewing&) { return W::renewing(); },
                          [](const ledger::Pause::Installing&) { return W::installing(); },
                          [](const ledger::Pause::AskedToWait& wait) {
                              return W::asked_to_wait({.seconds = sat::signed_of(wait.seconds)});
                          },
                          [](const ledger::Pause::NotListed&) { return W::not_listed(); },
                      },
                      pause.value);
}

wire::QueueStopShown queue_stop_of(const ledger::QueueStop& stop) {
    using W = wire::QueueStopShown;
    return std::visit(Overload{
                          [](const ledger::QueueStop::LoginRefused&) { return W::login_refused(); },
                          [](const ledger::QueueStop::Unreachable&) { return W::unreachable(); },
                          [](const ledger::QueueStop::NotKept& n) { return W::not_kept({.why = n.why}); },
                      },
                      stop.value);
}

// The engine's reasons for reading an album again, in its order.
constexpr wire::Rereading rereading_words[] = {
    wire::Rereading::refreshed, wire::Rereading::ours_changed, wire::Rereading::others_changed,
    wire::Rereading::disagreed, wire::Rereading::faulted,      wire::Rereading::waited,
    wire::Rereading::unsettled,
};
// The table is indexed by the enum's numeric value. This check ties its length to `unsettled`
// being the last enumerator, but it cannot see two entries swapped, so the order has to be kept by
// hand.
static_assert(static_cast<std::size_t>(engine::Rereading::unsettled) + 1 == std::size(rereading_words));

}  // namespace

// `press_ms` stays absent when the timing has none, which keeps "not measured" apart from a
// measured 0.
StartedShown StartedShown::from(const net::StartTiming& timing) {
    StartedShown out;
    out.job = timing.job;
    if (timing.press_ms) out.press_ms = sat::u32(*timing.press_ms);
    out.before_ms = sat::u32(timing.before_ms);
    out.making_ms = sat::u32(timing.making_ms);
    out.listing_ms = sat::u32(timing.listing_ms);
    out.total_ms = sat::u32(timing.total_ms);
    return out;
}

// The shown time is unsigned, so a negative `at_ms` becomes 0; a plain cast would turn -5 into a
// huge number.
RereadShown RereadShown::from(const engine::Reread& reread) {
    return RereadShown{reread.job, to_string(reread.album),
                       reread.at_ms < 0 ? 0 : static_cast<std::uint64_t>(reread.at_ms), reread.how};
}

wire::QueueShown to_wire(const QueueShown& queue) {
    using W = wire::QueueShown;
    return std::visit(Overload{
                          [](const engine::Queue::Idle&) { return W::idle(); },
                          [](const engine::Queue::Running& r) { return W::running({.job = r.job.value}); },
                          [](const engine::Queue::Paused& p) { return W::paused({.pause = pause_of(p.pause)}); },
                          [](const engine::Queue::Stopped& s) { return W::stopped({.stop = queue_stop_of(s.stop)}); },
                      },
                      queue.value);
}

wire::UploadRow to_wire(const UploadRow& row) {
    return {.job = row.job.value,
            .name = row.name,
            .listed = row.listed,
            .press = row.press,
            .standing = to_wire(row.standing),
            .stopping = row.stopping,
            .cleared = row.cleared};
}

wire::ElsewhereShown to_wire(const ElsewhereShown& elsewhere) {
    return {.login = elsewhere.login, .jobs = elsewhere.jobs, .rows = wire_list(elsewhere.rows)};
}

wire::StartedShown to_wire(const StartedShown& started) {
    return {.job = started.job.value,
            .pressMs = started.press_ms,
            .beforeMs = started.before_ms,
            .makingMs = started.making_ms,
            .listingMs = started.listing_ms,
            .totalMs = started.total_ms};
}

// The cast relies on `how` being one of the enumerators covered by `rereading_words`; the lookup
// itself has no bounds check.
wire::RereadShown to_wire(const RereadShown& reread) {
    return {.job = reread.job.value,
            .album = reread.album,
            .atMs = sat::signed_of(reread.at_ms),
            .how = rereading_words[static_cast<std::size_t>(reread.how)]};
}

// The two optional parts are converted first, so that an absent one stays absent on the wire
// instead of becoming a record of defaults.
wire::UploadsShown to_wire(const UploadsShown& shown) {
    std::optional<wire::ElsewhereShown> elsewhere;
    if (shown.elsewhere) elsewhere = to_wire(*shown.elsewhere);
    std::optional<wire::StartedShown> started;
    if (shown.started) started = to_wire(*shown.started);
    return {.queue = to_wire(shown.queue),
            .rows = wire_list(shown.rows),
            .elsewhere = std::move(elsewhere),
            .started = std::move(started),
            .rereads = wire_list(shown.rereads)};
}

// Unreadable and interrupted jobs have no end time, so they return the largest possible one and
// sort above every dated row. For instance, jobs ended at 100 and 300 beside an interrupted one
// come out as interrupted, 300, 100.
std::pair<RowShown, std::int64_t> finished_row(const Read& read, const Naming& naming) {
    constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    const auto* readable = std::get_if<Read::Readable>(&read.value);
    if (!readable) return {RowShown{RowShown::Unreadable{}}, latest};
    const ledger::Standing& s = readable->standing;
    const PhotosShown photos = photos_of(s);
    // Built once for all arms. Each arm moves them out by reference, which is sound because the
    // visit runs exactly one arm.
    auto to_fix = naming.fixes(s.to_fix);
    auto fixed = naming.fixes(s.fixed);
    return std::visit(
        Overload{
            [&](const ledger::Standing::Uploading&) {
                // A record still standing as uploading reaches this point when its job got no
                // queued row, so nothing is set to run it and it is shown as interrupted.
                return std::pair{RowShown{RowShown::Interrupted{photos, std::move(to_fix), std::move(fixed)}}, latest};
            },
            [&](const ledger::Standing::Stopped& st) {
                return std::pair{RowShown{RowShown::Stopped{st.stopped_at_ms, photos, st.remedy, st.cause,
                                                            std::move(to_fix), std::move(fixed)}},
                                 st.stopped_at_ms};
            },
            [&](const ledger::Standing::Ended& e) {
                return std::pair{
                    RowShown{RowShown::Ended{e.ended_at_ms, photos, std::move(to_fix), std::move(fixed),
                                             left_of(e.not_uploaded, naming), left_of(e.unconfirmed, naming)}},
                    e.ended_at_ms};
            },
            [&](const ledger::Standing::Discarded& d) {
                return std::pair{RowShown{RowShown::Discarded{d.ended_at_ms, photos, std::move(to_fix),
                                                              std::move(fixed), left_of(d.failed, naming)}},
                                 d.ended_at_ms};
            },
        },
        s.state);
}

// Works in two passes: queue entries whose record stands as uploading get running or waiting rows,
// then each remaining record gets a finished row. `rowed` links the passes, so no job is drawn
// twice.
UploadsShown shown(const Reading& reading, std::span<const confirm::queue::Queued> queued,
                   const std::map<JobId, Read>& reads, const std::map<JobId, std::string>& names,
                   const std::map<JobId, PeopleNames>& people) {
    UploadsShown out;
    out.queue = reading.queue;
    std::set<JobId> rowed;
    std::uint32_t place = 0;
    for (const confirm::queue::Queued& entry : queued) {
        auto at = reads.find(entry.job);
        // An entry without a record gets no row, and a job queued twice keeps its first place.
        if (at == reads.end() || rowed.contains(entry.job)) continue;
        const auto* readable = std::get_if<Read::Readable>(&at->second.value);
        // A queued job whose record is unreadable or no longer uploading is left out of `rowed`,
        // so the second pass draws it from what its record says.
        if (!readable || !std::holds_alternative<ledger::Standing::Uploading>(readable->standing.state)) continue;
        rowed.insert(entry.job);
        const Naming naming = naming_of(*readable, entry.job, people);
        const ledger::Standing& s = readable->standing;
        RowShown standing;
        // The engine's progress belongs to one job; the other queued jobs are drawn as waiting.
        if (reading.progress && reading.progress->job == entry.job) {
            standing.value = RowShown::Uploading{uploading_of(reading, *reading.progress, s, naming)};
        } else {
            RowShown::Waiting waiting;
            // Counts waiting rows from 0, and the running job takes no place. With jobs 7, 9 and
            // 12 queued and 7 running, 9 gets place 0 and 12 gets place 1.
            waiting.place = place++;
            if (s.run_frames) waiting.photos = sat::u32(*s.run_frames);
            waiting.uploaded = sat::u32(s.photos);
            waiting.bytes = s.run_bytes;
            waiting.to_fix = naming.fixes(s.to_fix);
            waiting.fixed = naming.fixes(s.fixed);
            standing.value = std::move(waiting);
        }
        out.rows.push_back(row_of(entry.job, at->second, std::move(standing), reading, names));
    }
    std::vector<std::pair<std::int64_t, UploadRow>> finished;
    for (const auto& [job, read] : reads) {
        if (rowed.contains(job)) continue;
        // An unreadable record has no code subjects to name people by, so the default naming is
        // passed; `finished_row` returns before using it.
        Naming naming;
        if (const auto* readable = std::get_if<Read::Readable>(&read.value)) naming = naming_of(*readable, job, people);
        auto [standing, at] = finished_row(read, naming);
        finished.emplace_back(at, row_of(job, read, std::move(standing), reading, names));
    }
    // Stable, so rows with equal times keep the map's ascending job order and do not change places
    // from one view to the next.
    std::stable_sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [at, row] : finished) out.rows.push_back(std::move(row));
    if (reading.started) out.started = StartedShown::from(*reading.started);
    // The reading holds re-reads oldest first; walking it backwards puts the newest at the top.
    for (auto it = reading.rereads.rbegin(); it != reading.rereads.rend(); ++it)
        out.rereads.push_back(RereadShown::from(*it));
    return out;
}

std::map<JobId, std::string> job_names(std::span<const Job> listed) {
    std::map<JobId, std::string> out;
    for (const Job& job : listed) out.insert_or_assign(job.id, job.display_name());
    return out;
}

namespace {

// The engine's state, each part under its own lock, in the engine's lock order.
board::Reading read_engine(engine::Uploads& engine) {
    board::Reading reading;
    {
        // Queue, progress and stops are copied under one lock so that they agree with each other.
        // The block releases it before the next lock is taken.
        auto held = engine.reading.lock();
        reading.queue = held->queue;
        reading.progress = held->progress;
        reading.stopping = held->stopping;
    }
    // `before` exists once the progress knows `to_send`; until then the byte share of the fill
    // below is skipped.
    if (reading.progress && reading.progress->to_send) {
        board::BeforeStart before;
        before.to_send = *reading.progress->to_send;
        if (const auto& storage = reading.progress->storage)
            before.storage = StorageShown{.used = sat::signed_of(storage->used),
                                          .allowed = sat::signed_of(storage->allowed),
                                          .unlimited = storage->unlimited};
        reading.before = std::move(before);
    }
    if (reading.progress) {
        engine::Progressing& p = *reading.progress;
        std::map<std::string, std::uint64_t> photo_bytes;
        // This lock is held to the end of the block, so `job_counts` and then `fill_mark` are
        // taken while holding it. Code that takes several of these must use the same order or it
        // can deadlock.
        auto flying = engine.flying.lock();
        for (const auto& [key, flight] : *flying) {
            // The counter keeps moving during an upload, so it is loaded once and the stored value
            // serves both the total and the frame's own row. A flight without a counter counts as
            // 0 sent.
            const std::uint64_t sent = flight.progress ? flight.progress->load() : 0;
            reading.flying.push_back({flight.job, flight.frame, sent, flight.size});
        }
        auto counts = engine.job_counts.lock();
        for (const auto& [key, bytes] : *counts)
            if (key.first == p.job) photo_bytes[key.second] = bytes;
        for (const board::FlyingRead& flight : reading.flying) {
            if (flight.job != p.job) continue;
            // Caps the bytes at the photo's size, so a counter that runs past it cannot inflate
            // the total.
            const std::uint64_t bytes = std::min(flight.size, flight.sent);
            // A frame may have both a kept count and a live flight; the larger is taken, not the
            // sum. A kept 400 and a flight at 650 give 650, and a flight restarted at 0 leaves
            // 400.
            auto [at, fresh] = photo_bytes.emplace(flight.frame, bytes);
            if (!fresh) at->second = std::max(at->second, bytes);
        }
        std::uint64_t total = 0;
        for (const auto& [name, bytes] : photo_bytes) total = sat::plus(total, bytes);
        p.photo_bytes = total;
        // The fill is in millionths, the larger of the photo share and the byte share. With 3 of
        // 12 photos finished and 600 of 2000 bytes sent, the shares are 250000 and 300000, so it
        // is 300000. Each share is skipped when its divisor is 0.
        Wide fill = 0;
        if (p.photos != 0) fill = static_cast<Wide>(p.finished) * 1'000'000 / p.photos;
        if (reading.before && reading.before->to_send != 0)
            fill = std::max(fill, static_cast<Wide>(total) * 1'000'000 / reading.before->to_send);
        // Held at 99% at most, even when all photos are finished or the total passes `to_send`.
        // The cap also makes the narrowing to 32 bits lossless.
        std::uint32_t filled = static_cast<std::uint32_t>(std::min<Wide>(fill, 990'000));
        auto kept = engine.fill_mark.lock();
        // If the mark belongs to this job, the shown fill cannot drop below what an earlier view
        // gave: a mark of 300000 and a new figure of 280000 show 300000. A mark held for another
        // job is neither used nor changed.
        if (kept->first && kept->first->first == p.job) {
            filled = std::max(filled, kept->second);
            kept->second = filled;
        }
        p.filled = filled;
    }
    {
        auto stops = engine.stops.lock();
        // Adds to the stops copied earlier, so a press found in either place is shown as stopping.
        reading.stopping.insert(stops->begin(), stops->end());
    }
    reading.started = engine.started.copy();
    {
        auto rereads = engine.rereads.lock();
        reading.rereads.assign(rereads->begin(), rereads->end());
    }
    // A wait or a renewal happens inside a run, so it replaces a running queue alone; idle,
    // stopped and already paused queues keep their own state.
    if (std::holds_alternative<engine::Queue::Running>(reading.queue.value)) {
        if (const auto until = engine.wait_until.copy()) {
            const auto now = engine.clock.now();
            if (*until > now) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now).count();
                // Rounds up, so 1200 ms left reads as 2 seconds and 1 ms as 1. Less than a
                // millisecond truncates to 0 and is not shown as a pause.
                const auto seconds = static_cast<std::uint64_t>((left + 999) / 1000);
                if (seconds > 0) reading.queue.value = engine::Queue::Paused{ledger::Pause::AskedToWait{seconds}};
            }
        }
        // Tested after the wait, so a renewal under way replaces it when both hold.
        const engine::RenewalCount renewal = engine.renewals.copy();
        if (renewal && renewal->load() != 0) reading.queue.value = engine::Queue::Paused{ledger::Pause::Renewing{}};
    }
    return reading;
}

}  // namespace

// With nobody signed in, the queue and records stay empty, but the engine's state and the job
// names are still read. A queue that cannot be read counts as empty.
OwnUploads own_uploads(ViewNeeds& needs, const std::optional<std::string>& login) {
    std::vector<confirm::queue::Queued> queued;
    std::map<JobId, Read> reads;
    std::map<JobId, PeopleNames> named;
    if (login) {
        if (auto entries = confirm::queue::read(needs.engine.dirs, *login)) queued = std::move(*entries);
        reads = needs.board.rows(*login);
        // The queue is read from its file, the records from the board's last
        // pass: a run that has just left the queue may still stand there as
        // uploading, which would draw it as interrupted until the next pass.
        // Such a record is read again now (an unchanged file is not replayed).
        for (auto& [job, read] : reads) {
            const auto* readable = std::get_if<Read::Readable>(&read.value);
            if (!readable || !std::holds_alternative<ledger::Standing::Uploading>(readable->standing.state)) continue;
            // A job still in the queue is expected to stand as uploading, so its record needs no
            // second read.
            if (std::ranges::find(queued, job, &confirm::queue::Queued::job) != queued.end()) continue;
            // If the folder gives no reading, the board's earlier one stays in place and the job
            // keeps its row.
            if (auto fresh = needs.board.read_folder(*needs.engine.ledgers,
                                                     needs.engine.dirs.scans / *login / std::to_string(job.value)))
                read = std::move(*fresh);
        }
        named = people(needs.board, *login);
    }
    const std::vector<Job> listed = needs.listed ? needs.listed() : std::vector<Job>{};
    OwnUploads out;
    // Filled before the next line, which passes it on; it is also returned so that `uploads` can
    // name the other login's jobs.
    out.names = board::job_names(listed);
    out.shown = board::shown(read_engine(needs.engine), queued, reads, out.names, named);
    return out;
}

UploadsShown uploads(ViewNeeds& needs, confirm::SignedIn& signed_in, Elsewhere& elsewhere, Logins& logins,
                     const std::function<std::optional<std::string>(const std::string&)>& look_up) {
    const std::optional<std::string> login = whose(signed_in);
    OwnUploads own = own_uploads(needs, login);
    // The own view is built outside the try, so a failure in here costs the other login's part and
    // nothing else.
    try {
        auto waiting = board::waiting_elsewhere(needs.engine.dirs, login);
        if (!waiting.empty()) {
            const auto& [account, queued] = waiting.front();
            std::map<JobId, Read> reads;
            // Rows are read when somebody is signed in. Otherwise `reads` stays empty: three
            // queued jobs then give `jobs` 3 with no rows.
            if (login) reads = elsewhere.rows(*needs.engine.ledgers, needs.engine.dirs, account, queued);
            ElsewhereShown shown;
            shown.login = logins.of(account, look_up);
            shown.jobs = sat::u32(queued.size());
            // An empty reading has no progress, so this queue's uploading jobs all come out as
            // waiting, with places from 0. The `board::` prefix is needed because the local
            // `shown` hides the function.
            shown.rows = board::shown(board::Reading{}, queued, reads, own.names, {}).rows;
            own.shown.elsewhere = std::move(shown);
        }
    } catch (const std::exception&) {
        own.shown.elsewhere.reset();  // a failed read of the other queue leaves it out
    }
    // A member of a local is not moved implicitly on return, so without `std::move` the whole view
    // would be copied.
    return std::move(own.shown);
}

}  // namespace zev::upload::board
