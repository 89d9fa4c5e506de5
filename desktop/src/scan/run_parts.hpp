#pragma once

// The parts of one scan's run (`run_scan`) its files share: the run itself,
// the channel its workers hand rows through, the files read in a photo's
// place and the jobs of its two phases. The run's steps are in run.cpp, the
// reconciling with the photo write ledger in run_reconcile.cpp, the readings
// of both phases in run_reading.cpp and the acceptance and answer in
// run_answer.cpp.

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/images/photo_read.hpp"
#include "desktop/src/scan/run.hpp"

namespace zev::scan::running {

inline constexpr std::string_view rescan_sources_dir = "rescan-sources";
inline constexpr auto step_interval = std::chrono::milliseconds(100);
inline constexpr std::size_t recent_limit = 6;

// An unbounded many-senders channel: closes when the last sender is done.
template <class T>
class Channel {
public:
    explicit Channel(std::size_t senders) : senders_(senders) {}
    void send(T value) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
    }
    void sender_done() {
        {
            std::lock_guard guard(lock_);
            --senders_;
        }
        ready_.notify_one();
    }
    // The next value; none once every sender is done and the queue drained.
    std::optional<T> receive() {
        std::unique_lock guard(lock_);
        ready_.wait(guard, [&] { return !queue_.empty() || senders_ == 0; });
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    std::size_t senders_;
};

// A file read in a photo's place: a private copy of a file changed after
// this application last wrote or recorded it.
struct RescanSource {
    std::filesystem::path photo_path;
    std::string digest;
    std::string header_digest;
    std::vector<std::uint8_t> backup;
    std::filesystem::path copy;
    std::optional<scan_dir::FileStamp> stamp;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    std::optional<std::string> origin_key;
    bool backup_flag = false;
};

// The copies go with the run, however it ends.
struct RescanSources {
    std::map<std::string, RescanSource> by_id;
    RescanSources() = default;
    RescanSources(const RescanSources&) = delete;
    RescanSources& operator=(const RescanSources&) = delete;
    ~RescanSources() {
        for (const auto& [id, source] : by_id) ::unlink(source.copy.c_str());
    }
};

struct ReadJob {
    const Candidate* candidate = nullptr;
    std::optional<PhotoRow> kept;
};

struct ThumbJob {
    PhotoRow row;
    std::filesystem::path path;
    bool decode = false;
    std::uint8_t orientation = 0;
};

// What a row's tile key is made of, with what tells which of its images
// were made (its metadata reading and its tile's state).
PhotoRow key_parts(const PhotoRow& row);
// How many of the rows are reached.
std::size_t reached_among(const Index& rows, const Reached& reached);

class Run {
public:
    Run(const RunNeeds& context, ScanFile file)
        : c_(context), dir_(context.dir), file_(std::move(file)), announcer_(context.teller, *context.ask) {}

    Scanned go();

private:
    // The steps of `go` that stand alone; those answering an optional answer
    // end the run with it.
    struct Decided {
        std::vector<std::pair<std::size_t, ReadJob>> to_read;
        std::vector<std::pair<std::size_t, ReadJob>> to_retag;
    };
    std::optional<Scanned> hold_aside();
    std::optional<Scanned> load_ledger();
    Decided decide(const Walked& walk, Index old, bool afresh);
    std::optional<Scanned> phase_one(Decided decided);
    void mark_calibration_candidates();
    std::vector<ThumbJob> thumb_jobs() const;

    bool keep_going() const { return !stop_asked(c_.ask->load(std::memory_order_acquire)); }
    void tell(ScanStep step) { c_.teller.step(std::move(step)); }

    std::optional<Scanned> stopped(const Index& rows, const Reached* reached);
    std::expected<Scanned::Paused, std::string> pause_here(const Index& rows, const Reached* reached);
    Scanned accepted();

    void reconcile(const Candidate& candidate);
    void phase_two(std::vector<ThumbJob> jobs);
    // `read_began`: when the reading of the file began, which the walk's
    // stamp is weighed against.
    PhotoRow read_one(const ReadJob& job, const photo::Provenance& provenance, const struct timespec& read_began) const;
    // A crash anywhere in reading one file costs only that file's reading.
    PhotoRow read_guarded(const ReadJob& job, const photo::Provenance& provenance) const;
    PhotoRow thumb_one(const ThumbJob& job) const;
    void collect(PhotoRow row, IndexWriter& writer);
    bool step_due();

    // The job's catalog cache: the caller's, or the run's own.
    CatalogCache& catalogs() { return c_.catalogs ? *c_.catalogs : own_catalogs_; }
    // The old index: the rows the last accepted scan left while the file
    // keeps their stamp, else the text the hold copied, or `photos.jsonl`
    // read now.
    DiskResult<Index> old_index();
    // Hands the rows to the cache for the next scan while the file still
    // holds exactly them.
    void hold_rows();
    // Keeps aside what the tile key of a row leaving the held reading is made of.
    void hold_key_parts(const std::string& id, const PhotoRow& row) {
        if (held_now_) held_rows_->insert_or_assign(id, key_parts(row));
    }
    DiskResult<std::optional<std::string>> screens(const Index& rows, std::int64_t at_ms) {
        return keep_screens(dir_, rows, at_ms, screens_seen_);
    }

    const RunNeeds& c_;
    scan_dir::ScanDir dir_;
    ScanFile file_;
    CatalogCache own_catalogs_;
    // `photos.jsonl` as the hold copied it, until the old index is read.
    std::optional<std::string> held_text_;
    bool held_now_ = false;
    // The stamp of `photos.jsonl` while the hold read it, while the old index
    // was read, and once the rows were compacted (or found compact).
    std::optional<RowsCache::Stamp> held_stamp_;
    std::optional<RowsCache::Stamp> old_stamp_;
    std::optional<RowsCache::Stamp> rows_stamp_;
    // The hidden photos as the walk read them.
    std::optional<std::set<std::string>> hidden_;
    // The held reading's rows, as far as their tiles' keys go: when it is
    // this scan's old index, those that left it.
    std::optional<Index> held_rows_;
    std::optional<ScreensSeen> screens_seen_;
    // Whether `photos.jsonl` held the old index in compact form, and whether
    // the rows have moved from it since (a row appended, dropped or changed).
    bool old_compact_ = false;
    bool rows_moved_ = false;
    Announcing announcer_;
    bool held_ = false;
    std::unique_ptr<ledger::ScanLedger> ledger_;
    std::expected<void, std::string> ledger_loaded_;
    Reached names_;
    Index rows_;
    std::map<std::string, std::pair<ThumbState, CodeState>> kept_tiles_;
    RescanSources rescan_;
    std::uint32_t total_ = 0;
    std::optional<net::Clock::Instant> last_step_;
    std::optional<std::string> could_not_keep_;
    std::deque<PhotoRefDto> recent_;
};

}  // namespace zev::scan::running
