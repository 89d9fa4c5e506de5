#pragma once

// One job's upload run: everything the tasks working on one job share while
// the queue run uploads it (or while a survey works out what an upload would
// do). Built by `JobRun::make` from the job, its confirmed plan, the job's
// upload record handle and the tuning; owned by whoever runs the job and
// borrowed by every task of that run.
//
// The record side keeps the run's replayed upload record in step with the
// job's "upload.jsonl": every event is written to the file first and applied
// in memory only after the write succeeded; a failed write leaves the record
// as it was and answers `JobStop::LedgerNotKept`. Appends of one run (and the
// whole re-read) are serialised from the write to the apply, so the record in
// memory always equals a replay of the file as far as this run wrote it.
// Bytes sent and time spent sending are accounted as "spent" events.
//
// The queries (which album a frame goes into, what the record says of the
// frames of one access code, how many frames count as uploaded) take the locks
// they need one after the other and answer copies.
//
// The file side (where a frame's photo file is, what it is now, the bytes to
// send) treats every file problem as an absent answer, never an error.
//
// Every lock is a plain mutex held for a few statements, never across file or
// platform work. Everything here blocks its caller.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/job.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/upload/engine/locked.hpp"
#include "desktop/src/upload/engine/pace.hpp"
#include "desktop/src/upload/engine/prepared.hpp"
#include "desktop/src/upload_record/stop.hpp"
#include "desktop/src/upload/engine/tuning.hpp"
#include "desktop/src/upload/naming/listing.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/src/upload/confirm/file_time.hpp"
#include "net/clock.hpp"
#include "net/pace.hpp"
#include "net/tokens.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;

using ledger::Event;
using ledger::FrameRecord;
using ledger::Record;

// What the run holds of the job's "sources.json".
struct CatalogUnreadable {};
struct CatalogAbsent {};
using CatalogState = std::variant<CatalogUnreadable, CatalogAbsent, scan::Catalog>;

// The job's hidden photos, or that they would not read.
struct HiddenUnreadable {};
using HiddenState = std::variant<HiddenUnreadable, std::set<std::string>>;

// Cuts the subject codes that start with the prefix out of a photo file's
// bytes: the bytes as they would be sent, or none when a code cannot be cut.
// The delivery code provides it.
using Cutter = std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t> file,
                                                                      std::string_view prefix)>;

// A frame's file read as it will be sent: what it is now, and the bytes to
// send when they are not the file's own.
struct FrameRead {
    naming::FrameNow now;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// Reads a whole photo file and cuts its codes: its SHA-256, size and CRC-32;
// what would be sent (code left, or the sent bytes' size and CRC-32); and the
// cut bytes when they are not byte for byte the file. None when the file
// will not read.
std::optional<FrameRead> read_frame(const std::filesystem::path& path, std::string_view prefix, const Cutter& cut);

// The record file as the run writes and reads it: the job's shared handle in
// use, another in tests that make a write fail.
class RecordFile {
public:
    virtual ~RecordFile() = default;
    virtual ledger::LedgerResult<void> append(std::span<const Event> events, std::int64_t at_ms, ledger::Sync sync) = 0;
    virtual ledger::LedgerResult<bool> append_spending(std::span<const Event> events, const Event::Spent& spent,
                                                       std::uint32_t run, std::int64_t at_ms, ledger::Sync sync) = 0;
    virtual ledger::LedgerResult<Record> read() const = 0;
};

// The record file through the job's shared handle.
class LedgerFile final : public RecordFile {
public:
    explicit LedgerFile(std::shared_ptr<ledger::UploadLedger> ledger) : ledger_(std::move(ledger)) {}
    ledger::LedgerResult<void> append(std::span<const Event> events, std::int64_t at_ms, ledger::Sync sync) override {
        return ledger_->append(events, at_ms, sync);
    }
    ledger::LedgerResult<bool> append_spending(std::span<const Event> events, const Event::Spent& spent,
                                               std::uint32_t run, std::int64_t at_ms, ledger::Sync sync) override {
        return ledger_->append_spending(events, spent, run, at_ms, sync);
    }
    // The file replayed as the handle keeps it: only the rows appended since
    // its last look are read and folded in.
    ledger::LedgerResult<Record> read() const override {
        auto held = ledger_->lock();
        auto replayed = ledger_->replayed(held);
        if (!replayed) return std::unexpected(replayed.error());
        return replayed->get();
    }

private:
    std::shared_ptr<ledger::UploadLedger> ledger_;
};

// The job's albums as the platform listed them.
struct AlbumList {
    std::set<AlbumId> listed;
    std::set<AlbumId> not_the_jobs;  // answered as not the job's
    std::uint64_t number = 0;
    net::Clock::Instant at{};
};

// A frame of a run: by its place in the plan's frame list, or by its name.
struct Work {
    std::variant<std::size_t, std::string> frame;
    static Work at(std::size_t place) { return Work{place}; }
    static Work named(std::string name) { return Work{std::move(name)}; }
    friend bool operator==(const Work&, const Work&) = default;
};

// How many frames count as uploaded, the entries listed to fix and the
// photos whose stored body differs from the one sent.
struct Counts {
    std::uint64_t uploaded = 0;
    std::uint64_t to_fix = 0;
    std::uint64_t mismatched = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

class JobRun {
public:
    // What the run takes beside the job and its plan.
    struct Setup {
        net::Clock* clock = nullptr;                      // required
        const scan::WriteLedger* write_ledger = nullptr;  // none: no rows
        Cutter cut;                                       // none: every file reads as code left
        net::Spending* session = nullptr;
        net::Tokens* tokens = nullptr;
        std::shared_ptr<RecordFile> file;  // none: the ledger handle itself
    };

    // Builds the run; never fails. Reads the job's source catalog, its scan
    // rows, the photo write ledger's latest rows and the hidden photos from
    // the ledger handle's folder, a file that will not read leaving its field
    // unreadable or empty. The record starts empty: `reload` fills it.
    static std::unique_ptr<JobRun> make(Job job, std::optional<std::uint32_t> press, Prepared prepared,
                                        std::shared_ptr<ledger::UploadLedger> ledger, Tuning tuning, Setup setup);

    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // ---- the record side ----

    // The replayed record, locked for as long as the guard lives.
    Locked<Record>::Guard<Record> record() { return record_.lock(); }
    // Writes the events, then applies them; an empty list does nothing. When
    // the run has a number and a minute or more of sending is unaccounted, a
    // "spent" event goes in after them (only while the record on disk is this
    // run's upload). A failed write answers `LedgerNotKept` with the file
    // system's text and leaves the record unchanged. With `Sync::later` the
    // rows are made durable by the next synced append (see `ledger::Sync`).
    std::optional<ledger::Halt> append(std::vector<Event> events, ledger::Sync sync = ledger::Sync::now);
    // The bytes and busy time not yet accounted, as a "spent" event, when at
    // least `minimum_s` whole seconds of busy time are; moves the mark.
    std::optional<Event::Spent> unspent(std::uint64_t minimum_s);
    // Writes whatever is left to account.
    std::optional<ledger::Halt> spend_all();
    // Replaces the record with the file read again; `LedgerUnreadable` when
    // it will not read, keeping what it held.
    std::optional<ledger::Halt> reload();

    // Raises a halt into the run's slot by rank; answers whether it stayed.
    bool halt(ledger::Halt halt);
    // A copy of the held halt.
    std::optional<ledger::Halt> halt_held() const { return halted.copy(); }
    // Takes the held halt out, emptying the slot.
    std::optional<ledger::Halt> take_halt();

    // ---- queries ----

    // The plan's album names, each key once by its first spelling, in order of first appearance.
    std::vector<std::string> album_names() const;
    // The plan's album names bound to platform albums, in that order.
    std::vector<std::pair<std::string, AlbumId>> album_ids() const;
    // Those albums, then the planned bindings not among them, by key.
    std::vector<AlbumId> planned_albums() const;
    // The platform album a plan frame goes into.
    std::optional<AlbumId> album_of(const provider::UploadFrame& frame) const;
    std::optional<AlbumId> album_at(std::size_t place) const;
    std::optional<AlbumId> album_of_frame(const std::string& frame) const;
    bool is_unmade(const provider::UploadFrame& frame) const;
    bool is_unmade_at(std::size_t place) const;
    const std::string& name_of(const Work& work) const;
    // Whether the frame goes into the album, holds a photo there, or has a
    // pending attempt there.
    bool touches(const std::string& frame, AlbumId album) const;
    std::set<std::string> working_set() const { return working.copy(); }
    // The one making lock of an album key, shared by every task of the run.
    std::shared_ptr<std::mutex> making(const std::string& key);
    // The albums the record holds photos in, the maybe-duplicates' included.
    std::set<AlbumId> albums_held() const;
    // Whether the frame's attempt was sent and never answered.
    bool lost_answer(const std::string& frame) const;
    std::uint16_t last_lost(const std::string& frame) const { return lost.last(frame); }
    std::optional<AlbumId> album_of_photo(const std::string& frame) const;
    // The plan's frames of a password (and the plan frames the record files
    // under it), each with its record and how many frame events this run appended.
    std::map<std::string, std::pair<FrameRecord, std::uint64_t>> about(PasswordId password) const;
    Counts counts(std::span<const std::string> leave_out) const;
    ledger::FixAbout fix_about(const std::string& frame, const ledger::Fix& fix,
                               const std::optional<provider::UploadFrame>& plan_frame) const;
    // "stored" events for the run's photos in the album whose listed body
    // differs from the one sent; each photo found leaves `stored`.
    std::vector<Event> stored_from(AlbumId album, std::span<const AlbumPhoto> listed);
    bool on_the_list(AlbumId album) const;
    bool listing_older_than(AlbumId album, std::chrono::milliseconds age) const;
    // `IntoAlbumForEveryone` when an individual photo of the plan would go
    // into an album held to be for everyone.
    std::optional<ledger::JobStop> may_bind(const std::string& key, AlbumId album) const;
    void held_for_everyone(AlbumId album, bool for_everyone);
    void answered_by_id(AlbumId album, std::uint64_t listing_number, bool in_job);
    // The albums the record holds that are on the platform's list.
    std::set<AlbumId> held_in_job() const;

    // ---- frame files ----

    // The file to read for a frame; none when there is none to trust.
    std::optional<std::filesystem::path> source_path(const std::string& frame) const;
    // What the frame's file is now, read again only when its size or time changed.
    std::optional<naming::FrameNow> now_of(const std::string& frame);
    // Reads a file as it will be sent, at most `reads_at_once` at a time.
    std::optional<FrameRead> read_file(const std::filesystem::path& path);
    // Of the frames and their paths, those whose file changed since it was
    // last read (or was never read), with their sizes, in the given order.
    std::vector<std::pair<std::string, std::uint64_t>> unread(
        std::span<const std::pair<std::string, std::filesystem::path>> frames) const;
    // Keeps the held photo's digest when the file now is an equivalent copy.
    naming::FrameNow as_sent(const std::string& frame, naming::FrameNow now) const;
    void forget_now(const std::string& frame);
    // The planned path of a frame: the recorded one, or the folder joined with the name.
    std::filesystem::path planned_path(const std::string& frame) const;

    // The Unicode lower-case form of an album name.
    static std::string key_of(std::string_view album_name);
    // The album name of a plan frame: its own, or the plan's one album.
    std::string album_name_of(const provider::UploadFrame& frame) const;
    // The key of that name; each of the plan's own frames has its key worked
    // out once, when the run is made.
    std::string album_key_of(const provider::UploadFrame& frame) const;
    const std::string& album_key_at(std::size_t place) const { return album_keys.at(place); }
    // The places of the plan's frames under the album key, ascending; empty when none.
    std::span<const std::size_t> places_keyed(const std::string& key) const;

    // ---- fields ----

    const Job job;
    const Prepared prepared;
    const std::shared_ptr<ledger::UploadLedger> ledger;
    const Tuning tuning;
    const CatalogState catalog;
    const std::map<std::string, std::vector<scan::Source>> sources;
    const scan::LedgerRows written;
    const HiddenState hidden;
    // The scan's rows by photo id, for checking a planned path when the job
    // has no catalog; none when they would not read.
    const std::optional<scan::Index> scanned;

    Locked<naming::Listings> listings;
    Locked<std::map<std::string, AlbumId>> album_ids_by_key;  // album key -> album
    Locked<std::map<AlbumId, std::string>> album_names_by_id;
    Locked<std::set<AlbumId>> for_everyone;
    Locked<pace::Concurrency> pace;
    const std::shared_ptr<std::atomic<std::uint64_t>> sent_bytes;
    ::zev::net::Flying in_flight;
    SetOnce<std::uint32_t> run_number;
    Locked<std::map<std::string, std::pair<confirm::FileTime, naming::FrameNow>>> nows;
    std::uint32_t reads_at_once = 1;
    std::shared_ptr<Permits> reads;
    Locked<std::optional<ledger::Halt>> halted;
    std::shared_ptr<Permits> requests;
    Locked<std::map<AlbumId, net::Clock::Instant>> listed_at;
    Locked<std::map<AlbumId, std::pair<std::vector<AlbumPhoto>, net::Clock::Instant>>> album_pages;
    Locked<std::map<AlbumId, std::pair<naming::AgreedListing, net::Clock::Instant>>> agreed;
    Locked<::zev::net::Milestones> milestones;
    SetOnce<net::Clock::Instant> first_sent;
    Locked<std::vector<naming::AlbumListing>> album_listings;
    Locked<std::map<std::string, std::uint32_t>> tries;
    Locked<std::set<std::string>> waiting;
    Locked<std::set<std::string>> unmade;                // album keys
    Locked<std::map<std::string, AlbumId>> planned;      // album key -> album
    Locked<std::map<std::string, std::string>> to_make;  // album key -> name as planned
    Locked<std::map<AlbumId, net::Clock::Instant>> made_at;
    Locked<std::optional<AlbumList>> album_list;
    // Albums by name with the number they were stored under; its lock is the
    // album-list permit, held across the platform request that fills it.
    Locked<std::optional<std::pair<std::uint64_t, std::map<std::string, AlbumId>>>> album_index;
    // The number of the latest list stored in `album_index`, read without
    // the permit: a delivery notes it before waiting, so a list stored while
    // it waited is one it may use.
    std::atomic<std::uint64_t> album_lists{0};
    Locked<std::set<AlbumId>> relisted;
    Locked<std::map<PasswordId, std::vector<PhotoId>>> filed;
    const std::map<std::string, std::pair<std::size_t, std::vector<PasswordId>>> places;
    // The album key of each plan frame, by its place in the plan.
    const std::vector<std::string> album_keys;
    const std::map<PasswordId, std::vector<std::string>> frames_of;
    Locked<std::map<PasswordId, std::map<std::string, FrameRecord>>> by_password;
    Locked<std::map<std::string, std::uint64_t>> touched;
    Locked<std::set<std::string>> working;
    Locked<std::set<std::pair<std::string, PasswordId>>> filed_pairs;
    Locked<std::map<AlbumId, std::set<PhotoId>>> sent_into;
    Locked<std::set<PhotoId>> closed;
    Locked<std::set<PhotoId>> stored;
    ::zev::net::LostAnswers lost;
    const std::uint32_t room_kib;
    const std::shared_ptr<Permits> room;

    const net::Clock::Instant started;
    net::Spending* const session;
    net::Tokens* const tokens;
    const std::optional<std::uint32_t> press;
    const std::string prefix = "CODE=";
    std::shared_ptr<std::atomic<bool>> stop_asked;
    bool live = false;
    net::Clock& clock;

private:
    struct Built;
    explicit JobRun(Built built);
    // The place of a frame that is one of the plan's own, by its address.
    std::optional<std::size_t> place_of(const provider::UploadFrame& frame) const;
    std::optional<AlbumId> album_by_key(const std::string& key, bool group) const;
    std::int64_t at_ms() const;
    // A spent event whose write failed goes back into what is unaccounted, so
    // its bytes and time are still counted for usage by a later event.
    void give_back(const Event::Spent& spent);

    Locked<Record> record_;
    // The spent mark: bytes and busy time already accounted.
    Locked<std::pair<std::uint64_t, net::Clock::Instant::duration>> spent_;
    // Held from an append's write to its apply (and across a re-read), so
    // the run's record is always the file's replay.
    std::mutex appending_;
    std::mutex making_locks_mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> making_locks_;
    const std::shared_ptr<RecordFile> file_;
    const Cutter cut_;
    // Drawn from the plan once: its album names as `album_names` answers
    // them, and the places of its frames under each album key.
    const std::vector<std::string> album_names_;
    const std::map<std::string, std::vector<std::size_t>> places_by_key_;
};

// The halt the run holds, a copy.
inline std::optional<ledger::Halt> halt_of(const JobRun& run) { return run.halt_held(); }
// The albums the record holds that are on the platform's list.
inline std::set<AlbumId> held_in_job(const JobRun& run) { return run.held_in_job(); }

}  // namespace zev::upload::engine
