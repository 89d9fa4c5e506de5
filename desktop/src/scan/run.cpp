#include "desktop/src/scan/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include "core/clock/candidates.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/ledger/leftovers.hpp"
#include "desktop/src/ledger/scan_ledger.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/run_parts.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/state.hpp"
#include "store/fs/erase.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

using ledger::ScanLedger;
using ledger::ScanLedgerOnDisk;

using scan_dir::ScanDir;
namespace running {

namespace {

// Sorts `v` stably by `less`: by merging its ascending runs one after
// another where it holds only a few (the walk's files come in a few, those
// of referenced photos, the known and the new ones), by a stable sort
// otherwise.
template <class T, class Less>
void sort_few_runs(std::vector<T>& v, Less less) {
    constexpr std::size_t few = 8;
    std::vector<std::size_t> starts;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (!less(v[i], v[i - 1])) continue;
        if (starts.size() == few) {
            std::stable_sort(v.begin(), v.end(), less);
            return;
        }
        starts.push_back(i);
    }
    for (std::size_t r = 0; r < starts.size(); ++r) {
        const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : v.size();
        std::inplace_merge(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(starts[r]),
                           v.begin() + static_cast<std::ptrdiff_t>(end), less);
    }
}

}  // namespace

// What a row's tile key is made of.
PhotoRow key_parts(const PhotoRow& row) {
    PhotoRow part;
    part.id = row.id;
    part.physical_id = row.physical_id;
    part.size = row.size;
    part.mtime_ms = row.mtime_ms;
    part.stamp = row.stamp;
    part.meta = row.meta;
    part.thumb = row.thumb;
    return part;
}

// How many of the rows are reached.
std::size_t reached_among(const Index& rows, const Reached& reached) {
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
    const std::filesystem::path file = dir_.file(scan_dir::photos_jsonl);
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
    auto text = dir_.read(scan_dir::photos_jsonl);
    if (!text) return std::unexpected(DiskError::from(text.error()));
    if (const auto after = RowsCache::stamp_of(file); before && after && *before == *after) old_stamp_ = before;
    return disk::physical_index_of(*text, &old_compact_);
}

void Run::hold_rows() {
    if (!c_.rows || !rows_stamp_) return;
    const std::filesystem::path file = dir_.file(scan_dir::photos_jsonl);
    if (const auto now = RowsCache::stamp_of(file); now && *now == *rows_stamp_)
        c_.rows->hold(file, *now, RowsCache::Rows{std::move(rows_), true});
}

std::optional<Scanned> Run::stopped(const Index& rows, const Reached* reached) {
    const std::uint8_t asked = c_.ask->load(std::memory_order_acquire);
    if (asked == ask::nothing || asked == ask::could_not_keep) return std::nullopt;
    if (asked == ask::cancel) {
        if (auto on_disk = disk::read_scan_file(dir_); on_disk && on_disk->first_scan) {
            if (cancel_initial(dir_, *ledger_, c_.records.upload_record(), *c_.left, c_.clock.wall_ms()))
                return Scanned{Scanned::Canceled{}};
        }
        if (file_.first_scanned_at_ms && last_scan::restore(dir_, file_)) {
            auto back = last_scan::go_back(dir_, file_, c_.clock.wall_ms());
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

std::expected<Scanned::Paused, std::string> Run::pause_here(const Index& rows, const Reached* reached) {
    std::size_t done = rows.size();
    if (reached) done = reached_among(rows, *reached);
    const Scanned::Paused paused{sat::u32(done), file_.counts.photos};
    file_.state = Persisted{Persisted::Paused{paused.done, paused.of}};
    if (auto kept = screens(rows, c_.clock.wall_ms()); !kept) return std::unexpected(kept.error().message());
    if (auto compacted = disk::compact(dir_, rows); !compacted) return std::unexpected(compacted.error().message());
    if (auto written = disk::write_scan_file(dir_, file_); !written) return std::unexpected(written.error().message());
    return paused;
}

Scanned Run::go() {
    // 1. Hold the last finished reading aside.
    if (auto ended = hold_aside()) return *ended;
    // 2. Scanning.
    const Persisted remembered = file_.state;
    const bool afresh = std::holds_alternative<Persisted::Bound>(remembered.value) || remembered.scanned();
    file_.state = Persisted{Persisted::Scanning{c_.clock.wall_ms()}};
    if (auto written = disk::write_scan_file(dir_, file_); !written)
        return Scanned::could_not_keep(written.error().message());
    // 3, 4. Count and walk.
    tell(ScanStep::counting());
    ledger_ = c_.records.ledger(dir_);
    const KeepGoing keep = [this] { return keep_going(); };
    // The old index is parsed once, on a thread of its own while the folders
    // are listed: the walk takes a catalog's first sources from it once they
    // are, and the run the rows of unchanged files. What the parse throws is
    // thrown again where the index is asked for; when no thread can be
    // started the index is parsed there instead.
    std::optional<DiskResult<Index>> old_parsed;
    std::exception_ptr parse_failed;
    std::jthread parsing;
    try {
        parsing = std::jthread([this, &old_parsed, &parse_failed] {
            try {
                old_parsed.emplace(old_index());
            } catch (...) {
                parse_failed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
    }
    const auto parsed = [&]() -> DiskResult<Index>& {
        if (parsing.joinable()) parsing.join();
        if (parse_failed) std::rethrow_exception(parse_failed);
        if (!old_parsed) old_parsed.emplace(old_index());
        return *old_parsed;
    };
    WalkGiven given{&file_, parsed, std::nullopt};
    DiskResult<std::optional<Walked>> walked = [&]() -> DiskResult<std::optional<Walked>> {
        const FolderWalk folder_walk = [this](const std::filesystem::path& root, const KeepGoing& go_on) {
            return c_.readers.walk(root, go_on);
        };
        return catalogs().walk(dir_, file_, folder_walk, keep, c_.records.write_ledger(), c_.records.upload_record(),
                               &given);
    }();
    DiskResult<Index>& old_read = parsed();
    held_text_.reset();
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
    const std::uint32_t skipped_other = sat::u32(std::uint64_t{walk.skipped_other} + staged_left);
    // 7. The old index and the screens it shows.
    Index old = std::move(old_read).value_or(Index{});
    // The held reading is this index: the rows that leave it are kept aside
    // as far as their tiles' keys go, for the acceptance.
    if (held_now_) held_rows_.emplace();
    auto seen = screens(old, c_.clock.wall_ms());
    if (!seen) return Scanned::could_not_keep(seen.error().message());
    if (*seen) c_.note.note(**seen);
    // 8. The ledger, and no copies left by a run that died.
    if (auto ended = load_ledger()) return *ended;
    // 9. Found.
    tell(ScanStep::found({.detail = {.photos = sat::u32(walk.candidates.size()),
                                     .skippedBackups = walk.skipped_backups,
                                     .skippedOther = skipped_other,
                                     .unreadableDirs = walk.unreadable_dirs}}));
    // 10. Reconcile with the ledger.
    for (const Candidate& candidate : walk.candidates) {
        if (!keep_going()) break;
        reconcile(candidate);
    }
    // 11-13. Decide each candidate's reading; the rows whose files the walk
    // did not find, and the tiles of dropped rows.
    Decided decided = decide(walk, std::move(old), afresh);
    // 14. Counts.
    total_ = sat::u32(names_.size());
    file_.counts = Counts{total_, walk.skipped_backups, skipped_other, walk.unreadable_dirs};
    // 15. Phase one.
    if (auto ended = phase_one(std::move(decided))) return *ended;
    announcer_.notice();
    if (auto stop = stopped(rows_, &names_)) return *stop;
    if (could_not_keep_) return Scanned::could_not_keep(*could_not_keep_);
    // 16. Calibration candidates.
    mark_calibration_candidates();
    // 17. Phase two.
    if (auto made = disk::create_dir(dir_.file(scan_dir::thumbs_dir)); !made)
        return Scanned::could_not_keep(made.error().message());
    phase_two(thumb_jobs());
    announcer_.notice();
    if (auto stop = stopped(rows_, &names_)) return *stop;
    if (could_not_keep_) return Scanned::could_not_keep(*could_not_keep_);
    // 18. Verify the folders.
    // The catalog as the cache holds it while the file keeps its stamp.
    auto verified = [&]() -> DiskResult<void> {
        auto catalog = ZEV_TRY(catalogs().read(dir_));
        return sources::verify_scan(catalog.get(), keep);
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
        rows_stamp_ = RowsCache::stamp_of(dir_.file(scan_dir::photos_jsonl));
    } else {
        rows_stamp_ = old_stamp_;
    }
    // 20. Accept.
    return accepted();
}

// 1. Hold the last finished reading aside.
std::optional<Scanned> Run::hold_aside() {
    if (file_.first_scanned_at_ms) {
        if (file_.state.scanned()) {
            // Copied from what the scan already holds: the scan file's bytes
            // and the catalog's text; `photos.jsonl` is read once, for the
            // copy and the old index.
            const last_scan::Known known{c_.scan_file_text, c_.scan_file_text ? &file_ : nullptr, nullptr};
            const std::filesystem::path index_file = dir_.file(scan_dir::photos_jsonl);
            const auto before = RowsCache::stamp_of(index_file);
            std::optional<DiskResult<std::int64_t>> held;
            catalogs().with_text(dir_, [&](const std::string& sources) {
                last_scan::Known with_sources = known;
                with_sources.sources_text = &sources;
                held = last_scan::hold(dir_, c_.clock.wall_ms(), with_sources, &held_text_);
            });
            if (!held) held = last_scan::hold(dir_, c_.clock.wall_ms(), known, &held_text_);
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
    return std::nullopt;
}

// 8. The ledger, and no copies left by a run that died.
std::optional<Scanned> Run::load_ledger() {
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
    return std::nullopt;
}

// 11-13. Decide each candidate's reading.
Run::Decided Run::decide(const Walked& walk, Index old, bool afresh) {
    // 11. Decide each candidate's reading.
    // The candidates are taken in id order beside the old rows, each once;
    // their readings keep the walk's order (the files of referenced photos
    // first).
    Decided decided;
    auto& to_read = decided.to_read;
    auto& to_retag = decided.to_retag;
    Index replaced;
    std::vector<std::size_t> by_id(walk.candidates.size());
    names_.reserve(walk.candidates.size());
    std::iota(by_id.begin(), by_id.end(), std::size_t{0});
    const auto id_of = [&](std::size_t i) -> const std::string& { return walk.candidates[i].id; };
    sort_few_runs(by_id, [&](std::size_t a, std::size_t b) { return id_of(a) < id_of(b); });
    // The old rows stay where they are, in place of a copy of each; those
    // replaced or read again leave them.
    rows_ = std::move(old);
    std::vector<Index::iterator> not_walked;
    auto next_old = rows_.begin();
    for (const std::size_t at : by_id) {
        const Candidate& candidate = walk.candidates[at];
        if (!names_.empty() && names_.back().first == candidate.id)
            names_.back().second = &candidate.path;
        else
            names_.emplace_back(candidate.id, &candidate.path);
        while (next_old != rows_.end() && next_old->first < candidate.id) not_walked.push_back(next_old++);
        if (next_old == rows_.end() || next_old->first != candidate.id) {
            to_read.emplace_back(at, ReadJob{&candidate, std::nullopt});
            continue;
        }
        const auto found = next_old++;
        PhotoRow& row = found->second;
        const bool same = row.size == candidate.size && row.mtime_ms == candidate.mtime_ms && row.stamp &&
                          row.stamp->matches(candidate.stamp);
        if (!same || rescan_.by_id.contains(candidate.id)) {
            rows_moved_ = true;
            hold_key_parts(found->first, row);
            replaced.insert(rows_.extract(found));
            to_read.emplace_back(at, ReadJob{&candidate, std::nullopt});
        } else if (row.read_by == current_read_by) {
            if (afresh && std::holds_alternative<ThumbState::Failed>(row.thumb.value)) {
                rows_moved_ = true;
                row.thumb = ThumbState{ThumbState::Pending{}};
                row.code = CodeState{CodeState::NotACandidate{}};
            }
            if (c_.tagging && needs_reading(row.tag.value_or(photo::TagState::not_read()), *c_.tagging))
                to_retag.emplace_back(at, ReadJob{&candidate, row});
        } else {
            rows_moved_ = true;
            hold_key_parts(found->first, row);
            if (row.thumb.made()) {
                kept_tiles_.insert_or_assign(candidate.id, std::pair{row.thumb, row.code});
            } else if (!held_) {
                drop_thumbnails(dir_, row);
            }
            rows_.erase(found);
            to_read.emplace_back(at, ReadJob{&candidate, std::nullopt});
        }
    }
    while (next_old != rows_.end()) not_walked.push_back(next_old++);
    // 12. Rows whose files this walk did not find.
    const auto catalog = catalogs().read(dir_);
    for (const auto it : not_walked) {
        if (!catalog || !*catalog || (*catalog)->sources.contains(it->first)) continue;
        rows_moved_ = true;
        hold_key_parts(it->first, it->second);
        replaced.insert(rows_.extract(it));
    }
    // 13. Tiles of dropped rows, unless the held reading needs them.
    if (!held_)
        for (const auto& [id, row] : replaced) drop_thumbnails(dir_, row);
    return decided;
}

// 16. Calibration candidates: their codes are looked for in phase two. The
// rows' shot readings are viewed in place, in id order, not copied.
void Run::mark_calibration_candidates() {
    std::vector<clock::ShotOf> shots;
    std::vector<PhotoRow*> with_shot;
    shots.reserve(rows_.size());
    with_shot.reserve(rows_.size());
    for (auto& [id, row] : rows_) {
        if (!row.meta) continue;
        shots.push_back(clock::ShotOf{row.meta->body, row.meta->shot_at_ms});
        with_shot.push_back(&row);
    }
    for (const std::size_t at : clock::candidates(shots, c_.passes)) {
        PhotoRow& row = *with_shot[at];
        if (std::holds_alternative<CodeState::NotACandidate>(row.code.value)) {
            rows_moved_ = true;
            row.code = CodeState{CodeState::Pending{}};
        }
    }
}

// 17. Phase two's files: the rows read whose tile or code is pending, each
// at its rescan copy or the path the walk found.
std::vector<ThumbJob> Run::thumb_jobs() const {
    std::vector<ThumbJob> jobs;
    for (const auto& [id, row] : rows_) {
        if (!row.meta) continue;
        const bool pending_tile = std::holds_alternative<ThumbState::Pending>(row.thumb.value);
        const bool pending_code = std::holds_alternative<CodeState::Pending>(row.code.value);
        if (!pending_tile && !pending_code) continue;
        std::filesystem::path path;
        if (auto source = rescan_.by_id.find(id); source != rescan_.by_id.end()) {
            path = source->second.copy;
        } else if (auto named = std::ranges::lower_bound(names_, std::string_view(id), {}, &Reached::value_type::first);
                   named != names_.end() && named->first == id) {
            path = *named->second;
        } else {
            continue;
        }
        jobs.push_back(ThumbJob{row, std::move(path), pending_code, row.meta->orientation});
    }
    return jobs;
}

}  // namespace running

// ---- shared pieces ------------------------------------------------------------------------

std::unique_ptr<ScanLedger> JobRecordsOnDisk::ledger(const ScanDir& dir) const {
    return std::make_unique<ScanLedgerOnDisk>(dir);
}

Scanned run_scan(const RunNeeds& context, ScanFile file) {
    running::Run run(context, std::move(file));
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

std::uint32_t settled_among(const Index& rows, const Reached& reached) {
    std::size_t settled = 0;
    for_each_reached(rows, reached, [&](const PhotoRow& row) {
        if (!row.meta || (!std::holds_alternative<ThumbState::Pending>(row.thumb.value) &&
                          !std::holds_alternative<CodeState::Pending>(row.code.value)))
            ++settled;
    });
    return sat::u32(settled);
}

void drop_thumbnails(const ScanDir& dir, const PhotoRow& row) {
    last_scan::drop_images(dir, last_scan::thumb_key_of(row), row);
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

}  // namespace zev::scan
