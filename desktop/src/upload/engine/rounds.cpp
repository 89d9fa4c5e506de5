/*
 * Drives a job from its full list of frames to the ended event by looping over one to-do list.
 * `rounds` hands the list to the round it was given, turns the waits that come back into the next
 * `Need`, and lists carried and waiting frames again. An empty list leads to the close, and only a
 * close that is done leads to `end`. A halt from a round or a close goes through `recover`, which
 * either clears it, perhaps reopening frames, or ends the call. Tallies, checks and recovery
 * counts last for one call.
 */
#include "desktop/src/upload/engine/rounds.hpp"
#include "core/saturating/saturating.hpp"

#include <algorithm>
#include <exception>
#include <limits>

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;

namespace {

bool is_waited(const Wait& wait) { return std::holds_alternative<Wait::Waited>(wait.value); }

// The back-off before a round after `stalls` stalled rounds in a row.
std::chrono::milliseconds backoff_after(const Tuning& tuning, std::uint32_t stalls) {
    // `stalls` must be at least 1, since zero would wrap around and get the largest factor. The
    // limit of 16 keeps the shift below well inside 64 bits.
    const std::uint32_t doublings = std::min<std::uint32_t>(stalls - 1, 16);
    const auto first = static_cast<std::uint64_t>(tuning.first_backoff.count());
    const auto cap = static_cast<std::uint64_t>(tuning.longest_nap.count());
    const std::uint64_t factor = std::uint64_t{1} << doublings;
    // Dividing first finds an overflow before it can happen, and the cap stands in for it. With a
    // first back-off of 2 and a cap of 60, five stalls give 2 * 16 = 32, and six give 64, cut to
    // 60.
    const std::uint64_t wait = first > std::numeric_limits<std::uint64_t>::max() / factor ? cap : first * factor;
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(wait, cap)));
}

}  // namespace

void Need::add(const Wait& wait) {
    std::visit(
        [&](const auto& w) {
            using T = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<T, Wait::Listing>) {
                // Several frames may wait on one album. A flag once true stays true, so a later
                // wait without `agreed` cannot weaken what an earlier one asked for.
                bool& flag = albums.try_emplace(w.album, false).first->second;
                flag = flag || w.agreed;
                nap = nap || w.lost;
            } else if constexpr (std::is_same_v<T, Wait::Waited>) {
                albums[w.album] = true;
                waited = true;
            } else if constexpr (std::is_same_v<T, Wait::Album>) {
                albums[w.album] = true;
            }
        },
        wait.value);
}

bool discarded_run(const Uploads& engine, const JobRun& run) {
    if (!run.live) return false;
    const std::optional<std::uint32_t> number = run.run_number.get();
    // A run that has no number yet counts as not discarded.
    return number && engine.discarded(run.job.id, *number);
}

std::optional<ledger::Halt> interruption(const Uploads& engine, JobRun& run) {
    if (run.stop_asked && run.stop_asked->load(std::memory_order_acquire)) return ledger::Halt(ledger::Halt::Stopped{});
    if (discarded_run(engine, run)) return ledger::Halt::job(ledger::JobStop::Discarded{});
    return run.halt_held();
}

std::optional<ledger::Halt> nap(const Uploads& engine, JobRun& run, std::chrono::milliseconds duration) {
    const net::Clock::Instant until = run.clock.now() + duration;
    for (;;) {
        // Every change of the engine (a stop, a sign-out) rings its waits and
        // quitting closes them: the nap looks again at once.
        const std::uint64_t seen = engine.waits.rings();
        // The ring count was read before these checks, so a change that comes after them still
        // differs from `seen` and cuts the sleep short.
        if (engine.waits.closed() || (run.stop_asked && run.stop_asked->load(std::memory_order_acquire)))
            return ledger::Halt(ledger::Halt::Stopped{});
        if (discarded_run(engine, run)) return ledger::Halt::job(ledger::JobStop::Discarded{});
        if (run.session != nullptr && run.tokens != nullptr && run.session->holding_login() != run.tokens->login())
            return ledger::Halt::paused(ledger::Pause::SignedOut{});
        // The time is looked at after the halts, so even a nap of zero length reports a stop or a
        // sign-out.
        if (run.clock.now() >= until) return std::nullopt;
        run.clock.sleep_until_woken(until, engine.waits, seen);
    }
}

std::optional<ledger::Halt> recover(Uploads& engine, JobRun& run, RoundsWork& work, ledger::Halt halt, Tallies& tallies,
                                    Need& need, std::vector<WorkItem>& todo, Recoveries& recoveries) {
    if (halt.is<ledger::Halt::AlbumGone>()) {
        // The counter spans the whole call of `rounds`: the first two albums gone are recovered
        // from, the third ends the job.
        if (++recoveries.albums > 2) return ledger::Halt::job(ledger::JobStop::AlbumNotFound{});
        if (auto failed = work.albums_again(run)) return failed;
        for (AlbumId album : run.planned_albums()) need.albums[album] = true;
        // The names are copied first because `reopen` erases from `tallies.settled`, which would
        // break a loop running over that map. Failed frames are left as they are; the reopened
        // ones start again with no passes.
        std::vector<std::string> settled;
        for (const auto& [name, w] : tallies.settled) settled.push_back(name);
        for (const std::string& name : settled) {
            if (auto again = reopen(engine, run, tallies, name)) todo.push_back(WorkItem{std::move(*again), 0});
        }
        return std::nullopt;
    }
    if (const auto* gone = std::get_if<ledger::Halt::PasswordGone>(&halt.value)) {
        const PasswordId password = gone->password;
        if (++recoveries.passwords > 1) return ledger::Halt::job(ledger::JobStop::PasswordsChanged{password});
        auto listed = work.passwords(run, password);
        if (!listed) return listed.error();
        const bool active = std::any_of(listed->passwords.begin(), listed->passwords.end(),
                                        [&](const provider::JobPassword& p) { return p.id == password && p.active; });
        // A password still listed as active clears the halt, so the frames are tried again; one
        // that is missing or inactive stops the job.
        if (active) return std::nullopt;
        return ledger::Halt::job(ledger::JobStop::PasswordsChanged{password});
    }
    return halt;
}

std::expected<ledger::Ending, ledger::Halt> end(Uploads& engine, JobRun& run, const Tallies& tallies,
                                                std::uint32_t run_number) {
    if (discarded_run(engine, run)) return std::unexpected(ledger::Halt::job(ledger::JobStop::Discarded{}));
    if (auto halt = run.spend_all()) return std::unexpected(std::move(*halt));

    std::vector<ledger::FailedFrame> failed;
    for (const auto& [name, failure] : tallies.failed) {
        ledger::FailedFrame frame{name, failure, {}, false};
        // A failed frame outside the plan has no place, so it goes into the event without
        // passwords and not as a group.
        if (auto place = run.places.find(name); place != run.places.end()) {
            frame.passwords = place->second.second;
            frame.group = run.prepared.frames[place->second.first].kind == ::zev::provider::PhotoKind::group;
        }
        failed.push_back(std::move(frame));
    }
    // The row count tells the ledger which state of the record this ending rests on; `rounds` goes
    // back to the close when the answer is `record_moved_on`.
    const std::uint64_t rows = run.record()->rows;
    const std::int64_t at = run.clock.wall_ms();
    try {
        auto ended = run.ledger->end(ledger::Settled::read_back, failed, rows, run_number, at);
        if (!ended) return std::unexpected(ledger::Halt::job(ledger::JobStop::LedgerNotKept{ended.error().message()}));
        return *ended;
    } catch (const std::exception& e) {
        // An exception while writing becomes the same halt as a returned error, so neither escapes
        // as a throw.
        return std::unexpected(ledger::Halt::job(ledger::JobStop::LedgerNotKept{e.what()}));
    }
}

std::expected<RoundsDone, ledger::Halt> rounds(Uploads& engine, JobRun& run, std::uint32_t run_number, RoundsWork& work,
                                               const Round& round) {
    std::vector<WorkItem> todo;
    for (std::size_t i = 0; i < run.prepared.frames.size(); ++i) todo.push_back(WorkItem{Work::at(i), 0});
    Need need;
    {
        auto record = run.record();
        const auto* hidden = std::get_if<std::set<std::string>>(&run.hidden);
        for (const auto& [name, frame] : record->frames) {
            // Adds recorded photos of frames the plan does not have, by name as they have no
            // index. Names in the hidden set are left out, and without such a set none are added.
            if (run.places.contains(name) || !frame.photo || !hidden || hidden->contains(name)) continue;
            todo.push_back(WorkItem{Work::named(name), 0});
        }
    }
    for (AlbumId album : run.planned_albums()) need.albums[album] = true;
    {
        std::set<AlbumId> held;
        auto record = run.record();
        for (const auto& [name, frame] : record->frames) {
            if (frame.photo) held.insert(frame.photo->album);
        }
        // Albums that already hold recorded photos are prepared too, even when the plan does not
        // name them.
        for (AlbumId album : held) need.albums[album] = true;
    }
    Tallies tallies;
    Checks checks;
    std::uint32_t stalls = 0;
    Recoveries recoveries;

    for (;;) {
        if (discarded_run(engine, run)) return std::unexpected(ledger::Halt::job(ledger::JobStop::Discarded{}));
        // These come from frame checks that ended in a halt. Taking them in before the empty test
        // keeps the job from closing while they are still open.
        for (WorkItem& item : checks.taken_up) todo.push_back(std::move(item));
        checks.taken_up.clear();

        if (todo.empty()) {
            Close closed = work.close(run, tallies, checks);
            if (std::holds_alternative<Close::Done>(closed.value)) {
                auto ended = end(engine, run, tallies, run_number);
                if (!ended) return std::unexpected(std::move(ended.error()));
                // The list is still empty here, so the next turn closes the pass again and only
                // then tries to end.
                if (*ended == ledger::Ending::record_moved_on) continue;
                return RoundsDone{tallies.failed, *ended};
            }
            if (auto* halted = std::get_if<Close::Halted>(&closed.value)) {
                // After a recovery that reopened nothing the list stays empty and the close is
                // simply repeated; the recovery limits keep this from going on forever.
                if (auto halt = recover(engine, run, work, std::move(halted->halt), tallies, need, todo, recoveries))
                    return std::unexpected(std::move(*halt));
                continue;
            }
            auto& again = std::get<Close::Again>(closed.value);
            todo = std::move(again.items);
            for (AlbumId album : again.albums) need.albums[album] = true;
        }

        if (stalls >= 1) {
            if (auto halt = nap(engine, run, backoff_after(run.tuning, stalls)))
                return std::unexpected(std::move(*halt));
        }
        if (need.nap) {
            if (auto halt = nap(engine, run, run.tuning.between_rounds)) return std::unexpected(std::move(*halt));
        }
        // Clears the halt of the round before, which `interruption` would otherwise report again
        // to the new round's deliveries.
        run.take_halt();

        RoundEnd ended;
        std::optional<ledger::Halt> before = work.still_spending(run);
        if (!before) before = run.reload();
        // No round is started on a lost sign-in or a failed reload. The whole list is carried
        // instead, so the halt takes the same path below as one raised by a round.
        if (before) {
            ended.carried = std::move(todo);
            ended.halt = std::move(before);
        } else {
            ended = round(run, std::move(todo), need, tallies, checks);
        }

        // The old needs went to the round just ended; from here on they are built anew from its
        // waits and from `recover`.
        need = Need{};
        std::vector<WorkItem> next = std::move(ended.carried);
        for (auto& [item, wait] : ended.ended) {
            // Waiting on an album costs no pass. A frame with 10 passes that ends on `Listing`
            // reaches 11 and is finished as did-not-settle, while on `Waited` it stays at 10 and
            // goes on.
            if (!is_waited(wait)) item.passes = sat::next(item.passes);
            if (item.passes > most_passes) {
                finish(engine, run, tallies, item.work, FrameFailure{FrameFailure::DidNotSettle{}});
                continue;
            }
            need.add(wait);
            // The album its photo lies in is needed as well; `try_emplace` leaves a flag that
            // `add` has already set to true.
            if (auto album = run.album_of_photo(run.name_of(item.work))) need.albums.try_emplace(*album, false);
            next.push_back(std::move(item));
        }
        if (ended.halt) {
            if (auto halt = recover(engine, run, work, std::move(*ended.halt), tallies, need, next, recoveries))
                return std::unexpected(std::move(*halt));
        }

        // A round stalls only if some frame ended on `Waited` and nothing moved. Eight in a row
        // are napped through, the ninth stops the queue, and any other round sets the count back
        // to zero.
        if (need.waited && !ended.moved) {
            if (++stalls > 8) return std::unexpected(ledger::Halt::queue(ledger::QueueStop::Unreachable{}));
        } else {
            stalls = 0;
        }
        todo = std::move(next);
    }
}

}  // namespace zev::upload::engine
