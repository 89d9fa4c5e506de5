/*
 * Copies a finished scan's record files into a directory of their own and later writes them back
 * over the live ones. `hold` makes the copy, `restore` reads it and works out what to put back,
 * and `go_back` writes that result and clears up. All state lives on disk, and the finish time
 * that `hold` returns is what later ties the copy to the current scan file. Write order matters
 * throughout, because a stop halfway must not leave a partial copy that passes for a whole one.
 */
#include "desktop/src/scan/last_scan.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <set>
#include <system_error>
#include <thread>

#include "desktop/src/images/names.hpp"
#include "store/fs/erase.hpp"
#include "store/fs/jsonl.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan::last_scan {

using scan_dir::ScanDir;

namespace {

std::filesystem::path copy_dir(const ScanDir& dir) { return dir.file(scan_dir::last_scan_dir); }

// The whole record file, or the error (a missing file included).
DiskResult<std::string> bytes_of(const ScanDir& dir, std::string_view name) {
    auto text = dir.read(name);
    if (!text) return std::unexpected(DiskError::from(text.error()));
    // An empty text can come from an empty file or from no file at all, so the path is probed to
    // tell the two apart.
    if (text->empty() && ::access(dir.file(name).c_str(), F_OK) != 0)
        return std::unexpected(DiskError::from(fs::IoError::from_errno(ENOENT)));
    return std::move(*text);
}

// The record file `name` of `from` written whole into `to`; a missing file
// does nothing. The bytes copied, none for a missing file.
DiskResult<std::optional<std::string>> copy_record(const ScanDir& from, std::string_view name,
                                                   const std::filesystem::path& to) {
    auto text = bytes_of(from, name);
    if (!text) {
        // Only absence is forgiven here; any other read error goes to the caller, so an unreadable
        // record is not mistaken for a missing one.
        if (text.error().kind() == DiskError::Kind::not_found) return std::nullopt;
        return std::unexpected(text.error());
    }
    ZEV_TRY(disk::write_whole(to / name, *text));
    return std::optional<std::string>(std::move(*text));
}

// The held copy's scan file with its bytes, when it reads, is scanned and
// its `finished_at_ms` equals `expected`.
std::optional<std::pair<std::string, ScanFile>> held_with_text(const ScanDir& dir,
                                                               std::optional<std::int64_t> expected) {
    if (!expected) return std::nullopt;
    auto text = dir.within(scan_dir::last_scan_dir).read(scan_dir::scan_json);
    if (!text) return std::nullopt;
    auto file = scan_file::from_text(*text);
    if (!file) return std::nullopt;
    const Persisted::Scanned* scanned = file->state.scanned();
    // The finish time serves as the copy's identity: with 5000 expected, a copy finished at 4000
    // belongs to another scan and is not used.
    if (!scanned || scanned->finished_at_ms != *expected) return std::nullopt;
    return std::pair{std::move(*text), std::move(*file)};
}

DiskResult<void> remove_file(const std::filesystem::path& path) {
    // A file already gone counts as removed, so a removal that was cut short can be run again.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(DiskError::from(fs::IoError::from_errno(errno)));
    return {};
}

}  // namespace

void drop_images(const ScanDir& dir, const std::string& key, const PhotoRow& row) {
    // The scan makes a tile only for a file that reads as a photo, and the
    // thumbnail and large preview are made on request for such a row alone.
    const bool tile = row.thumb.made();
    if (!tile && !row.meta) return;
    const std::filesystem::path thumbs = dir.file(scan_dir::thumbs_dir);
    // A row with metadata but no tile made loses its thumbnail and large preview, while the tile's
    // path is left alone.
    for (auto kind : {images::Kind::tile, images::Kind::thumbnail, images::Kind::large_preview})
        if (tile || kind != images::Kind::tile)
            dir.files().remove_image(thumbs / (key + std::string(images::suffix_of(kind))));
}

std::string thumb_key_of(const PhotoRow& row) {
    // Declared outside the `if` because the span below borrows these bytes until the key is
    // computed.
    std::optional<std::string> stamp_bytes;
    if (row.stamp) stamp_bytes = row.stamp->hash_bytes();
    std::optional<std::span<const std::uint8_t>> stamp;
    if (stamp_bytes)
        stamp = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stamp_bytes->data()),
                                              stamp_bytes->size());
    // Rows that share a physical id, size, mtime and stamp get the same key and so share image
    // files, which is why `drop_tiles_only_in` compares keys rather than ids.
    return images::thumb_key(row.physical_id ? *row.physical_id : row.id, row.size, row.mtime_ms, stamp);
}

DiskResult<void> copy_whole(const std::filesystem::path& source, const std::filesystem::path& target) {
    auto text = fs::read_all_or_empty(source);
    if (!text) return std::unexpected(DiskError::from(text.error()));
    // Returning before the write leaves an existing target as it was when the source is missing,
    // instead of emptying it.
    if (text->empty() && ::access(source.c_str(), F_OK) != 0) return {};
    return disk::write_whole(target, *text);
}

DiskResult<void> let_go(const std::filesystem::path& last_scan, std::int64_t now_ms) {
    // With this file gone first, an erase that fails or stops midway leaves a directory that
    // `held` no longer accepts.
    if (auto removed = remove_file(last_scan / scan_dir::scan_json); !removed) return removed;
    auto erased = fs::erase_tree(last_scan, now_ms);
    if (!erased) return std::unexpected(DiskError::from(erased.error()));
    return {};
}

DiskResult<std::int64_t> hold(const ScanDir& dir, std::int64_t now_ms, const Known& known,
                              std::optional<std::string>* photos_text) {
    std::string read_bytes;
    std::optional<ScanFile> read_file;
    const std::string* bytes = known.scan_file_text;
    const ScanFile* file = known.scan_file;
    // Bytes and parsed file must describe the same content, so if either is missing both are taken
    // from disk.
    if (!bytes || !file) {
        auto text = ZEV_TRY(bytes_of(dir, scan_dir::scan_json));
        read_bytes = std::move(text);
        bytes = &read_bytes;
        read_file = scan_file::from_text(read_bytes);
        file = read_file ? &*read_file : nullptr;
    }
    const Persisted::Scanned* scanned = file ? file->state.scanned() : nullptr;
    // This check has to come before `let_go`: an unfinished scan must not cost the job the copy it
    // already holds.
    if (!scanned) return std::unexpected(DiskError::invalid_data("the job's scan is not a finished one"));
    std::int64_t finished = scanned->finished_at_ms;
    std::filesystem::path copy = copy_dir(dir);
    ZEV_TRY(let_go(copy, now_ms));
    ZEV_TRY(disk::create_dir(copy));
    // The catalog's text, when given, is written on a thread of its own
    // while `photos.jsonl` is copied here: each is still a whole write with
    // its full sync, and `scan.json` follows once both are in place. Where
    // no thread can be started it is written here, after the rows.
    std::optional<DiskResult<void>> sources_written;
    // An exception leaving a thread's function would end the process, so it is carried over in
    // this pointer and rethrown on the calling thread.
    std::exception_ptr sources_failed;
    // Declared after the two variables the thread writes, so if the copying below throws, its
    // destructor joins the thread before they are destroyed.
    std::jthread sources_writer;
    const auto write_sources = [&] {
        try {
            sources_written = disk::write_whole(copy / scan_dir::sources_json, *known.sources_text);
        } catch (...) {
            sources_failed = std::current_exception();
        }
    };
    if (known.sources_text) {
        try {
            sources_writer = std::jthread(write_sources);
        } catch (const std::system_error&) {
        }
    }
    auto photos = copy_record(dir, scan_dir::photos_jsonl, copy);
    // The join must precede any look at `sources_written` or `sources_failed`, which the thread
    // sets without a lock.
    if (sources_writer.joinable()) sources_writer.join();
    if (sources_failed) std::rethrow_exception(sources_failed);
    if (!photos) return std::unexpected(photos.error());
    if (known.sources_text) {
        // No result and no exception at this point means the thread was not started, so the write
        // is done here.
        if (!sources_written) write_sources();
        if (sources_failed) std::rethrow_exception(sources_failed);
        if (!*sources_written) return std::unexpected(sources_written->error());
    } else {
        // A job without this file is no error: nothing is copied, and `restore` then falls back to
        // the scan file's single folder.
        ZEV_TRY(copy_record(dir, scan_dir::sources_json, copy));
    }
    // Written last: its presence marks a complete copy.
    ZEV_TRY(disk::write_whole(copy / scan_dir::scan_json, *bytes));
    // Filled only once the whole copy is in place, so a failed `hold` leaves the caller's value
    // unchanged.
    if (photos_text) *photos_text = std::move(*photos);
    return finished;
}

std::optional<ScanFile> held(const ScanDir& dir, std::optional<std::int64_t> expected) {
    auto found = held_with_text(dir, expected);
    if (!found) return std::nullopt;
    return std::move(found->second);
}

std::optional<std::filesystem::path> held_for(const ScanDir& dir, const ScanFile& current) {
    if (!held(dir, current.held_finished_at_ms)) return std::nullopt;
    return copy_dir(dir);
}

DiskResult<Restore> restore(const ScanDir& dir, const ScanFile& current) {
    auto found = held_with_text(dir, current.held_finished_at_ms);
    if (!found) return std::unexpected(DiskError::not_found("no finished scan is held aside for this scan"));
    // Points at the pair's second half, which stays intact when the first half is moved out below.
    const ScanFile* held_file = &found->second;
    ScanDir copy = dir.within(scan_dir::last_scan_dir);
    Restore out;
    out.scan_file_bytes = std::move(found->first);
    auto index = ZEV_TRY(disk::read_physical_index(copy));
    out.photo_index = std::move(index);
    auto current_catalog = ZEV_TRY(Catalog::read(dir));
    auto held_catalog = ZEV_TRY(Catalog::read(copy));

    // Without a catalog, the one folder named in the scan file stands in as the only root.
    std::vector<std::filesystem::path> current_roots =
        current_catalog ? current_catalog->roots : std::vector<std::filesystem::path>{current.folder};
    std::vector<std::filesystem::path> held_roots =
        held_catalog ? held_catalog->roots : std::vector<std::filesystem::path>{held_file->folder};
    std::vector<std::filesystem::path> kept;
    // A held root survives if it lies under a current one: held /p/a and /q with current /p keeps
    // /p/a and drops /q.
    for (const auto& root : held_roots)
        if (std::any_of(current_roots.begin(), current_roots.end(),
                        [&](const auto& now) { return lies_under(root, now); }))
            kept.push_back(root);
    if (kept.empty())
        return std::unexpected(
            DiskError::other("none of the folders the job's last finished scan read is still attached"));
    // In that example /p does not lie under the kept /p/a, so it counts as one added folder.
    std::uint64_t added = 0;
    for (const auto& root : current_roots)
        if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return lies_under(root, k); })) ++added;
    out.folders_added = sat::u32(added);
    if (held_catalog) {
        Catalog c = std::move(*held_catalog);
        c.roots = kept;
        // The revision must pass both catalogs so that it does not repeat one already used: held 4
        // and current 7 continue from 7.
        std::uint64_t base = current_catalog ? std::max(c.revision, current_catalog->revision) : c.revision;
        c.revision = sat::next(base);
        out.catalog = std::move(c);
    }
    return out;
}

std::expected<void, NotBack> go_back(const ScanDir& dir, const ScanFile& current, std::int64_t now_ms) {
    // Everything that can be refused from reading alone is settled before the first write, so
    // these early failures leave the live files untouched.
    auto back = restore(dir, current);
    if (!back) return std::unexpected(NotBack{back.error(), false});
    std::optional<std::string> catalog_text;
    if (back->catalog) {
        auto text = catalog::to_text(*back->catalog);
        if (!text) return std::unexpected(NotBack{DiskError::invalid_data(text.error().message()), false});
        catalog_text = std::move(*text);
    }
    // Must be read before `photos.jsonl` is overwritten, since the discarded rows are known only
    // from there. If it does not read, the empty index means no images are dropped.
    Index discarded = disk::read_physical_index(dir).value_or(Index{});
    std::filesystem::path copy = copy_dir(dir);

    auto held_rows = bytes_of(dir.within(scan_dir::last_scan_dir), scan_dir::photos_jsonl);
    if (held_rows) {
        if (auto w = disk::write_whole(dir.file(scan_dir::photos_jsonl), *held_rows); !w)
            return std::unexpected(NotBack{w.error(), false});
    } else if (held_rows.error().kind() == DiskError::Kind::not_found) {
        // The held scan had no rows file, so the live one is removed; left in place, its rows
        // would be taken for the held scan's.
        if (auto r = remove_file(dir.file(scan_dir::photos_jsonl)); !r)
            return std::unexpected(NotBack{r.error(), false});
    } else {
        return std::unexpected(NotBack{held_rows.error(), false});
    }

    // From here on the rows are already back, so failures report true.
    if (catalog_text) {
        if (auto w = disk::write_whole(dir.file(scan_dir::sources_json), *catalog_text); !w)
            return std::unexpected(NotBack{w.error(), true});
    } else if (auto r = remove_file(dir.file(scan_dir::sources_json)); !r) {
        return std::unexpected(NotBack{r.error(), true});
    }

    // Written after the rows and the catalog, and before the copy is let go, so a failure here
    // still leaves the copy on disk for another try.
    if (auto w = disk::write_whole(dir.file(scan_dir::scan_json), back->scan_file_bytes); !w)
        return std::unexpected(NotBack{w.error(), true});
    (void)let_go(copy, now_ms);
    // Works from indexes already in memory, so it does not matter that the copy and the old rows
    // are gone.
    drop_tiles_only_in(dir, discarded, back->photo_index);
    return {};
}

void drop_tiles_only_in(const ScanDir& dir, const Index& discarded, const Index& kept) {
    // A discarded row whose kept row of the same id has its tile made and the
    // same key parts has its key among the kept keys: no key is worked out
    // for it, and the kept keys only when some other row needs them.
    const auto same_key = [](const PhotoRow& a, const PhotoRow& b) {
        // Compares the same parts that `thumb_key_of` hashes; a part added there must be added
        // here, or images still in use by a changed row could be judged wrongly.
        return (a.physical_id ? *a.physical_id : a.id) == (b.physical_id ? *b.physical_id : b.id) && a.size == b.size &&
               a.mtime_ms == b.mtime_ms && a.stamp == b.stamp;
    };
    std::optional<std::set<std::string>> kept_keys;
    // Both in id order: the kept row of each id is found walking beside.
    auto same = kept.begin();
    for (const auto& [id, row] : discarded) {
        if (!row.thumb.made() && !row.meta) continue;  // no image was made for it
        while (same != kept.end() && same->first < id) ++same;
        // Ids alone do not settle it: a photo whose mtime changed between the two scans has a
        // different key, and goes on to the full check.
        if (same != kept.end() && same->first == id && same->second.thumb.made() && same_key(row, same->second))
            continue;
        if (!kept_keys) {
            kept_keys.emplace();
            for (const auto& [kept_id, kept_row] : kept)
                if (kept_row.thumb.made()) kept_keys->insert(thumb_key_of(kept_row));
        }
        std::string key = thumb_key_of(row);
        // A kept row under another id can own the same key, and its images must then stay.
        if (!kept_keys->contains(key)) drop_images(dir, key, row);
    }
}

}  // namespace zev::scan::last_scan
