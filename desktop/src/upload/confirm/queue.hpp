#pragma once

// The account's upload queue ("upload-queue.json" under Scans/<account>) and
// each job's confirmed upload ("upload.confirmed.json" in its scan directory):
// version-1 JSON, pretty with a two-space indent, written whole. Plain
// blocking functions with no lock of their own: callers run them on the
// blocking pool and never run two changes of one account's queue at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/upload/confirm/prepared.hpp"
#include "core/roster/roster.hpp"

namespace zev::upload::confirm::queue {

inline constexpr std::string_view queue_json = "upload-queue.json";
inline constexpr std::string_view confirmed_json = "upload.confirmed.json";

// One entry of the queue.
struct Queued {
    JobId job;
    StudioId studio;
    std::int64_t pressed_at_ms = 0;
    std::optional<std::uint32_t> press;
    friend bool operator==(const Queued&, const Queued&) = default;
};

using scan::DiskError;
using scan::DiskResult;

// The account's entries in file order; a missing file is an empty queue.
// Malformed JSON is invalid data, a truncated file an unexpected end, a
// version other than 1 "a queue of another format". An account that is not
// one safe path component is refused as invalid data.
DiskResult<std::vector<Queued>> read(const jobs::Where& where, std::string_view account);

// Creates the account's folder, then writes the whole queue (temporary, full
// sync, rename, directory sync): on an error the previous file is untouched.
DiskResult<void> write(const jobs::Where& where, std::string_view account, const std::vector<Queued>& entries);

// The queue step of a press: reads the queue, replaces the job's entry in
// place (keeping its position) or appends one, and writes it back. A queue
// file whose content will not read as a queue is set aside beside itself
// ("upload-queue.json.unreadable-<now_ms>"), said on stderr, and the queue is
// written again holding the other entries it could not keep no more; a file
// that cannot be read at all is an error.
DiskResult<void> press(const jobs::Where& where, std::string_view account, const Queued& entry, std::int64_t now_ms);

// Writes the job's confirmed upload; a photo path that is not valid UTF-8 is
// invalid data and nothing is written.
DiskResult<void> keep(const scan_dir::ScanDir& dir, const Prepared& prepared);

// The job's confirmed upload as kept: an error only when the file exists and
// cannot be read; none when it is missing, empty, damaged, of another version
// or does not rebuild under `rules`.
DiskResult<std::optional<Prepared>> kept(const scan_dir::ScanDir& dir, const roster::Upload& rules);

// Removes the job's confirmed upload; a missing file is success.
DiskResult<void> forget(const scan_dir::ScanDir& dir);

// The usage counts a confirmed upload keeps: a `Counted` (object or
// two-element array) reads as counts, any other value as none.
std::optional<Counted> counts_or_none(const json::Value& v);
// Text form: only text that does not parse as JSON is an error.
json::Result<std::optional<Counted>> counts_or_none(std::string_view text);

// The file texts, exactly as written.
std::string queue_text(const std::vector<Queued>& entries);
DiskResult<std::string> confirmed_text(const Prepared& prepared);

}  // namespace zev::upload::confirm::queue
