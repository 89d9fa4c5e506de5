/*
 * Holds the state of one job's run: make reads the scan directory and indexes the plan, and the
 * constructor moves the result into place. Events go to the ledger file first and reach the
 * in-memory record only after that write succeeds. append, spend_all and reload all hold
 * appending_, which keeps the file and the record in the same order. Bytes and busy time are
 * measured against a mark that unspent moves forward and give_back moves back when a write fails.
 * Spending is written only once run_number is set.
 */
#include "desktop/src/upload/engine/job_run.hpp"

#include <algorithm>
#include <exception>
#include <functional>

#include "core/unicode/unicode.hpp"
#include "desktop/src/scan/disk.hpp"

namespace zev::upload::engine {

namespace {

// Whether `path` starts with `root`, component by component.
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Whole components are compared, so /photos/day10 is not under /photos/day1 although its text
    // begins the same way.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The kinds of event that name a frame.
bool names_a_frame(const Event& event) {
    return std::visit(
        [](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            // Any kind not listed here counts as naming a frame. A new kind without a frame must
            // be added, though append also skips events for which frame_of gives null.
            return !(std::is_same_v<T, Event::Begun> || std::is_same_v<T, Event::Ended> ||
                     std::is_same_v<T, Event::Planned> || std::is_same_v<T, Event::Spent> ||
                     std::is_same_v<T, Event::LetGo> || std::is_same_v<T, Event::Stopped> ||
                     std::is_same_v<T, Event::Cleared>);
        },
        event.value);
}

// The pointer refers into the event itself, so it is valid only while that event lives and stays
// unchanged. Kinds without a frame member give null, settled at compile time.
const std::string* frame_of(const Event& event) {
    return std::visit(
        [](const auto& e) -> const std::string* {
            if constexpr (requires { e.frame; }) {
                return &e.frame;
            } else {
                return nullptr;
            }
        },
        event.value);
}

// The display text of whatever a file task threw.
std::string failure_text(std::exception_ptr failure) {
    // Rethrowing is the only way to reach the exception's type and text; the pointer must not be
    // null.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "the record's file task failed";
    }
}

// The album key of each plan frame, by its place in the plan.
std::vector<std::string> album_keys_of(const Prepared& prepared) {
    std::vector<std::string> keys;
    keys.reserve(prepared.frames.size());
    // One key is pushed per frame, with no gaps or merging, because place_of's index is used
    // directly on this list.
    for (const provider::UploadFrame& frame : prepared.frames)
        keys.push_back(JobRun::key_of(frame.album ? *frame.album : prepared.one_album));
    return keys;
}

// The plan's album names, each key once by its first spelling, in order of
// first appearance.
std::vector<std::string> album_names_of(const Prepared& prepared, const std::vector<std::string>& keys) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < prepared.frames.size(); ++i) {
        const provider::UploadFrame& frame = prepared.frames[i];
        // insert reports true only the first time a key is seen: frames in "Smith", "SMITH" and
        // "Jones" give the names "Smith" and "Jones".
        if (seen.insert(keys[i]).second) names.push_back(frame.album ? *frame.album : prepared.one_album);
    }
    return names;
}

// The places of the plan's frames under each album key, ascending.
std::map<std::string, std::vector<std::size_t>> places_by_key_of(const std::vector<std::string>& keys) {
    std::map<std::string, std::vector<std::size_t>> out;
    for (std::size_t i = 0; i < keys.size(); ++i) out[keys[i]].push_back(i);
    return out;
}

}  // namespace

// Everything make works out before a JobRun exists. make fills it by position, so the order of
// these fields must match the initializer there.
struct JobRun::Built {
    Job job;
    std::optional<std::uint32_t> press;
    Prepared prepared;
    std::shared_ptr<ledger::UploadLedger> ledger;
    Tuning tuning;
    Setup setup;
    CatalogState catalog;
    std::map<std::string, std::vector<scan::Source>> sources;
    scan::LedgerRows written;
    HiddenState hidden;
    std::optional<scan::Index> scanned;
    std::map<std::string, std::pair<std::size_t, std::vector<provider::PasswordId>>> places;
    std::map<provider::PasswordId, std::vector<std::string>> frames_of;
};

std::unique_ptr<JobRun> JobRun::make(Job job, std::optional<std::uint32_t> press, Prepared prepared,
                                     std::shared_ptr<ledger::UploadLedger> ledger, Tuning tuning, Setup setup) {
    // The catalog starts as absent and is changed only if the read below fails or finds one.
    Built b{std::move(job),
            press,
            std::move(prepared),
            std::move(ledger),
            tuning,
            std::move(setup),
            CatalogAbsent{},
            {},
            {},
            std::set<std::string>{},
            std::nullopt,
            {},
            {}};

    // Indexes the plan both ways. A frame at place 2 with passwords 7 and 9 gives places[photo] =
    // {2, {7, 9}} and adds the photo under both passwords in frames_of. If a photo name came
    // twice, places would keep the later one.
    for (std::size_t i = 0; i < b.prepared.frames.size(); ++i) {
        const provider::UploadFrame& frame = b.prepared.frames[i];
        b.places[frame.photo] = {i, frame.passwords};
        for (provider::PasswordId password : frame.passwords) b.frames_of[password].push_back(frame.photo);
    }

    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(b.ledger->folder());
    // A failed read and a missing catalog are kept apart: the first becomes CatalogUnreadable, the
    // second stays CatalogAbsent and falls back to the scan's index.
    if (auto read = scan::Catalog::read(dir); !read) {
        b.catalog = CatalogUnreadable{};
    } else if (*read) {
        for (const auto& [name, source] : (*read)->sources) {
            // Held sources and those outside every root are left out of sources, though the
            // catalog itself still lists them.
            if (source.held) continue;
            for (const auto& root : (*read)->roots) {
                if (!starts_with(source.path, root)) continue;
                b.sources[source.photo].push_back(source);
                // Stops at the first matching root, so a source under two nested roots is added
                // once.
                break;
            }
        }
        // Moved only now, because the loop above still reads the catalog's sources and roots.
        b.catalog = std::move(**read);
    } else {
        // Without a catalog the planned paths are checked against the scan's rows.
        if (auto rows = scan::disk::read_physical_index(dir)) b.scanned = std::move(*rows);
    }

    // The write ledger is optional; without it, or when its rows cannot be read, written stays
    // empty.
    if (b.setup.write_ledger) {
        if (auto rows = b.setup.write_ledger->latest_rows(dir)) b.written = std::move(*rows);
    }
    if (auto hidden = scan::disk::read_hidden(dir)) {
        b.hidden = std::move(*hidden);
    } else {
        // Kept distinct from an empty set, which would say that nothing is hidden.
        b.hidden = HiddenUnreadable{};
    }
    return std::unique_ptr<JobRun>(new JobRun(std::move(b)));
}

// Members are initialized in the order the class declares them, not the order listed here.
// prepared must come before album_keys, album_keys before album_names_ and places_by_key_, and
// room_kib before room. The ledger is copied, not moved, because file_ may still need b.ledger.
// The setup's clock must not be null.
JobRun::JobRun(Built b)
    : job(std::move(b.job)),
      prepared(std::move(b.prepared)),
      ledger(b.ledger),
      tuning(b.tuning),
      catalog(std::move(b.catalog)),
      sources(std::move(b.sources)),
      written(std::move(b.written)),
      hidden(std::move(b.hidden)),
      scanned(std::move(b.scanned)),
      pace(pace::Concurrency(b.tuning.starting_in_flight(), static_cast<std::uint64_t>(b.tuning.pace_window_ms()))),
      sent_bytes(std::make_shared<std::atomic<std::uint64_t>>(0)),
      in_flight(*b.setup.clock),
      reads(std::make_shared<Permits>(1)),
      places(std::move(b.places)),
      album_keys(album_keys_of(prepared)),
      frames_of(std::move(b.frames_of)),
      room_kib(b.tuning.room_kib()),
      room(std::make_shared<Permits>(room_kib)),
      started(b.setup.clock->now()),
      session(b.setup.session),
      tokens(b.setup.tokens),
      press(b.press),
      clock(*b.setup.clock),
      file_(b.setup.file ? b.setup.file : std::make_shared<LedgerFile>(b.ledger)),
      cut_(std::move(b.setup.cut)),
      album_names_(album_names_of(prepared, album_keys)),
      places_by_key_(places_by_key_of(album_keys)) {}

std::int64_t JobRun::at_ms() const { return clock.wall_ms(); }

std::optional<ledger::Halt> JobRun::append(std::vector<Event> events, ledger::Sync sync) {
    // With no events nothing is written, not even spending that is due; spend_all covers that
    // case.
    if (events.empty()) return std::nullopt;
    // Held from the file write to the record update, so two appends cannot reach the record in a
    // different order than the file.
    std::lock_guard serial(appending_);
    const std::optional<std::uint32_t> run = run_number.get();
    // Spending joins the events only once at least 60 whole seconds of busy time are unaccounted
    // for, which spares a spending row on every append.
    std::optional<Event::Spent> spent = run ? unspent(60) : std::nullopt;
    const std::int64_t at = at_ms();

    // The file can accept the events yet leave the spending out. The record must then leave it out
    // too.
    bool spent_went_in = false;
    std::optional<std::string> failed;
    try {
        if (spent) {
            auto wrote = file_->append_spending(events, *spent, *run, at, sync);
            if (wrote)
                spent_went_in = *wrote;
            else
                failed = wrote.error().message();
        } else {
            auto wrote = file_->append(events, at, sync);
            if (!wrote) failed = wrote.error().message();
        }
    } catch (...) {
        failed = failure_text(std::current_exception());
    }
    if (failed) {
        // unspent has already moved the mark, so without this the bytes and time would be missing
        // from every later spending event.
        if (spent) give_back(*spent);
        return ledger::Halt::job(ledger::JobStop::LedgerNotKept{std::move(*failed)});
    }

    // Joins the list so that the loop below applies it and counts its row: three events with
    // spending add four rows.
    if (spent_went_in) events.push_back(Event(*spent));
    {
        auto record = record_.lock();
        for (const Event& event : events) {
            record->apply(event, at);
            ++record->rows;
        }
    }
    // Counts events, not frames: two events for one frame raise its count by two. This is reached
    // only after the write succeeded.
    auto counts = touched.lock();
    for (const Event& event : events) {
        if (!names_a_frame(event)) continue;
        if (const std::string* frame = frame_of(event)) ++(*counts)[*frame];
    }
    return std::nullopt;
}

// Takes what was sent and the busy time since the mark, and moves the mark past it. The caller
// must either get the result written or hand it to give_back.
std::optional<Event::Spent> JobRun::unspent(std::uint64_t minimum_s) {
    auto mark = spent_.lock();
    const std::uint64_t bytes_now = sent_bytes->load(std::memory_order_acquire);
    const net::Clock::Instant::duration busy = in_flight.busy(clock.now());
    const net::Clock::Instant::duration unaccounted =
        busy > mark->second ? busy - mark->second : net::Clock::Instant::duration::zero();
    const auto whole_s = std::chrono::duration_cast<std::chrono::seconds>(unaccounted).count();
    // Whole seconds are rounded down, so 59.9 s counts as 59 and misses a minimum of 60. Returning
    // here leaves the mark alone, and the time keeps adding up.
    if (static_cast<std::uint64_t>(whole_s) < minimum_s) return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(unaccounted);
    const std::uint64_t bytes = bytes_now > mark->first ? bytes_now - mark->first : 0;
    if (ms.count() == 0 && bytes == 0) return std::nullopt;
    mark->first = bytes_now;
    // Advances by the whole milliseconds reported, not to the current busy time. With 65.4004 s
    // unaccounted, 65400 ms are reported and the remaining 0.4 ms waits for the next call.
    mark->second += ms;
    return Event::Spent{bytes, static_cast<std::uint64_t>(ms.count())};
}

// Subtracts the amounts instead of restoring an old mark, stopping at zero so the unsigned byte
// count cannot wrap round. Both callers still hold appending_, so no other spending is taken in
// between.
void JobRun::give_back(const Event::Spent& spent) {
    auto mark = spent_.lock();
    mark->first -= std::min(mark->first, spent.bytes);
    const net::Clock::Instant::duration ms = std::chrono::milliseconds(spent.active_ms);
    mark->second = mark->second > ms ? mark->second - ms : net::Clock::Instant::duration::zero();
}

std::optional<ledger::Halt> JobRun::spend_all() {
    const std::optional<std::uint32_t> run = run_number.get();
    if (!run) return std::nullopt;
    std::lock_guard serial(appending_);
    // A minimum of zero lets out even a few milliseconds or bytes, so the part that append holds
    // back under its 60 seconds is written as well.
    std::optional<Event::Spent> spent = unspent(0);
    if (!spent) return std::nullopt;
    const std::int64_t at = at_ms();
    std::optional<std::string> failed;
    bool went_in = false;
    try {
        auto wrote = file_->append_spending({}, *spent, *run, at, ledger::Sync::now);
        if (wrote)
            went_in = *wrote;
        else
            failed = wrote.error().message();
    } catch (...) {
        failed = failure_text(std::current_exception());
    }
    if (failed) {
        give_back(*spent);
        return ledger::Halt::job(ledger::JobStop::LedgerNotKept{std::move(*failed)});
    }
    // The file did not take the spending, so the record must not count it.
    if (!went_in) return std::nullopt;
    auto record = record_.lock();
    record->apply(Event(*spent), at);
    ++record->rows;
    return std::nullopt;
}

std::optional<ledger::Halt> JobRun::reload() {
    // Keeps an append from landing between the read and the swap, where its events would be lost
    // from the record. If the read fails, the old record stays as it was.
    std::lock_guard serial(appending_);
    try {
        auto read = file_->read();
        if (!read) return ledger::Halt::job(ledger::JobStop::LedgerUnreadable{});
        *record_.lock() = std::move(*read);
    } catch (...) {
        return ledger::Halt::job(ledger::JobStop::LedgerUnreadable{});
    }
    return std::nullopt;
}

bool JobRun::halt(ledger::Halt halt) {
    auto slot = halted.lock();
    // ledger::raise decides how the new halt combines with one already in the slot; its answer is
    // passed on.
    return ledger::raise(*slot, std::move(halt));
}

std::optional<ledger::Halt> JobRun::take_halt() {
    auto slot = halted.lock();
    std::optional<ledger::Halt> out = std::move(*slot);
    // Moving out of an optional leaves it engaged, so without the reset the next call would return
    // an emptied halt.
    slot->reset();
    return out;
}

// Names that differ only in case share a key: "Class 3B" and "class 3b" are one album here.
std::string JobRun::key_of(std::string_view album_name) { return unicode::lowercase_text(album_name); }

std::string JobRun::album_name_of(const provider::UploadFrame& frame) const {
    return frame.album ? *frame.album : prepared.one_album;
}

// Finds the place by address, so only a reference into prepared.frames has one; an equal copy
// gives none. std::less is used because the built-in comparison gives no dependable order for
// pointers from different arrays.
std::optional<std::size_t> JobRun::place_of(const provider::UploadFrame& frame) const {
    const std::less<const provider::UploadFrame*> before;
    const provider::UploadFrame* first = prepared.frames.data();
    if (before(&frame, first) || !before(&frame, first + prepared.frames.size())) return std::nullopt;
    return static_cast<std::size_t>(&frame - first);
}

std::string JobRun::album_key_of(const provider::UploadFrame& frame) const {
    if (const std::optional<std::size_t> place = place_of(frame)) return album_keys[*place];
    // A copied frame gets the same key, computed afresh from its album name.
    return key_of(album_name_of(frame));
}

std::filesystem::path JobRun::planned_path(const std::string& frame) const {
    // An explicit path from the plan wins; otherwise the frame's name is taken relative to the
    // job's folder.
    if (auto it = prepared.paths.find(frame); it != prepared.paths.end()) return it->second;
    return prepared.folder / frame;
}

}  // namespace zev::upload::engine
