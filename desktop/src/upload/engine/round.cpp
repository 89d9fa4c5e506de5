/*
 * Runs one round of uploads as a loop on the calling thread, with the slow work done by pooled
 * worker threads. Frames enter a waiting list, move to a queue once nothing blocks them, and run
 * as tasks; albums are made, prepared, freshened and re-prepared by tasks beside them. Each task
 * reports through one shared inbox, and the loop takes one completion per turn, updates its own
 * state and then starts whatever may start next. That keeps the queues, sets and counters on the
 * loop's thread without locks, while tasks work from captured values and the shared run. The round
 * ends when no frame or album task is out and no paused frame can go on, and it hands back what
 * ended and what is carried over.
 */
#include "desktop/src/upload/engine/round.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <list>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;

namespace {

// The item and its Working travel into the task and come back with the result, so a paused frame
// keeps the same Working until it is started again. For the other outcomes the Working ends when
// the completion has been handled.
struct FrameDone {
    FrameResult result;
    WorkItem item;
    Working working;
};

// One shape serves the five album tasks, and kind decides which of the other fields handle_album
// reads. The default for prepared is a success with an empty AlbumPrepared, so a kind that has
// nothing to prepare can leave it alone.
struct AlbumDone {
    enum class Kind : std::uint8_t { make, prepare, end_of_albums, freshen, reprepare };
    Kind kind = Kind::prepare;
    std::string key;  // make
    AlbumId album;
    std::expected<AlbumPrepared, ledger::Halt> prepared = AlbumPrepared{};  // make, prepare, re-prepare
    std::optional<ledger::Halt> halt;                                       // end of albums
    std::optional<Rereading> reason;                                        // freshen
};

// The pools, in the order the round takes their completions.
enum class Pool : std::uint8_t { new_frame, continuing, check, album };

struct Completion {
    Pool pool;
    std::variant<FrameDone, CheckResult, AlbumDone> what;
};

// Rethrowing is the only way to reach the text inside an exception_ptr. The pointer must not be
// null; the callers pass current_exception() from within a catch block, where it never is.
std::string text_of(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "a task of the round failed";
    }
}

}  // namespace

// Shared between the round's thread, its workers and the read-back checks, and held by shared_ptr
// so that it lives as long as the last of them. A list lets a completion be taken from the middle
// without moving the others.
struct RoundInbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::list<Completion> done;

    void push(Completion completion) {
        {
            std::lock_guard hold(mutex);
            done.push_back(std::move(completion));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // mutex that is still held.
        arrived.notify_all();
    }
    // The first completion by pool order, waiting up to `limit` for one.
    std::optional<Completion> take(std::chrono::milliseconds limit) {
        std::unique_lock hold(mutex);
        // The predicate covers a completion that arrived before the wait as well as a wakeup
        // without one. On a timeout the list is still empty and the caller gets nullopt.
        arrived.wait_for(hold, limit, [&] { return !done.empty(); });
        if (done.empty()) return std::nullopt;
        // min_element returns the first of equal elements, so completions of one pool come out in
        // arrival order. With an album, a check and two new frames waiting, the earlier of the two
        // frames is taken first and the album last.
        auto first = std::min_element(done.begin(), done.end(), [](const Completion& a, const Completion& b) {
            return static_cast<int>(a.pool) < static_cast<int>(b.pool);
        });
        Completion out = std::move(*first);
        done.erase(first);
        return out;
    }
};

// Takes check results out of the inbox without a running round. Completions of other kinds stay
// where they are and in their order; with no inbox yet the answer is empty.
std::vector<CheckResult> checks_reported(Checks& checks) {
    std::vector<CheckResult> out;
    if (!checks.inbox) return out;
    std::lock_guard hold(checks.inbox->mutex);
    auto& done = checks.inbox->done;
    for (auto it = done.begin(); it != done.end();) {
        if (auto* check = std::get_if<CheckResult>(&it->what)) {
            out.push_back(std::move(*check));
            it = done.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

namespace {

// The round's workers. A task goes to an idle worker, or to a new one when
// every worker is busy; workers take task after task and end with the round.
// So the workers never outnumber the tasks that were out at once, which the
// round keeps within its pace (frames and album work each below the photos
// in flight), however many frames the round is given.
class TaskPool {
public:
    TaskPool() = default;
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool() { join(); }

    void post(std::move_only_function<void()> task) {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(task));
        // The task just added is already counted in waiting_. With one idle worker and one task, 1
        // >= 1 and the worker is woken. If a second task comes before that worker has woken, idle_
        // is still 1 but two tasks wait, so a new worker starts instead of leaving the second task
        // to queue.
        if (idle_ >= waiting_.size()) {
            ready_.notify_one();
            return;
        }
        workers_.emplace_back([this] { work(); });
    }

    // Lets every worker finish the tasks given and waits for them.
    void join() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        // The mutex must not be held here, because the workers need it to finish. The list is
        // cleared afterwards, so a second call, such as the one from the destructor, finds nobody
        // to wait for.
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

private:
    // The lock is held except while a task runs, so idle_ and waiting_ are read and changed
    // together. A task must not let an exception out, since that would end the program; the tasks
    // posted here catch what their work throws.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
            --idle_;
            // The wait ends with an empty queue only when the pool is closing. Checking the queue
            // rather than closing_ means that tasks already given are still run before the workers
            // leave.
            if (waiting_.empty()) return;
            std::move_only_function<void()> task = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            task();
            // Destroys the task's captures while the lock is free and before the worker counts
            // itself idle, so their destructors never run under the pool's mutex.
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::move_only_function<void()>> waiting_;
    std::size_t idle_ = 0;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

class Turns {
public:
    Turns(Uploads& engine, JobRun& run, RoundWork& work, const Need& need, Tallies& tallies, Checks& checks)
        : engine_(engine),
          run_(run),
          work_(work),
          tallies_(tallies),
          checks_(checks),
          look_(*run.sent_bytes, run.started) {
        // The inbox belongs to Checks and not to the round, because the round does not wait for
        // read-back checks. A result that arrives after the round has ended stays there for the
        // next round or for checks_reported.
        if (!checks_.inbox) checks_.inbox = std::make_shared<RoundInbox>();
        inbox_ = checks_.inbox;

        // The listings are built aside and put into the run in one assignment, so a reader that
        // locks them sees either the old set or the complete new one.
        naming::Listings rebuilt;
        rebuilt.every_album(run_.album_listings.copy());
        *run_.listings.lock() = std::move(rebuilt);

        // Needed albums are prepared in plan order first, then those that are not in the plan.
        // With B, A planned and A, B, C needed, the queue becomes B, A, C. Planned albums that
        // nobody needs are left out.
        const std::vector<AlbumId> planned = run_.planned_albums();
        for (AlbumId album : planned) {
            if (auto it = need.albums.find(album); it != need.albums.end())
                album_queue_.emplace_back(album, it->second);
        }
        for (const auto& [album, flag] : need.albums) {
            round_albums_.insert(album);
            if (std::find(planned.begin(), planned.end(), album) == planned.end())
                album_queue_.emplace_back(album, flag);
        }
        // Only copied: the entry stays in to_make until handle_album takes the result, and until
        // then blocked() keeps the frames of that key waiting.
        for (const auto& [key, name] : run_.to_make.copy()) making_queue_.emplace_back(key, name);
        album_state_ = album_state();
    }

    RoundEnd run(std::vector<WorkItem> items) {
        // Every frame enters through the waiting list, even one that could start at once; the
        // first turn tests them all and queues the ready ones in the order given.
        for (WorkItem& item : items) wait(std::move(item));
        ++joined_;
        for (;;) {
            turn();
            // Checked after turn(), which has by then started everything it could, so empty pools
            // mean nothing more will come from the round's own tasks. After a halt paused frames
            // are not started again, so they no longer keep the loop alive. Frames still waiting
            // do not either; they are carried over below.
            if (pools_empty() && (continuing_.empty() || halted())) break;
            // At most one completion is handled per turn, so each one's effects are seen by the
            // next turn's tests. The time limit makes turns go on when nothing arrives, which is
            // what notices listings growing old or a changed pace.
            if (auto done = inbox_->take(std::chrono::duration_cast<std::chrono::milliseconds>(run_.tuning.idle_wait)))
                handle(std::move(*done));
            look_.look(run_.pace, run_.clock.now());
        }
        tasks_.join();
        // Frames parked for an album that was never settled end with a wait on its listing and are
        // not carried. The carried ones follow in the order paused, queued, then waiting by
        // joining order, behind those that handle_frame has already put there.
        for (auto& [item, album] : parked_)
            end_.ended.emplace_back(std::move(item), Wait{Wait::Listing{album, true, false}});
        for (auto& [item, working] : continuing_) end_.carried.push_back(std::move(item));
        continuing_.clear();
        for (WorkItem& item : queue_) end_.carried.push_back(std::move(item));
        for (auto& [order, waiting] : waiting_) end_.carried.push_back(std::move(waiting.item));
        end_.halt = run_.take_halt();
        return std::move(end_);
    }

private:
    // Read from the run at each call and not kept, so a halt set in the middle of a turn stops the
    // steps that come after it.
    bool halted() const { return run_.halt_held().has_value(); }
    std::uint32_t in_flight() const { return run_.pace.lock()->in_flight(); }
    // The counts drop when a completion is handled, not when its task ends, so a result still in
    // the inbox keeps the round going. Read-back checks are not counted.
    bool pools_empty() const { return new_running_ == 0 && continuing_running_ == 0 && album_running_ == 0; }

    // The order matters: frames released in step 1 can start in step 6 of the same turn, and
    // freshening comes before re-preparing, which passes over albums being freshened. A halt stops
    // new frame and album work, but the waiting list, the checks and the board are still served.
    void turn() {
        // 1. Waiting work that may start now joins the queue.
        take_up_waiting();

        // 2. Album making, then preparing, within the pace.
        while (!halted() && album_counted_ < std::max<std::uint32_t>(1, in_flight())) {
            // Making goes before preparing. album_counted_ covers just these two kinds, so
            // freshening and re-preparing take no place from them, and the lower bound of one lets
            // album work go on even if the pace allows nothing.
            if (!making_queue_.empty()) {
                auto [key, name] = std::move(making_queue_.front());
                making_queue_.pop_front();
                start_make(std::move(key), std::move(name));
            } else if (!album_queue_.empty()) {
                auto [album, flag] = album_queue_.front();
                album_queue_.pop_front();
                start_prepare(album, flag);
            } else {
                break;
            }
        }

        // 3. The end of the album phase.
        if (!phase_over_ && album_queue_.empty() && making_queue_.empty() && album_counted_ == 0 &&
            repreparing_.empty() && !halted()) {
            // Set when the closing task starts, so that it starts once in a round; go_ahead_
            // follows only when it succeeds. Since no make or prepare is left by now, the holds
            // and finds gathered from them are complete.
            phase_over_ = true;
            std::set<std::string> waiting_names;
            for (const auto& [order, waiting] : waiting_) waiting_names.insert(run_.name_of(waiting.item.work));
            // held_, elsewhere_ and changed_ are captured by copy, because the task runs on a
            // worker while these members belong to the round's thread.
            spawn_album([this, held = held_, elsewhere = elsewhere_, waiting_names, changed = changed_] {
                AlbumDone done;
                done.kind = AlbumDone::Kind::end_of_albums;
                done.halt = prepare_rest(engine_, run_, work_, held, elsewhere, waiting_names, changed);
                return done;
            });
        }

        if (!halted()) freshen();
        if (!halted()) reprepare();

        // 6. New frames.
        while (!halted() && new_running_ < in_flight() && !queue_.empty()) {
            WorkItem item = std::move(queue_.front());
            queue_.pop_front();
            // Tested again although it was ready when queued, since an album it touches may have
            // been marked for re-preparing in the meantime. A blocked frame goes back to the
            // waiting list and not to this queue, so the loop still comes to an end.
            if (!ready(item)) {
                wait(std::move(item));
                continue;
            }
            Working working(run_, run_.name_of(item.work));
            start_frame(std::move(item), std::move(working), true);
        }
        // 7. Continuing frames.
        while (!halted() && continuing_running_ < in_flight() && !continuing_.empty()) {
            auto [item, working] = std::move(continuing_.front());
            continuing_.pop_front();
            start_frame(std::move(item), std::move(working), false);
        }

        // 8. Read-back checks.
        checks_.round_tasks = new_running_ + continuing_running_ + album_running_;
        // The callback holds the inbox and not this object, because a check may finish after the
        // round and its Turns are gone.
        std::shared_ptr<RoundInbox> inbox = inbox_;
        work_.start_checks(run_, checks_,
                           [inbox](CheckResult result) { inbox->push(Completion{Pool::check, std::move(result)}); });

        // 9. The pace for the board.
        std::uint32_t n = 0;
        std::uint64_t rate = 0;
        pace::Steadiness steadiness = pace::Steadiness::unread;
        {
            // The figures are copied out under the pace lock, which is released before note() is
            // called, so the two locks are not nested here.
            auto held = run_.pace.lock();
            n = held->in_flight();
            rate = held->rate();
            steadiness = pace::steadiness(*held);
        }
        const std::uint64_t sent = run_.sent_bytes->load();
        const JobId job = run_.job.id;
        const std::uint64_t new_running = new_running_;
        engine_.note([&](Reading& r) {
            const auto* running = std::get_if<Queue::Running>(&r.queue.value);
            // The board is changed only while it shows this job as running and has progress to
            // fill in; otherwise the figures would land on another job's entry.
            if (!running || running->job != job || !r.progress) return;
            r.progress->in_flight = n;
            r.progress->rate = rate;
            r.progress->steadiness = steadiness;
            r.progress->new_in_flight = new_running;
            r.progress->sent_bytes = sent;
        });
    }

    // What a waiting frame waits for, as its last ready test found: every
    // turn, the go-ahead (a held name), or its album (the album key, and the
    // round's album it goes into while that is not prepared).
    struct Block {
        enum class Kind : std::uint8_t { every_turn, held, album };
        Kind kind = Kind::every_turn;
        std::string key;
        std::optional<AlbumId> album;
    };
    struct Waiting {
        WorkItem item;
        Block block;
    };

    // Why a queued or waiting frame may not start yet, as the ready test
    // finds it; none when it may start now.
    std::optional<Block> blocked(const WorkItem& item) const {
        const std::string& name = run_.name_of(item.work);
        // Comes before the go-ahead test because it holds even after it: while an album is due for
        // re-preparing, no queued or waiting frame touching it may start. The default block means
        // the frame is tested again every turn.
        for (AlbumId album : to_reprepare_) {
            if (run_.touches(name, album)) return Block{};
        }
        // From here on the rules concern the album phase only. Once its closing task has
        // succeeded, neither held names nor unprepared albums keep a frame back.
        if (go_ahead_) return std::nullopt;
        if (held_.contains(name)) return Block{Block::Kind::held, {}, {}};
        if (const std::size_t* place = std::get_if<std::size_t>(&item.work.frame)) {
            // A frame with a place in the plan waits for its album to be made, then prepared. An
            // album that has no id yet can be waited for by key alone; one with an id is given
            // too, so that its preparation releases the frame. Albums outside this round are not
            // waited for.
            const std::string& key = run_.album_key_at(*place);
            if (std::as_const(run_.to_make).lock()->contains(key)) return Block{Block::Kind::album, key, {}};
            if (auto album = run_.album_at(*place)) {
                if (round_albums_.contains(*album) && !prepared_.contains(*album))
                    return Block{Block::Kind::album, key, album};
            } else if (run_.is_unmade_at(*place)) {
                return Block{Block::Kind::album, key, {}};
            }
        }
        // The photo already held may be in another album than the one the plan names, so it is
        // tested separately. Frames without a place in the plan come straight here, and without a
        // photo they may start.
        auto photo_album = run_.album_of_photo(name);
        if (!photo_album) return std::nullopt;
        if (round_albums_.contains(*photo_album) && !prepared_.contains(*photo_album)) return Block{};
        return std::nullopt;
    }

    // May a queued or waiting frame start now.
    bool ready(const WorkItem& item) const { return !blocked(item); }

    // A frame joins the back of the waiting list; the next turn tests it.
    void wait(WorkItem item) {
        // Order numbers rise and are never reused, so the map keeps joining order and a number in
        // an index can mean only one frame. joined_ is left to the callers: a frame moving from
        // the queue to this list is not new to due_to_freshen, which looks at both.
        const std::uint64_t order = next_waiting_++;
        waiting_.emplace(order, Waiting{std::move(item), Block{}});
        test_next_.push_back(order);
    }

    // What the ready test reads of the run's albums, with the versions it was read at.
    struct AlbumState {
        std::array<std::uint64_t, 4> versions{};
        std::map<std::string, std::string> to_make;
        std::map<std::string, AlbumId> bound;
        std::map<std::string, AlbumId> planned;
        std::set<std::string> unmade;
    };

    AlbumState album_state() const {
        AlbumState out;
        // The versions are read before the copies. If a map changes in between, the copy already
        // has the change while the version is old, so the next turn merely compares once more. The
        // other way round, a change could be recorded as seen without being in the copy.
        out.versions = {run_.to_make.version(), run_.album_ids_by_key.version(), run_.planned.version(),
                        run_.unmade.version()};
        out.to_make = run_.to_make.copy();
        out.bound = run_.album_ids_by_key.copy();
        out.planned = run_.planned.copy();
        out.unmade = run_.unmade.copy();
        return out;
    }

    // The album keys whose entry differs between two readings of one map (or set).
    template <class Map>
    static void keys_changed(const Map& before, const Map& after, std::set<std::string>& out) {
        auto key_of = [](const auto& entry) -> std::string {
            if constexpr (requires { entry.first; })
                return entry.first;
            else
                return entry;
        };
        // Walks both readings side by side, which needs them sorted by key. Before {a:1, b:2} and
        // after {b:3, c:4} give a (gone), b (differs) and c (new); an equal entry moves both sides
        // on and adds nothing.
        auto a = before.begin();
        auto b = after.begin();
        while (a != before.end() || b != after.end()) {
            if (b == after.end() || (a != before.end() && key_of(*a) < key_of(*b))) {
                out.insert(key_of(*a++));
            } else if (a == before.end() || key_of(*b) < key_of(*a)) {
                out.insert(key_of(*b++));
            } else {
                if (!(*a == *b)) out.insert(key_of(*a));
                ++a;
                ++b;
            }
        }
    }

    // Step 1 of a turn. A waiting frame is tested again when something its
    // last test turned on may have changed since: every turn when it touched
    // an album to re-prepare or holds a photo in an album not yet prepared;
    // for a held name, once the go-ahead comes; for its own album, when the
    // album is prepared, the go-ahead comes, or what the run holds of its
    // album key changes. Every other test would answer as the last one did.
    void take_up_waiting() {
        std::set<std::string> keys;
        const std::array<std::uint64_t, 4> versions = {run_.to_make.version(), run_.album_ids_by_key.version(),
                                                       run_.planned.version(), run_.unmade.version()};
        if (versions != album_state_.versions) {
            AlbumState now = album_state();
            keys_changed(album_state_.to_make, now.to_make, keys);
            keys_changed(album_state_.bound, now.bound, keys);
            keys_changed(album_state_.planned, now.planned, keys);
            keys_changed(album_state_.unmade, now.unmade, keys);
            album_state_ = std::move(now);
        }
        // Taken out before the loop, because file() adds to test_next_ the frames that must be
        // tested again on the next turn.
        std::vector<std::uint64_t> due = std::move(test_next_);
        test_next_.clear();
        // Held frames are filed in no index, so this pass over the whole list is what finds them
        // once the go-ahead comes.
        if (test_all_) {
            test_all_ = false;
            for (const auto& [order, waiting] : waiting_) due.push_back(order);
        }
        for (const std::string& key : keys) {
            if (auto it = by_key_.find(key); it != by_key_.end())
                due.insert(due.end(), it->second.begin(), it->second.end());
        }
        for (AlbumId album : albums_prepared_) {
            if (auto it = by_album_.find(album); it != by_album_.end())
                due.insert(due.end(), it->second.begin(), it->second.end());
        }
        albums_prepared_.clear();
        // A frame can be due for several reasons at once, and it must be tested once. Sorting also
        // makes released frames join the queue in the order they began to wait: 5, 2, 5 becomes 2,
        // 5.
        std::sort(due.begin(), due.end());
        due.erase(std::unique(due.begin(), due.end()), due.end());

        for (std::uint64_t order : due) {
            auto it = waiting_.find(order);
            if (it == waiting_.end()) continue;
            // The old filing is removed before the new test, since the frame may now wait for
            // another key or album, or for none. Left in place, it would keep pointing at a frame
            // that no longer waits there.
            unfile(order, it->second.block);
            if (std::optional<Block> block = blocked(it->second.item)) {
                it->second.block = std::move(*block);
                file(order, it->second.block);
            } else {
                queue_.push_back(std::move(it->second.item));
                waiting_.erase(it);
            }
        }
    }

    // Every blocked frame must be reachable by whatever can release it, or it would wait until the
    // round ends. A new kind of block needs a case here, its counterpart in unfile and a trigger
    // in take_up_waiting.
    void file(std::uint64_t order, const Block& block) {
        switch (block.kind) {
            case Block::Kind::every_turn:
                test_next_.push_back(order);
                break;
            case Block::Kind::held:  // tested again with all of them once the go-ahead comes
                break;
            case Block::Kind::album:
                by_key_[block.key].insert(order);
                // Filed under the album as well as the key, because its preparation need not
                // change what the run holds for the key.
                if (block.album) by_album_[*block.album].insert(order);
                break;
        }
    }

    // Undoes file(). The every_turn kind has nothing to remove, since take_up_waiting has already
    // emptied test_next_. Sets that become empty are dropped, so the indexes hold only keys and
    // albums somebody waits for.
    void unfile(std::uint64_t order, const Block& block) {
        switch (block.kind) {
            case Block::Kind::every_turn:
            case Block::Kind::held:
                break;
            case Block::Kind::album:
                if (auto it = by_key_.find(block.key);
                    it != by_key_.end() && it->second.erase(order) > 0 && it->second.empty())
                    by_key_.erase(it);
                if (block.album)
                    if (auto it = by_album_.find(*block.album);
                        it != by_album_.end() && it->second.erase(order) > 0 && it->second.empty())
                        by_album_.erase(it);
                break;
        }
    }

    // Albums that a queued or waiting plan frame goes into while it holds no photo yet.
    std::set<AlbumId> due_to_freshen() const {
        std::set<AlbumId> out;
        auto goes_there = [&](const WorkItem& item) {
            const std::size_t* place = std::get_if<std::size_t>(&item.work.frame);
            if (!place) return;
            const provider::UploadFrame& frame = run_.prepared.frames[*place];
            // A frame that already has a photo does not count, nor does one whose album is not
            // known yet. Paused and parked frames are not looked at.
            if (auto album = run_.album_of(frame); album && !run_.album_of_photo(frame.photo)) out.insert(*album);
        };
        std::for_each(queue_.begin(), queue_.end(), goes_there);
        for (const auto& [order, waiting] : waiting_) goes_there(waiting.item);
        return out;
    }

    void freshen() {
        const auto age = run_.tuning.listing_age;
        // Freshening starts at four fifths of the permitted age, before reprepare() would call the
        // listing too old. With an age of 600 seconds a listing is freshened once it is more than
        // 480 seconds old.
        const auto stale_after = age - age / 5;
        const net::Clock::Instant now = run_.clock.now();
        std::vector<std::pair<AlbumId, net::Clock::Instant>> stale_ones;
        {
            const auto listed_at = std::as_const(run_.listed_at).lock();
            for (const auto& [album, at] : *listed_at) {
                // A listing can be stamped by a worker after now was read; comparing first makes
                // such a listing count as fresh instead of giving a difference below zero.
                const bool stale = now > at && now - at > stale_after;
                if (!stale) continue;
                // One freshening per listing instant: if it brought no newer listing, the same
                // instant is not tried again, while a new instant makes the album eligible once
                // more.
                if (auto done = freshened_.find(album); done != freshened_.end() && done->second == at) continue;
                if (freshening_.contains(album)) continue;
                // No queued or waiting frame went there when last looked, and
                // none has joined since.
                if (auto seen = not_due_.find(album); seen != not_due_.end() && seen->second == std::pair{at, joined_})
                    continue;
                stale_ones.emplace_back(album, at);
            }
        }
        if (stale_ones.empty()) return;
        // Looking through every queued and waiting frame is costly, so it is done only when some
        // album is stale, and after the lock on listed_at has been released.
        const std::set<AlbumId> due = due_to_freshen();
        for (const auto& [album, at] : stale_ones) {
            if (!due.contains(album)) {
                // Remembers that nobody goes there. The answer holds until the listing instant or
                // joined_ changes, which saves the scan on the turns between.
                not_due_.insert_or_assign(album, std::pair{at, joined_});
                continue;
            }
            // Marked before the task is posted, so that the next turn does not start a second one
            // and reprepare() leaves the album alone until the result is handled.
            freshening_.insert(album);
            freshened_[album] = at;
            spawn_album([this, album, at] {
                AlbumDone done;
                done.kind = AlbumDone::Kind::freshen;
                done.album = album;
                done.reason = engine::freshen(engine_, run_, work_, album, at);
                return done;
            });
        }
    }

    void reprepare() {
        // A copy, because the loop erases from to_reprepare_ as it goes.
        const std::set<AlbumId> albums = to_reprepare_;
        for (AlbumId album : albums) {
            // An album in unsettled_ is not tried again in this round. It stays in to_reprepare_,
            // so frames touching it remain blocked and its parked frames end with the round.
            if (freshening_.contains(album) || repreparing_.contains(album) || unsettled_.contains(album)) continue;
            if (run_.listing_older_than(album, run_.tuning.listing_age)) {
                // The album is prepared again only when no frame at work touches it. Queued and
                // waiting frames that do are kept back by blocked() meanwhile, so they do not put
                // it off further.
                const std::set<std::string> working = run_.working_set();
                const bool touched = std::any_of(working.begin(), working.end(),
                                                 [&](const std::string& f) { return run_.touches(f, album); });
                // Passes while the album phase is still open or after the go-ahead, but not in
                // between, when the closing task is working from what the phase gathered.
                if (touched || !(!phase_over_ || go_ahead_)) continue;
                repreparing_.insert(album);
                const bool planned = is_planned(album);
                spawn_album([this, album, planned] {
                    AlbumDone done;
                    done.kind = AlbumDone::Kind::reprepare;
                    done.album = album;
                    done.prepared = work_.prepare_album(run_, album, true, planned);
                    return done;
                });
            } else {
                // The listing has become recent enough by itself, for example through a
                // freshening, so the parked frames can go on without another preparation. The
                // album is erased first, because its presence would block them again.
                to_reprepare_.erase(album);
                unpark(album);
            }
        }
    }

    bool is_planned(AlbumId album) const {
        const std::vector<AlbumId> planned = run_.planned_albums();
        return std::find(planned.begin(), planned.end(), album) != planned.end();
    }

    void unpark(AlbumId album) {
        std::vector<std::pair<WorkItem, AlbumId>> still;
        for (auto& entry : parked_) {
            if (entry.second == album) {
                // Parked frames are not among those due_to_freshen looks at, so their return
                // counts as joining and earlier answers that nobody goes to an album lapse.
                ++joined_;
                wait(std::move(entry.first));
            } else {
                still.push_back(std::move(entry));
            }
        }
        parked_ = std::move(still);
    }

    template <class Task>
    void spawn_album(Task task) {
        // Counted on the round's thread before the task is posted, so pools_empty() cannot be true
        // while it is under way. The task pushes one completion, and handle_album takes it off the
        // count.
        ++album_running_;
        std::shared_ptr<RoundInbox> inbox = inbox_;
        tasks_.post([inbox, task = std::move(task)]() mutable {
            AlbumDone done;
            try {
                done = task();
            } catch (...) {
                done.halt = ledger::Halt::job(ledger::JobStop::LedgerNotKept{text_of(std::current_exception())});
                done.prepared = std::unexpected(*done.halt);
            }
            inbox->push(Completion{Pool::album, std::move(done)});
        });
    }

    void start_make(std::string key, std::string name) {
        // Counted a second time here because album_counted_ is what the pace limits and what the
        // end of the album phase waits for; album_running_ covers the other album tasks too.
        ++album_counted_;
        spawn_album([this, key = std::move(key), name = std::move(name)] {
            Made made = make_task(run_, work_, key, name);
            AlbumDone done;
            done.kind = AlbumDone::Kind::make;
            done.key = made.key;
            // The album's id exists only once it has been made, so it comes back with the result.
            // Until then the frames going there are filed under the key.
            if (made.made) {
                done.album = made.made->first;
                done.prepared = std::move(made.made->second);
            } else {
                done.prepared = std::unexpected(std::move(made.made.error()));
            }
            return done;
        });
    }

    void start_prepare(AlbumId album, bool flag) {
        ++album_counted_;
        const bool planned = is_planned(album);
        spawn_album([this, album, flag, planned] {
            AlbumDone done;
            done.kind = AlbumDone::Kind::prepare;
            done.album = album;
            done.prepared = work_.prepare_album(run_, album, flag, planned);
            return done;
        });
    }

    void start_frame(WorkItem item, Working working, bool fresh) {
        const std::string& name = working.frame();
        const std::uint32_t used = tries_.contains(name) ? tries_.at(name) : 0;
        // Deliveries are added up per name over the whole round, across pauses and restarts. With
        // a limit of 3, two used leave 1 and four used leave 0; without the test the unsigned
        // subtraction would wrap to a huge number.
        const std::uint32_t tries_left = used >= tries_per_round ? 0 : tries_per_round - used;
        (fresh ? new_running_ : continuing_running_)++;
        const Pool pool = fresh ? Pool::new_frame : Pool::continuing;
        std::shared_ptr<RoundInbox> inbox = inbox_;
        tasks_.post(
            [this, inbox, pool, fresh, tries_left, item = std::move(item), working = std::move(working)]() mutable {
                FrameResult result;
                try {
                    result = work_.frame(run_, item, tries_left, fresh);
                } catch (...) {
                    // An exception becomes a Raise with no deliveries, so handle_frame halts the
                    // run and carries the frame over, and the running count still comes down.
                    result = FrameResult{FrameOutcome{FrameOutcome::Raise{ledger::Halt::job(
                                             ledger::JobStop::LedgerNotKept{text_of(std::current_exception())})}},
                                         0};
                }
                inbox->push(Completion{pool, FrameDone{std::move(result), std::move(item), std::move(working)}});
            });
    }

    void handle(Completion done) {
        if (auto* frame = std::get_if<FrameDone>(&done.what)) {
            (done.pool == Pool::new_frame ? new_running_ : continuing_running_)--;
            handle_frame(std::move(*frame));
        } else if (auto* check = std::get_if<CheckResult>(&done.what)) {
            auto again = aside(engine_, run_, tallies_, checks_, std::move(*check));
            if (!again) {
                run_.halt(std::move(again.error()));
            } else {
                if (!again->empty()) ++joined_;
                // Pushed to the front in reverse so that they keep their own order ahead of the
                // queue: x, y before a queued q gives x, y, q.
                for (auto it = again->rbegin(); it != again->rend(); ++it) queue_.push_front(std::move(*it));
            }
        } else {
            // Album tasks change what the record holds of queued frames.
            ++joined_;
            handle_album(std::move(std::get<AlbumDone>(done.what)));
        }
    }

    void handle_frame(FrameDone done) {
        // A copy, since the Working is moved away when the frame is paused and the name is needed
        // after that point for other outcomes.
        const std::string name = done.working.frame();
        tries_[name] += done.result.deliveries;
        std::visit(
            [&](auto& outcome) {
                using T = std::decay_t<decltype(outcome)>;
                if constexpr (std::is_same_v<T, FrameOutcome::Finished>) {
                    // Read before the failure is moved into finish(). finish() is given the
                    // tallies whose settled set queue_passwords reads, so it has to come first.
                    const bool settled = !outcome.failure;
                    finish(engine_, run_, tallies_, done.item.work, std::move(outcome.failure));
                    if (settled) queue_passwords(name);
                    end_.moved = true;
                } else if constexpr (std::is_same_v<T, FrameOutcome::AlreadyHalted>) {
                    end_.carried.push_back(std::move(done.item));
                } else if constexpr (std::is_same_v<T, FrameOutcome::Paused>) {
                    // A paused frame keeps its Working and goes on through step 7, which does not
                    // put it through the ready test again.
                    continuing_.emplace_back(std::move(done.item), std::move(done.working));
                    end_.moved = true;
                } else if constexpr (std::is_same_v<T, FrameOutcome::Raise>) {
                    run_.halt(std::move(outcome.halt));
                    end_.carried.push_back(std::move(done.item));
                } else if constexpr (std::is_same_v<T, FrameOutcome::Sent>) {
                    // Not finished yet: the frame is handed to the read-back checks, and their
                    // result comes back through the inbox as a CheckResult.
                    checks_.read_back.push_back(ReadBackDue{std::move(done.item), outcome.name, outcome.photo});
                    end_.moved = true;
                } else if constexpr (std::is_same_v<T, FrameOutcome::ListAgain>) {
                    // The frame is set aside until its album has been prepared again. Adding the
                    // album to to_reprepare_ also keeps other frames that touch it from starting.
                    parked_.emplace_back(std::move(done.item), outcome.album);
                    to_reprepare_.insert(outcome.album);
                    end_.moved = true;
                } else if constexpr (std::is_same_v<T, FrameOutcome::Ended>) {
                    // Ending on a lost listing or on Waited does not count as the round having
                    // moved. An earlier movement is never taken back, as the flag is only ever
                    // added to.
                    bool moves = true;
                    if (const auto* listing = std::get_if<Wait::Listing>(&outcome.wait.value)) moves = !listing->lost;
                    if (std::holds_alternative<Wait::Waited>(outcome.wait.value)) moves = false;
                    end_.ended.emplace_back(std::move(done.item), std::move(outcome.wait));
                    end_.moved = end_.moved || moves;
                } else {
                    ++joined_;
                    queue_.push_back(std::move(done.item));
                }
            },
            done.result.outcome.value);
    }

    // A settled frame's passwords join the check queue once every plan frame
    // of the password has settled holding a photo filed under it.
    void queue_passwords(const std::string& name) {
        auto place = run_.places.find(name);
        if (place == run_.places.end()) return;
        auto record = run_.record();
        auto checking = run_.by_password.lock();
        for (PasswordId password : place->second.second) {
            // A password already being checked or queued is passed over, so several of its frames
            // settling do not queue it twice.
            if (checking->contains(password) || checks_.queued.contains(password)) continue;
            bool all_there = true;
            if (auto frames = run_.frames_of.find(password); frames != run_.frames_of.end()) {
                auto there = [&](const std::string& other) {
                    auto it = record->frames.find(other);
                    return tallies_.settled.contains(other) && it != record->frames.end() && it->second.photo &&
                           it->second.passwords.contains(password);
                };
                // The frames before the cursor were there when last looked
                // at; once it reaches the end every frame is looked at again.
                const std::vector<std::string>& all = frames->second;
                // The cursor saves looking at the same leading frames after every settlement. Of
                // a, b, c with a and c settled it stops at 1; when b settles it runs on to 3, and
                // the full look below decides.
                std::size_t& from = there_upto_[password];
                while (from < all.size() && there(all[from])) ++from;
                if (from < all.size()) {
                    all_there = false;
                } else {
                    // An earlier frame may have lost its photo or its filing since the cursor
                    // passed it. If one is missing the cursor goes back to it, and the password
                    // waits for a later settlement to be looked at again.
                    auto missing = std::find_if_not(all.begin(), all.end(), there);
                    from = static_cast<std::size_t>(missing - all.begin());
                    all_there = missing == all.end();
                }
            }
            if (!all_there) continue;
            checks_.queue.push_back(password);
            checks_.queued.insert(password);
        }
    }

    // Adds up over all made and prepared albums; once one reports a change, changed_ stays true.
    // blocked() reads held_ at once, while the closing task gets all three together.
    void took_prepared(AlbumPrepared prepared) {
        held_.insert(prepared.hold.begin(), prepared.hold.end());
        elsewhere_.insert(elsewhere_.end(), prepared.elsewhere.begin(), prepared.elsewhere.end());
        changed_ = changed_ || prepared.changed;
    }

    void handle_album(AlbumDone done) {
        --album_running_;
        using K = AlbumDone::Kind;
        switch (done.kind) {
            case K::make:
                // Removed whether or not the making succeeded. The removal changes what the run
                // holds for the key, which makes take_up_waiting test the frames filed under it.
                run_.to_make.lock()->erase(done.key);
                --album_counted_;
                if (!done.prepared) {
                    run_.halt(std::move(done.prepared.error()));
                } else {
                    prepared_.insert(done.album);
                    albums_prepared_.insert(done.album);
                    took_prepared(std::move(*done.prepared));
                }
                break;
            case K::prepare:
                --album_counted_;
                // Marked even when the preparation failed; the halt set just below keeps the
                // frames this releases from starting.
                prepared_.insert(done.album);
                albums_prepared_.insert(done.album);
                if (!done.prepared) {
                    run_.halt(std::move(done.prepared.error()));
                } else {
                    took_prepared(std::move(*done.prepared));
                }
                break;
            case K::end_of_albums:
                if (done.halt) {
                    run_.halt(std::move(*done.halt));
                } else {
                    // The go-ahead lifts the album phase's rules for every frame, so the whole
                    // waiting list is tested on the next turn. After a halt it is not given.
                    go_ahead_ = true;
                    test_all_ = true;
                }
                break;
            case K::freshen:
                freshening_.erase(done.album);
                if (done.reason) reread(engine_, run_, done.album, *done.reason);
                break;
            case K::reprepare:
                repreparing_.erase(done.album);
                if (!done.prepared) {
                    run_.halt(std::move(done.prepared.error()));
                } else if (done.prepared->empty()) {
                    // An empty result means nothing stands in the way any more. The album leaves
                    // the set before its frames are unparked, so the next test no longer finds
                    // them blocked by it.
                    to_reprepare_.erase(done.album);
                    unpark(done.album);
                    reread(engine_, run_, done.album, Rereading::waited);
                } else {
                    unsettled_.insert(done.album);
                    reread(engine_, run_, done.album, Rereading::unsettled);
                }
                break;
        }
    }

    Uploads& engine_;
    JobRun& run_;
    RoundWork& work_;
    Tallies& tallies_;
    Checks& checks_;
    pace::Look look_;
    std::shared_ptr<RoundInbox> inbox_;
    // Tasks hold a pointer to this object, so the pool has to be joined before it goes. run() does
    // that, and the pool's destructor does it if run() is left by an exception.
    TaskPool tasks_;

    std::deque<WorkItem> queue_;
    // The waiting list, by the order frames joined it.
    std::map<std::uint64_t, Waiting> waiting_;
    std::uint64_t next_waiting_ = 0;
    // Waiting frames to test on the next turn, and those filed by the album they wait for.
    std::vector<std::uint64_t> test_next_;
    std::map<std::string, std::set<std::uint64_t>> by_key_;
    std::map<AlbumId, std::set<std::uint64_t>> by_album_;
    // Albums prepared since the last turn, and whether the go-ahead came.
    std::set<AlbumId> albums_prepared_;
    bool test_all_ = false;
    AlbumState album_state_;
    std::deque<std::pair<WorkItem, Working>> continuing_;
    std::deque<std::pair<AlbumId, bool>> album_queue_;
    std::deque<std::pair<std::string, std::string>> making_queue_;
    std::uint32_t new_running_ = 0;
    std::uint32_t continuing_running_ = 0;
    std::uint32_t album_running_ = 0;
    std::uint32_t album_counted_ = 0;
    // Albums this round has to prepare. A frame waits for one that is in here and not yet in
    // prepared_.
    std::set<AlbumId> round_albums_;
    std::set<AlbumId> prepared_;
    std::set<AlbumId> freshening_;
    std::set<AlbumId> to_reprepare_;
    std::set<AlbumId> repreparing_;
    std::set<AlbumId> unsettled_;
    std::map<AlbumId, net::Clock::Instant> freshened_;
    std::set<std::string> held_;
    std::vector<FoundElsewhere> elsewhere_;
    std::vector<std::pair<WorkItem, AlbumId>> parked_;
    // Deliveries by frame name in this round; start_frame works out from it how many tries are
    // left.
    std::map<std::string, std::uint32_t> tries_;
    // Per password, how many of its frames in a row were seen settled and filed.
    std::map<PasswordId, std::size_t> there_upto_;
    // Counts the times frames joined the queued and waiting ones (or album
    // tasks changed the record); with it, per album, the listing instant at
    // which no queued or waiting frame was found going there.
    std::uint64_t joined_ = 0;
    std::map<AlbumId, std::pair<net::Clock::Instant, std::uint64_t>> not_due_;
    // Between phase_over_ and go_ahead_ the closing task is out, or has halted the run.
    bool phase_over_ = false;
    bool go_ahead_ = false;
    bool changed_ = false;
    RoundEnd end_;
};

}  // namespace

// The Turns object serves a single call, since run() closes its pool and moves its result out.
// What must last beyond the round is in the run, the tallies and the checks, which the caller
// keeps.
RoundEnd round(Uploads& engine, JobRun& run, RoundWork& work, std::vector<WorkItem> items, const Need& need,
               Tallies& tallies, Checks& checks) {
    Turns turns(engine, run, work, need, tallies, checks);
    return turns.run(std::move(items));
}

}  // namespace zev::upload::engine
