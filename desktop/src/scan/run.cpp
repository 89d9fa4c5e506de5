#include "desktop/src/scan/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

#include "core/text/sha256.hpp"
#include "core/clock/candidates.hpp"
#include "core/text/hex.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/images/photo_read.hpp"
#include "desktop/src/ledger/leftovers.hpp"
#include "desktop/src/ledger/scan_ledger.hpp"
#include "desktop/src/scan/calibration_photos.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/state.hpp"
#include "store/fs/erase.hpp"
#include "store/fs/files.hpp"

namespace zev::scan {
namespace {

constexpr std::string_view rescan_sources_dir = "rescan-sources";
constexpr auto step_interval = std::chrono::milliseconds(100);
constexpr std::size_t recent_limit = 6;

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
    std::optional<FileStamp> stamp;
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

std::optional<FileStamp> stamp_now(const std::filesystem::path& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileStamp::read(path, status);
}

// The codes a header carries, read as the tag reader reads the file's own.
Carried carried_in(const photo::tag::Header& header, std::string_view prefix) {
    if (const auto* jpeg = std::get_if<photo::tag::Jpeg>(&header)) return carried::in_jpeg_header(jpeg->bytes, prefix);
    if (const auto* png = std::get_if<photo::tag::Png>(&header)) return carried::in_png(png->bytes, prefix);
    if (const auto* raw = std::get_if<photo::tag::Raw>(&header))
        return carried::weigh(raw->fields ? &*raw->fields : nullptr, std::nullopt, prefix);
    return Carried::unreadable();
}

bool is_unreadable_tag(const std::optional<photo::TagState>& tag) {
    return !tag || tag->is == photo::TagState::Is::NotRead || tag->is == photo::TagState::Is::Unreadable;
}

// A new file "rescan-sources/.tmpXXXXXX", created exclusively.
std::expected<std::pair<fs::Fd, std::filesystem::path>, std::string> new_copy_file(const ScanDir& dir) {
    const std::filesystem::path folder = dir.file(rescan_sources_dir);
    if (auto made = disk::create_dir(folder); !made) return std::unexpected(made.error().message());
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::mt19937 pick(entropy());
    std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
    for (int attempt = 0; attempt < 65'536; ++attempt) {
        std::string name = ".tmp";
        for (int i = 0; i < 6; ++i) name.push_back(letters[letter(pick)]);
        const std::filesystem::path path = folder / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{fs::Fd(fd), path};
        if (errno != EEXIST) return std::unexpected(fs::IoError::from_errno(errno).message());
    }
    return std::unexpected(std::string("too many temporary files exist"));
}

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

class Run {
public:
    Run(const RunNeeds& context, ScanFile file)
        : c_(context), dir_(context.dir), file_(std::move(file)), announcer_(context.teller, *context.ask) {}

    Scanned go();

private:
    bool keep_going() const { return !stop_asked(c_.ask->load(std::memory_order_acquire)); }
    void tell(ScanStep step) { c_.teller.step(std::move(step)); }

    std::optional<Scanned> stopped(const Index& rows, const std::map<std::string, std::filesystem::path>* reached);
    std::expected<Scanned::Paused, std::string> pause_here(const Index& rows,
                                                           const std::map<std::string, std::filesystem::path>* reached);
    Scanned accepted();

    void reconcile(const Candidate& candidate);
    void phase_one(std::vector<ReadJob> jobs);
    void phase_two(std::vector<ThumbJob> jobs);
    PhotoRow read_one(const ReadJob& job, const photo::Provenance& provenance) const;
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
    DiskResult<std::optional<std::string>> screens(const Index& rows, std::int64_t at_ms) {
        return keep_screens(dir_, rows, at_ms, screens_seen_);
    }

    const RunNeeds& c_;
    ScanDir dir_;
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
    // The held reading's rows, as far as their tiles' keys go.
    std::optional<Index> held_rows_;
    std::optional<ScreensSeen> screens_seen_;
    // Whether `photos.jsonl` held the old index in compact form, and whether
    // the rows have moved from it since (a row appended, dropped or changed).
    bool old_compact_ = false;
    bool rows_moved_ = false;
    Announcing announcer_;
    bool held_ = false;
    std::unique_ptr<ScanLedger> ledger_;
    std::expected<void, std::string> ledger_loaded_;
    std::map<std::string, std::filesystem::path> names_;
    Index rows_;
    std::map<std::string, std::pair<ThumbState, CodeState>> kept_tiles_;
    RescanSources rescan_;
    std::uint32_t total_ = 0;
    std::optional<Clock::Instant> last_step_;
    std::optional<std::string> could_not_keep_;
    std::deque<PhotoRefDto> recent_;
};

// How many of the rows are reached.
std::size_t reached_among(const Index& rows, const std::map<std::string, std::filesystem::path>& reached) {
    std::size_t done = 0;
    for_each_reached(rows, reached, [&](const PhotoRow&) { ++done; });
    return done;
}

bool Run::step_due() {
    const auto now = c_.clock.now();
    if (last_step_ && (now < *last_step_ || now - *last_step_ < step_interval)) return false;
    last_step_ = now;
    return true;
}

DiskResult<Index> Run::old_index() {
    const std::filesystem::path file = dir_.file(disk::photos_jsonl);
    const auto from_cache = [&](const std::optional<RowsCache::Stamp>& stamp) -> std::optional<Index> {
        if (!c_.rows || !stamp) return std::nullopt;
        auto held = c_.rows->take(file, *stamp);
        if (!held) return std::nullopt;
        old_compact_ = held->compact;
        old_stamp_ = stamp;
        return std::move(held->rows);
    };
    if (held_now_) {
        if (!held_text_) return Index{};
        if (auto rows = from_cache(held_stamp_)) return std::move(*rows);
        old_stamp_ = held_stamp_;
        return disk::physical_index_of(*held_text_, &old_compact_);
    }
    const auto before = RowsCache::stamp_of(file);
    if (auto rows = from_cache(before)) return std::move(*rows);
    auto text = dir_.read(disk::photos_jsonl);
    if (!text) return std::unexpected(DiskError::from(text.error()));
    if (const auto after = RowsCache::stamp_of(file); before && after && *before == *after) old_stamp_ = before;
    return disk::physical_index_of(*text, &old_compact_);
}

void Run::hold_rows() {
    if (!c_.rows || !rows_stamp_) return;
    const std::filesystem::path file = dir_.file(disk::photos_jsonl);
    if (const auto now = RowsCache::stamp_of(file); now && *now == *rows_stamp_)
        c_.rows->hold(file, *now, RowsCache::Rows{std::move(rows_), true});
}

std::optional<Scanned> Run::stopped(const Index& rows, const std::map<std::string, std::filesystem::path>* reached) {
    const std::uint8_t asked = c_.ask->load(std::memory_order_acquire);
    if (asked == ask::nothing || asked == ask::could_not_keep) return std::nullopt;
    if (asked == ask::cancel) {
        if (auto on_disk = disk::read_scan_file(dir_); on_disk && on_disk->first_scan) {
            if (cancel_initial(dir_, *ledger_, c_.records.upload_record(), *c_.left, c_.clock.wall_ms()))
                return Scanned{Scanned::Canceled{}};
        }
        if (file_.first_scanned_at_ms && last_scan::restore(dir_, file_)) {
            auto back = last_scan::go_back(dir_, file_);
            if (back) return Scanned{Scanned::CanceledAndKept{}};
            if (back.error().index_back) {
                c_.note.note(back.error().message());
                return Scanned{Scanned::CouldNotGoBack{}};
            }
            auto paused = pause_here(rows, reached);
            c_.note.note(paused ? back.error().message() : back.error().message() + "; " + paused.error());
            return Scanned{Scanned::CouldNotGoBack{}};
        }
    }
    auto paused = pause_here(rows, reached);
    if (!paused) return Scanned::could_not_keep(paused.error());
    return Scanned{*paused};
}

std::expected<Scanned::Paused, std::string> Run::pause_here(
    const Index& rows, const std::map<std::string, std::filesystem::path>* reached) {
    std::size_t done = rows.size();
    if (reached) done = reached_among(rows, *reached);
    const Scanned::Paused paused{saturate(done), file_.counts.photos};
    file_.state = Persisted{Persisted::Paused{paused.done, paused.of}};
    if (auto kept = screens(rows, c_.clock.wall_ms()); !kept) return std::unexpected(kept.error().message());
    if (auto compacted = disk::compact(dir_, rows); !compacted) return std::unexpected(compacted.error().message());
    if (auto written = disk::write_scan_file(dir_, file_); !written) return std::unexpected(written.error().message());
    return paused;
}

Scanned Run::go() {
    // 1. Hold the last finished reading aside.
    if (file_.first_scanned_at_ms) {
        if (file_.state.scanned()) {
            // Copied from what the scan already holds: the scan file's bytes
            // and the catalog's text; `photos.jsonl` is read once, for the
            // copy and the old index.
            const last_scan::Known known{c_.scan_file_text, c_.scan_file_text ? &file_ : nullptr, nullptr};
            const std::filesystem::path index_file = dir_.file(disk::photos_jsonl);
            const auto before = RowsCache::stamp_of(index_file);
            std::optional<DiskResult<std::int64_t>> held;
            catalogs().with_text(dir_, [&](const std::string& sources) {
                last_scan::Known with_sources = known;
                with_sources.sources_text = &sources;
                held = last_scan::hold(dir_, with_sources, &held_text_);
            });
            if (!held) held = last_scan::hold(dir_, known, &held_text_);
            if (!*held) return Scanned::could_not_keep(held->error().message());
            if (const auto after = RowsCache::stamp_of(index_file); before && after && *before == *after)
                held_stamp_ = before;
            file_.held_finished_at_ms = **held;
            held_ = true;
            held_now_ = true;
        } else if (auto restored = last_scan::restore(dir_, file_)) {
            held_ = true;
            held_rows_ = std::move(restored->photo_index);
        }
    }
    // 2. Scanning.
    const Persisted remembered = file_.state;
    const bool afresh = std::holds_alternative<Persisted::Bound>(remembered.value) || remembered.scanned();
    file_.state = Persisted{Persisted::Scanning{c_.clock.wall_ms()}};
    if (auto written = disk::write_scan_file(dir_, file_); !written)
        return Scanned::could_not_keep(written.error().message());
    // 3, 4. Count and walk.
    tell(ScanStep{ScanStep::Counting{}});
    ledger_ = c_.records.ledger(dir_);
    const KeepGoing keep = [this] { return keep_going(); };
    // The old index is parsed once: the walk takes a catalog's first sources
    // from it, and the run the rows of unchanged files.
    DiskResult<Index> old_read = old_index();
    held_text_.reset();
    WalkGiven given{&file_, &old_read, std::nullopt};
    DiskResult<std::optional<Walked>> walked = [&]() -> DiskResult<std::optional<Walked>> {
        const FolderWalk folder_walk = [this](const std::filesystem::path& root, const KeepGoing& go_on) {
            return c_.readers.walk(root, go_on);
        };
        return catalogs().walk(dir_, file_, folder_walk, keep, c_.records.write_ledger(), c_.records.upload_record(),
                               &given);
    }();
    hidden_ = std::move(given.hidden);
    // The staged photo copies no live process is writing, as the walk met
    // them (every root listed again when it ended without them); those that
    // stay count as other files skipped, as the walk counts any dot-file.
    std::size_t staged_left = 0;
    if (walked && *walked) {
        const auto& staged = (*walked)->staged;
        staged_left = staged.size() - ledger::remove_staged(staged);
    } else if (const auto catalog = catalogs().of(dir_, file_); catalog && *catalog) {
        (void)ledger::remove_leftovers(dir_.path(), (*catalog)->roots);
    }
    // 5. A stop asked during the walk.
    if (!keep_going()) {
        announcer_.notice();
        if (c_.ask->load(std::memory_order_acquire) == ask::cancel) {
            if (auto on_disk = disk::read_scan_file(dir_); on_disk && on_disk->first_scan) {
                if (cancel_initial(dir_, *ledger_, c_.records.upload_record(), *c_.left, c_.clock.wall_ms()))
                    return Scanned{Scanned::Canceled{}};
            }
        }
        if (!old_read) return Scanned::could_not_keep(old_read.error().message());
        if (auto stop = stopped(*old_read, nullptr)) return *stop;
    }
    // 6. The walk's failure, or the folder gone.
    if (!walked) return Scanned::could_not_keep(walked.error().message());
    if (!*walked) {
        file_.state = remembered;
        (void)disk::write_scan_file(dir_, file_);
        return Scanned::refused(Scanned::Refused::Why::folder_not_there);
    }
    const Walked& walk = **walked;
    const std::uint32_t skipped_other = saturated_u32(std::uint64_t{walk.skipped_other} + staged_left);
    // 7. The old index and the screens it shows.
    Index old = std::move(old_read).value_or(Index{});
    if (held_now_) {
        // The held reading is this index: what its tiles' keys are made of
        // is kept for the acceptance.
        held_rows_.emplace();
        for (const auto& [id, row] : old) {
            PhotoRow part;
            part.id = row.id;
            part.physical_id = row.physical_id;
            part.size = row.size;
            part.mtime_ms = row.mtime_ms;
            part.stamp = row.stamp;
            held_rows_->emplace_hint(held_rows_->end(), id, std::move(part));
        }
    }
    auto seen = screens(old, c_.clock.wall_ms());
    if (!seen) return Scanned::could_not_keep(seen.error().message());
    if (*seen) c_.note.note(**seen);
    // 8. The ledger, and no copies left by a run that died.
    // Whether a catalog is there is what the cache already knows.
    if (const auto held = catalogs().read(dir_))
        ledger_loaded_ = ledger_->load(*held != nullptr);
    else
        ledger_loaded_ = ledger_->load(std::nullopt);
    {
        std::error_code error;
        const std::filesystem::path copies = dir_.file(rescan_sources_dir);
        if (std::filesystem::exists(copies, error)) {
            if (auto removed = fs::erase_tree(copies, c_.clock.wall_ms()); !removed)
                return Scanned::could_not_keep(removed.error().message());
        }
    }
    // 9. Found.
    tell(ScanStep{
        ScanStep::Found{saturate(walk.candidates.size()), walk.skipped_backups, skipped_other, walk.unreadable_dirs}});
    // 10. Reconcile with the ledger.
    for (const Candidate& candidate : walk.candidates) {
        if (!keep_going()) break;
        reconcile(candidate);
    }
    // 11. Decide each candidate's reading.
    // The candidates are taken in id order beside the old rows, each once;
    // their readings keep the walk's order (the files of referenced photos
    // first).
    std::vector<std::pair<std::size_t, ReadJob>> to_read;
    std::vector<std::pair<std::size_t, ReadJob>> to_retag;
    Index replaced;
    std::vector<std::size_t> by_id(walk.candidates.size());
    std::iota(by_id.begin(), by_id.end(), std::size_t{0});
    const auto id_of = [&](std::size_t i) -> const std::string& { return walk.candidates[i].id; };
    if (!std::ranges::is_sorted(by_id, {}, id_of)) std::ranges::stable_sort(by_id, {}, id_of);
    auto next_old = old.begin();
    for (const std::size_t at : by_id) {
        const Candidate& candidate = walk.candidates[at];
        names_.insert_or_assign(names_.end(), candidate.id, candidate.path);
        while (next_old != old.end() && next_old->first < candidate.id) ++next_old;
        if (next_old == old.end() || next_old->first != candidate.id) {
            to_read.emplace_back(at, ReadJob{&candidate, std::nullopt});
            continue;
        }
        const auto found = next_old++;
        PhotoRow row = std::move(found->second);
        old.erase(found);
        const bool same = row.size == candidate.size && row.mtime_ms == candidate.mtime_ms && row.stamp &&
                          row.stamp->matches(candidate.stamp);
        if (!same || rescan_.by_id.contains(candidate.id)) {
            rows_moved_ = true;
            replaced.insert_or_assign(row.id, std::move(row));
            to_read.emplace_back(at, ReadJob{&candidate, std::nullopt});
        } else if (row.read_by == current_read_by) {
            if (afresh && std::holds_alternative<ThumbState::Failed>(row.thumb.value)) {
                rows_moved_ = true;
                row.thumb = ThumbState{ThumbState::Pending{}};
                row.code = CodeState{CodeState::NotACandidate{}};
            }
            if (c_.tagging && needs_reading(row.tag.value_or(photo::TagState::not_read()), *c_.tagging))
                to_retag.emplace_back(at, ReadJob{&candidate, row});
            rows_.insert_or_assign(rows_.end(), candidate.id, std::move(row));
        } else {
            rows_moved_ = true;
            if (row.thumb.made()) {
                kept_tiles_.insert_or_assign(candidate.id, std::pair{row.thumb, row.code});
            } else if (!held_) {
                drop_thumbnails(dir_, row);
            }
            to_read.emplace_back(at, ReadJob{&candidate, std::nullopt});
        }
    }
    // 12. Rows whose files this walk did not find.
    const auto catalog = catalogs().read(dir_);
    for (auto& [id, row] : old) {
        if (!catalog || !*catalog || (*catalog)->sources.contains(id)) {
            rows_.insert_or_assign(id, std::move(row));
        } else {
            rows_moved_ = true;
            replaced.insert_or_assign(id, std::move(row));
        }
    }
    // 13. Tiles of dropped rows, unless the held reading needs them.
    if (!held_)
        for (const auto& [id, row] : replaced) drop_thumbnails(dir_, row);
    // 14. Counts.
    total_ = saturate(names_.size());
    file_.counts = Counts{total_, walk.skipped_backups, skipped_other, walk.unreadable_dirs};
    // 15. Phase one.
    {
        std::vector<ReadJob> jobs;
        jobs.reserve(to_read.size() + to_retag.size());
        for (auto* queue : {&to_read, &to_retag}) {
            std::ranges::sort(*queue, {}, &std::pair<std::size_t, ReadJob>::first);
            for (auto& [at, job] : *queue) jobs.push_back(std::move(job));
        }
        auto writer = IndexWriter::open(dir_);
        if (!writer) return Scanned::could_not_keep(writer.error().message());
        photo::Provenance provenance = photo::Provenance::of(*ledger_);
        const unsigned workers = worker_count(processors_online());
        Channel<PhotoRow> channel(workers);
        std::atomic<std::size_t> next{0};
        {
            std::vector<std::jthread> threads;
            threads.reserve(workers);
            for (unsigned w = 0; w < workers; ++w) {
                threads.emplace_back([&] {
                    while (keep_going()) {
                        const std::size_t i = next.fetch_add(1);
                        if (i >= jobs.size()) break;
                        channel.send(read_guarded(jobs[i], provenance));
                    }
                    channel.sender_done();
                });
            }
            while (auto row = channel.receive()) {
                collect(std::move(*row), *writer);
                if (step_due())
                    tell(ScanStep{
                        ScanStep::Read{saturate(reached_among(rows_, names_)), total_, bodies_among(rows_, names_)}});
            }
        }
        tell(ScanStep{ScanStep::Read{saturate(reached_among(rows_, names_)), total_, bodies_among(rows_, names_)}});
        last_step_ = c_.clock.now();
    }
    announcer_.notice();
    if (auto stop = stopped(rows_, &names_)) return *stop;
    if (could_not_keep_) return Scanned::could_not_keep(*could_not_keep_);
    // 16. Calibration candidates.
    for (const std::string& id : calibration::candidates(calibration_photos(rows_), c_.passes)) {
        auto found = rows_.find(id);
        if (found != rows_.end() && found->second.meta &&
            std::holds_alternative<CodeState::NotACandidate>(found->second.code.value)) {
            rows_moved_ = true;
            found->second.code = CodeState{CodeState::Pending{}};
        }
    }
    // 17. Phase two.
    if (auto made = disk::create_dir(dir_.file(disk::thumbs_dir)); !made)
        return Scanned::could_not_keep(made.error().message());
    {
        std::vector<ThumbJob> jobs;
        for (const auto& [id, row] : rows_) {
            if (!row.meta) continue;
            const bool pending_tile = std::holds_alternative<ThumbState::Pending>(row.thumb.value);
            const bool pending_code = std::holds_alternative<CodeState::Pending>(row.code.value);
            if (!pending_tile && !pending_code) continue;
            std::filesystem::path path;
            if (auto source = rescan_.by_id.find(id); source != rescan_.by_id.end()) {
                path = source->second.copy;
            } else if (auto named = names_.find(id); named != names_.end()) {
                path = named->second;
            } else {
                continue;
            }
            jobs.push_back(ThumbJob{row, std::move(path), pending_code, row.meta->orientation});
        }
        phase_two(std::move(jobs));
    }
    announcer_.notice();
    if (auto stop = stopped(rows_, &names_)) return *stop;
    if (could_not_keep_) return Scanned::could_not_keep(*could_not_keep_);
    // 18. Verify the folders.
    // The catalog as the cache holds it while the file keeps its stamp.
    auto verified = [&]() -> DiskResult<void> {
        auto catalog = catalogs().read(dir_);
        if (!catalog) return std::unexpected(catalog.error());
        return sources::verify_scan(catalog->get(), keep);
    }();
    if (!verified) {
        if (auto stop = stopped(rows_, &names_)) return *stop;
        return Scanned::could_not_keep(verified.error().message());
    }
    // 19. Compact, unless the file already holds exactly the rows in compact
    // form. The acceptance writes no row, so this is the compaction it would
    // make again.
    if (!old_compact_ || rows_moved_) {
        if (auto compacted = disk::compact(dir_, rows_); !compacted)
            return Scanned::could_not_keep(compacted.error().message());
        rows_stamp_ = RowsCache::stamp_of(dir_.file(disk::photos_jsonl));
    } else {
        rows_stamp_ = old_stamp_;
    }
    // 20. Accept.
    return accepted();
}

void Run::reconcile(const Candidate& candidate) {
    if (!ledger_loaded_) {
        c_.note.note(ledger_loaded_.error());
        return;
    }
    if (!ledger_->names(candidate.path)) return;
    std::optional<FileStamp> before = candidate.stamp ? candidate.stamp : stamp_now(candidate.path);
    if (candidate.stamp) {
        if (auto known = ledger_->remembered(candidate.path);
            known && known->first.matches(candidate.stamp) && ledger_->knows(candidate.path, known->second))
            return;
    }
    auto opened = ledger_->open(candidate.path);
    if (!opened) {
        c_.note.note(opened.error());
        return;
    }
    bool stable = false;
    if (before) {
        if (const auto* content = std::get_if<FileStamp::Content>(&before->value)) {
            const std::string digest = sha256::hex_of(
                std::string_view(reinterpret_cast<const char*>(opened->bytes.data()), opened->bytes.size()));
            stable = digest == hex::encode(content->sha256);
        } else {
            stable = stamp_now(candidate.path) == before;
        }
    }
    const std::optional<FileStamp> kept_stamp = stable ? before : std::nullopt;
    if (ledger_->knows(candidate.path, opened->digest)) {
        ledger_->remember_version(candidate.path, kept_stamp, opened->digest);
        return;
    }
    auto file = new_copy_file(dir_);
    if (!file) {
        c_.note.note(file.error());
        return;
    }
    auto& [fd, copy] = *file;
    if (auto written = fs::write_whole(fd.get(), std::span<const std::uint8_t>(opened->bytes)); !written) {
        ::unlink(copy.c_str());
        c_.note.note(written.error().message());
        return;
    }
    fd = fs::Fd();
    RescanSource source;
    source.photo_path = candidate.path;
    source.digest = opened->digest;
    source.header_digest = opened->header_digest;
    source.backup = std::move(opened->backup);
    source.copy = copy;
    source.stamp = kept_stamp;
    source.size = opened->bytes.size();
    source.mtime_ms = candidate.mtime_ms;
    if (c_.tagging) {
        const photo::Container container = walk::sniffed(copy, candidate.container);
        const auto header = c_.readers.read_header(copy, container);
        if (!header) {
            ::unlink(copy.c_str());
            return;
        }
        if (c_.tagging->prefix) {
            const std::string_view prefix = *c_.tagging->prefix;
            if (auto digest = ledger::carried_digest(carried_in(*header, prefix)))
                source.origin_key = ledger_->origin_of(candidate.path, copy, prefix, *digest);
        }
        source.backup_flag = source.origin_key.has_value();
    }
    rescan_.by_id.insert_or_assign(candidate.id, std::move(source));
}

PhotoRow Run::read_one(const ReadJob& job, const photo::Provenance& provenance) const {
    const Candidate& candidate = *job.candidate;
    const RescanSource* source = nullptr;
    if (auto found = rescan_.by_id.find(candidate.id); found != rescan_.by_id.end()) source = &found->second;
    const std::filesystem::path path = source ? source->copy : candidate.path;
    const std::uint64_t size = source ? source->size : candidate.size;
    const std::int64_t mtime_ms = source ? source->mtime_ms : candidate.mtime_ms;
    const std::optional<FileStamp> stamp = source ? source->stamp : candidate.stamp;

    PhotoRow row;
    photo::Container container = candidate.container;
    if (job.kept) {
        row = *job.kept;
        container = row.container;
    } else {
        container = walk::sniffed(path, candidate.container);
        photo::MetaReading meta = std::unexpected(photo::Unreadable{});
        try {
            meta = c_.readers.read_meta(path, container);
        } catch (...) {
            meta = std::unexpected(
                photo::Unreadable{photo::Unreadable::Why::Container, panic_text(std::current_exception())});
        }
        row = PhotoRow{std::nullopt,
                       candidate.id,
                       size,
                       mtime_ms,
                       stamp,
                       container,
                       std::move(meta),
                       ThumbState{ThumbState::Pending{}},
                       CodeState{CodeState::NotACandidate{}},
                       photo::TagState::not_read(),
                       current_read_by};
        if (auto kept = kept_tiles_.find(candidate.id); kept != kept_tiles_.end()) {
            if (row.meta) {
                row.thumb = kept->second.first;
                row.code = kept->second.second;
            } else if (!held_) {
                drop_thumbnails(dir_, row);
            }
        }
    }
    if (c_.tagging) {
        photo::Provenance own = provenance;
        if (source && source->origin_key) {
            auto saved = ledger_->saved_header(*source->origin_key);
            if (saved && *saved) {
                own.original = photo::Original{photo::Original::Is::Saved, std::move(**saved)};
            } else {
                own.original = photo::Original{photo::Original::Is::Unknown, {}};
            }
        }
        try {
            const photo::HeaderReader header = [this](const std::filesystem::path& p, photo::Container k) {
                return c_.readers.read_header(p, k);
            };
            if (auto tag = tagged(header, *c_.tagging, own, photo::TagCandidate{path, size, mtime_ms}, container))
                row.tag = std::move(*tag);
        } catch (...) {
            row.tag = photo::TagState::unreadable();
        }
    }
    return row;
}

PhotoRow Run::read_guarded(const ReadJob& job, const photo::Provenance& provenance) const {
    try {
        return read_one(job, provenance);
    } catch (...) {
        if (job.kept) return *job.kept;
        const Candidate& candidate = *job.candidate;
        return PhotoRow{
            std::nullopt,
            candidate.id,
            candidate.size,
            candidate.mtime_ms,
            candidate.stamp,
            candidate.container,
            std::unexpected(photo::Unreadable{photo::Unreadable::Why::Container, panic_text(std::current_exception())}),
            ThumbState{ThumbState::Pending{}},
            CodeState{CodeState::NotACandidate{}},
            photo::TagState::not_read(),
            current_read_by};
    }
}

PhotoRow Run::thumb_one(const ThumbJob& job) const {
    auto fail_code = [&](PhotoRow& row) {
        row.code =
            job.decode ? CodeState{CodeState::None{photo::qr::Rung::native}} : CodeState{CodeState::NotACandidate{}};
    };
    try {
        PhotoRow row = job.row;
        const std::filesystem::path tile =
            dir_.file(disk::thumbs_dir) /
            (last_scan::thumb_key_of(row) + std::string(images::suffix_of(images::Kind::tile)));
        bool made = false;
        if (auto embedded = c_.readers.embedded_thumbnail(job.path, row.container); embedded && *embedded) {
            if (c_.readers.write_tile(**embedded, job.orientation, tile)) {
                row.thumb = ThumbState{ThumbState::Made{TileSource::header}};
                made = true;
            }
        }
        if (made && !job.decode) {
            row.code = CodeState{CodeState::NotACandidate{}};
            return row;
        }
        auto bytes = c_.readers.preview_into(job.path, row.container, images::worker_buffer());
        if (bytes) {
            if (!made) {
                auto thumb = c_.readers.make_thumb(*bytes, job.orientation, tile, images::Kind::tile);
                row.thumb = thumb ? ThumbState{ThumbState::Made{TileSource::full_decode}}
                                  : ThumbState{ThumbState::Failed{thumb.error().debug_text()}};
            }
            if (job.decode) {
                auto decoded = c_.readers.decode_cheap(*bytes);
                row.code =
                    decoded
                        ? CodeState{CodeState::Decoded{decoded->code.epoch_ms, decoded->code.session, decoded->rung}}
                        : CodeState{CodeState::None{photo::qr::Rung::third}};
            } else {
                row.code = CodeState{CodeState::NotACandidate{}};
            }
        } else {
            if (!made) row.thumb = ThumbState{ThumbState::Failed{bytes.error().debug()}};
            fail_code(row);
        }
        return row;
    } catch (...) {
        PhotoRow row = job.row;
        row.thumb = ThumbState{ThumbState::Failed{panic_text(std::current_exception())}};
        fail_code(row);
        return row;
    }
}

void Run::collect(PhotoRow row, IndexWriter& writer) {
    rows_moved_ = true;
    if (auto appended = writer.append(row); !appended && !could_not_keep_) {
        could_not_keep_ = appended.error().message();
        std::uint8_t expected = ask::nothing;
        c_.ask->compare_exchange_strong(expected, ask::could_not_keep, std::memory_order_acq_rel);
    }
    rows_.insert_or_assign(row.id, std::move(row));
    announcer_.notice();
}

void Run::phase_two(std::vector<ThumbJob> jobs) {
    auto writer = IndexWriter::open(dir_);
    if (!writer) {
        could_not_keep_ = writer.error().message();
        return;
    }
    const unsigned workers = worker_count(processors_online());
    Channel<PhotoRow> channel(workers);
    std::atomic<std::size_t> next{0};
    auto progress = [&] {
        return ScanStep{ScanStep::Thumbnailed{settled_among(rows_, names_), total_,
                                              std::vector<PhotoRefDto>(recent_.begin(), recent_.end())}};
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (unsigned w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                while (keep_going()) {
                    const std::size_t i = next.fetch_add(1);
                    if (i >= jobs.size()) break;
                    channel.send(thumb_one(jobs[i]));
                }
                channel.sender_done();
            });
        }
        while (auto row = channel.receive()) {
            if (row->thumb.made() && row->meta) {
                recent_.push_back(photo_ref(c_.job, *row, *row->meta));
                if (recent_.size() > recent_limit) recent_.pop_front();
            }
            collect(std::move(*row), *writer);
            if (step_due()) tell(progress());
        }
    }
    tell(progress());
    last_step_ = c_.clock.now();
}

Scanned Run::accepted() {
    // 1. Let the held reading go.
    if (held_) {
        const ScanDir aside = dir_.within(disk::last_scan_dir);
        Index held_index = held_rows_ ? std::move(*held_rows_) : disk::read_physical_index(aside).value_or(Index{});
        if (auto gone = last_scan::let_go(aside.path()); !gone) return Scanned::could_not_keep(gone.error().message());
        last_scan::drop_tiles_only_in(dir_, held_index, rows_);
    }
    // 2. Record the rescan sources.
    for (const auto& [id, source] : rescan_.by_id) {
        if (!held_ && !keep_going()) {
            if (auto stop = stopped(rows_, &names_)) return *stop;
        }
        auto found = rows_.find(id);
        if (found == rows_.end() || !found->second.meta || is_unreadable_tag(found->second.tag)) continue;
        auto refused = [&](const std::string& text) { return Scanned::could_not_keep(id + ": " + text); };
        if (auto current = ledger_->verify_current(source.photo_path, source.digest); !current)
            return refused(current.error());
        if (source.backup_flag) {
            const std::string key = source.header_digest + "-" + source.digest;
            if (auto saved = ledger_->save_header(key, source.backup); !saved) return refused(saved.error());
            if (auto current = ledger_->verify_current(source.photo_path, source.digest); !current)
                return refused(current.error());
            if (auto appended = ledger_->append_rebased(source.photo_path, source.digest, key, c_.clock.wall_ms());
                !appended)
                return refused(appended.error());
            ledger_->remember_version(source.photo_path, source.stamp, source.digest);
        }
    }
    // 3. The remembered versions.
    if (auto kept = ledger_->keep_versions(); !kept) c_.note.note(kept.error());
    // 4, 5. The screens seen.
    const std::int64_t now = c_.clock.wall_ms();
    if (auto seen = screens(rows_, now); !seen) return Scanned::could_not_keep(seen.error().message());
    // 6. Exactly the rows: the run compacted `photos.jsonl` to them just
    // before, and nothing appended since.
    // 7. Scanned.
    const bool first_reading = !file_.first_scanned_at_ms;
    file_.state = Persisted{Persisted::Scanned{now}};
    if (first_reading) file_.first_scanned_at_ms = now;
    if (auto written = disk::write_scan_file(dir_, file_); !written)
        return Scanned::could_not_keep(written.error().message());
    // 8. A cancel that came after the last file of a first reading.
    if (first_reading && c_.ask->load(std::memory_order_acquire) == ask::cancel &&
        cancel_initial(dir_, *ledger_, c_.records.upload_record(), *c_.left, c_.clock.wall_ms()))
        return Scanned{Scanned::Canceled{}};
    // 9. The answer from the shown rows: the rows projected onto the catalog
    // as the cache holds it, less the hidden photos.
    std::vector<const PhotoRow*> shown;
    // The hidden photos are those the walk read: nothing hides a photo while
    // the scan holds the job.
    if (auto catalog = catalogs().read(dir_)) {
        if (auto hidden = hidden_ ? DiskResult<std::set<std::string>>(std::move(*hidden_)) : disk::read_hidden(dir_)) {
            for (const auto& [photo, choice] : sources::chosen(catalog->get(), file_.folder, rows_))
                if (!hidden->contains(photo)) shown.push_back(choice.second);
        }
    }
    const auto unreadable = std::ranges::count_if(shown, [](const PhotoRow* row) { return !row->meta; });
    Scanned answer{
        Scanned::Finished{saturate(shown.size()), bodies_of(shown), saturate(static_cast<std::size_t>(unreadable))}};
    hold_rows();
    return answer;
}

}  // namespace

// ---- shared pieces ------------------------------------------------------------------------

std::unique_ptr<ScanLedger> JobRecordsOnDisk::ledger(const ScanDir& dir) const {
    return std::make_unique<ScanLedgerOnDisk>(dir);
}

Scanned run_scan(const RunNeeds& context, ScanFile file) {
    Run run(context, std::move(file));
    return run.go();
}

unsigned worker_count(std::optional<long> processors) {
    if (!processors || *processors <= 0) return 2;
    return static_cast<unsigned>(std::clamp(*processors, 2L, 6L));
}

std::optional<long> processors_online() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n <= 0) return std::nullopt;
    return n;
}

std::uint32_t settled_among(const Index& rows, const std::map<std::string, std::filesystem::path>& reached) {
    std::size_t settled = 0;
    for_each_reached(rows, reached, [&](const PhotoRow& row) {
        if (!row.meta || (!std::holds_alternative<ThumbState::Pending>(row.thumb.value) &&
                          !std::holds_alternative<CodeState::Pending>(row.code.value)))
            ++settled;
    });
    return saturate(settled);
}

void drop_thumbnails(const ScanDir& dir, const PhotoRow& row) {
    const std::string key = last_scan::thumb_key_of(row);
    for (auto kind : {images::Kind::tile, images::Kind::thumbnail, images::Kind::large_preview}) {
        const std::filesystem::path file = dir.file(disk::thumbs_dir) / (key + std::string(images::suffix_of(kind)));
        ::unlink(file.c_str());
    }
}

std::string panic_text(const std::exception_ptr& crash) {
    try {
        if (crash) std::rethrow_exception(crash);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text;
    } catch (...) {
    }
    return "a reader died without a message";
}

bool photos_still_carry_codes(ScanLedger& ledger) {
    const bool carries = ledger.still_carries_codes();
    (void)ledger.keep_versions();
    return carries;
}

bool cancel_initial(const ScanDir& dir, ScanLedger& ledger, const UploadRecord& upload, const LeftCell& left,
                    std::int64_t now_ms) {
    if (photos_still_carry_codes(ledger)) return false;
    const Erased erased = disk::erase(dir, left.get(), upload, now_ms);
    return std::holds_alternative<Erased::Removed>(erased.value) ||
           std::holds_alternative<Erased::Absent>(erased.value);
}

DiskResult<std::optional<std::string>> keep_screens(const ScanDir& dir, const Index& rows, std::int64_t at_ms) {
    std::optional<ScreensSeen> known;
    return keep_screens(dir, rows, at_ms, known);
}

DiskResult<std::optional<std::string>> keep_screens(const ScanDir& dir, const Index& rows, std::int64_t at_ms,
                                                    std::optional<ScreensSeen>& known) {
    std::optional<std::string> note;
    ScreensSeen none;
    if (!known) {
        if (auto lines = disk::read_screens(dir)) {
            known.emplace();
            for (const ScreenLine& line : *lines)
                if (const auto* seen = std::get_if<ScreenLine::Seen>(&line.value))
                    known->emplace(seen->session, seen->body);
        } else {
            note = "screens.jsonl: " + lines.error().message();
        }
    }
    const ScreensSeen& seen = known ? *known : none;
    std::map<std::pair<std::string, std::string>, std::int64_t> earliest;
    for (const auto& [id, row] : rows) {
        const auto* decoded = std::get_if<CodeState::Decoded>(&row.code.value);
        if (!decoded || !row.meta) continue;
        std::pair key{decoded->session, row.meta->body};
        if (seen.contains(key)) continue;
        auto [it, fresh] = earliest.try_emplace(key, row.meta->shot_at_ms);
        if (!fresh) it->second = std::min(it->second, row.meta->shot_at_ms);
    }
    if (!earliest.empty()) {
        std::vector<ScreenLine> lines;
        for (const auto& [key, shot] : earliest)
            lines.push_back(ScreenLine{ScreenLine::Seen{key.first, key.second, shot, at_ms}});
        if (auto appended = disk::append_screens(dir, lines); !appended) return std::unexpected(appended.error());
        if (known)
            for (const auto& [key, shot] : earliest) known->insert(key);
    }
    return note;
}

json::Out write_json(const Scanned& scanned) {
    return std::visit(
        [&](const auto& arm) -> json::Out {
            using T = std::decay_t<decltype(arm)>;
            using U = contract::Scanned;
            if constexpr (std::is_same_v<T, Scanned::Finished>) {
                using D = contract::ScanFinished;
                contract::Case<U, contract::ScanFinishedCase> out(U::finished);
                contract::Object<D> detail;
                detail[D::photos] = arm.photos;
                detail[D::bodies] = json::Out::array();
                for (const auto& body : arm.bodies) detail[D::bodies].push_back(wire::to_json(body));
                detail[D::unreadable] = arm.unreadable;
                out[contract::ScanFinishedCase::detail] = std::move(detail).done();
                return std::move(out).done();
            } else if constexpr (std::is_same_v<T, Scanned::Paused>) {
                using D = contract::ScanPaused;
                contract::Case<U, contract::ScanPausedCase> out(U::paused);
                contract::Object<D> detail;
                detail[D::done] = arm.done;
                detail[D::of] = arm.of;
                out[contract::ScanPausedCase::detail] = std::move(detail).done();
                return std::move(out).done();
            } else if constexpr (std::is_same_v<T, Scanned::Canceled>) {
                return contract::tag_only(U::canceled);
            } else if constexpr (std::is_same_v<T, Scanned::CanceledAndKept>) {
                return contract::tag_only(U::canceled_and_kept);
            } else if constexpr (std::is_same_v<T, Scanned::CouldNotGoBack>) {
                return contract::tag_only(U::could_not_go_back);
            } else {
                using D = contract::ScanRefused;
                using W = contract::ScanRefusal;
                contract::Case<U, contract::ScanRefusedCase> out(U::refused);
                contract::Object<D> detail;
                static constexpr contract::Word<W> words[] = {W::no_login, W::no_folder, W::folder_not_there,
                                                              W::a_scan_is_running, W::could_not_be_kept};
                detail[D::refusal] = contract::out(words[static_cast<std::size_t>(arm.refusal)]);
                if (arm.refusal == Scanned::Refused::Why::could_not_be_kept) detail[D::why] = arm.why;
                out[contract::ScanRefusedCase::detail] = std::move(detail).done();
                return std::move(out).done();
            }
        },
        scanned.value);
}

}  // namespace zev::scan
