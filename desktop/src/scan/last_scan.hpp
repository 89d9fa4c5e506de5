#pragma once

// The last finished scan held aside in the scan directory's `last-scan/`
// while a new scan (or a bind) writes over it, so that cancelling the new
// scan can put the finished one back. The copy holds `photos.jsonl`,
// `sources.json` and, written last and removed first, `scan.json`: only a
// copy with its `scan.json` is complete. A copy counts as held for the
// current scan when its scan file is scanned and its `finished_at_ms` equals
// the current scan file's `held_finished_at_ms`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/disk.hpp"

namespace zev::scan {

// What `last_scan::restore` reads for putting back.
struct Restore {
    std::string scan_file_bytes;
    std::optional<Catalog> catalog;  // roots narrowed to those still attached, revision raised
    Index photo_index;
    std::uint32_t folders_added = 0;  // current roots under no kept root
};

// Why going back stopped, and whether `photos.jsonl` was already put back.
struct NotBack {
    DiskError error;
    bool index_back = false;
    const std::string& message() const { return error.message(); }
};

namespace last_scan {

// What a caller already holds of the files `hold` copies, as the files
// stand now: what it gives is copied from here instead of read again.
struct Known {
    // The bytes of `scan.json` and their reading, both or neither.
    const std::string* scan_file_text = nullptr;
    const ScanFile* scan_file = nullptr;
    // The bytes of `sources.json`.
    const std::string* sources_text = nullptr;
};

// Copies the finished scan aside (replacing any earlier copy, complete or
// not) and answers its `finished_at_ms`. "the job's scan is not a finished
// one" (invalid data) when `scan.json` is not a scanned record; nothing is
// touched then. `photos_text`, when given, receives the bytes of
// `photos.jsonl` it copied (none when there was no such file), so that the
// caller need not read the file again. `now_ms` names what an earlier copy
// is renamed to while it goes.
DiskResult<std::int64_t> hold(const scan_dir::ScanDir& dir, std::int64_t now_ms, const Known& known = {},
                              std::optional<std::string>* photos_text = nullptr);

// The held copy's scan file when it reads, is scanned and its
// `finished_at_ms` equals `expected`.
std::optional<ScanFile> held(const scan_dir::ScanDir& dir, std::optional<std::int64_t> expected);
// The path of `last-scan` when a copy is held for `current`.
std::optional<std::filesystem::path> held_for(const scan_dir::ScanDir& dir, const ScanFile& current);

// Reads the held copy back, writing nothing: "no finished scan is held aside
// for this scan" (not found); "none of the folders the job's last finished
// scan read is still attached" (other).
DiskResult<Restore> restore(const scan_dir::ScanDir& dir, const ScanFile& current);

// Puts the held copy back: `photos.jsonl`, then `sources.json`, then
// `scan.json`, each whole; then lets the copy go (its failure dropped) and
// drops the tiles only the discarded reading made.
std::expected<void, NotBack> go_back(const scan_dir::ScanDir& dir, const ScanFile& current, std::int64_t now_ms);

// Removes `last-scan/scan.json`, then the directory (renamed aside first).
// What is already gone is no error; `now_ms` names the directory aside.
DiskResult<void> let_go(const std::filesystem::path& last_scan, std::int64_t now_ms);

// Removes the images made for every discarded row whose thumbnail key is not
// that of a kept row whose tile was made (as `drop_images` does).
void drop_tiles_only_in(const scan_dir::ScanDir& dir, const Index& discarded, const Index& kept);

// Removes the images made for a row under `key`, through the directory's
// files: its tile once made; its thumbnail and large preview (made on
// request) when the row reads as a photo or its tile was made. A file that
// does not read as a photo has none, and nothing is removed for its row.
void drop_images(const scan_dir::ScanDir& dir, const std::string& key, const PhotoRow& row);

// Copies a whole file through the whole-file write; a missing source does
// nothing.
DiskResult<void> copy_whole(const std::filesystem::path& source, const std::filesystem::path& target);

// A row's thumbnail key (its physical id, else its id, with its size, mtime
// and stamp).
std::string thumb_key_of(const PhotoRow& row);

}  // namespace last_scan

}  // namespace zev::scan
