#pragma once

// The scan state record of a job, `scan.json`: the folder the job was bound
// to, where its scan stands, what the latest walk counted, and the two marks
// a cancel weighs (the running scan is the first; a finished scan is held
// aside). Written pretty, two-space indent, no final line break.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/json/strict.hpp"

namespace zev::scan {

struct Counts {
    std::uint32_t photos = 0;
    std::uint32_t skipped_backups = 0;
    std::uint32_t skipped_other = 0;
    std::uint32_t unreadable_dirs = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

// Where a job's scan stands; JSON tag key "state".
struct Persisted {
    struct Bound {
        friend bool operator==(const Bound&, const Bound&) = default;
    };
    struct Scanning {
        std::int64_t started_at_ms = 0;
        friend bool operator==(const Scanning&, const Scanning&) = default;
    };
    struct Paused {
        std::uint32_t done = 0;
        std::uint32_t of = 0;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Scanned {
        std::int64_t finished_at_ms = 0;
        friend bool operator==(const Scanned&, const Scanned&) = default;
    };
    std::variant<Bound, Scanning, Paused, Scanned> value;

    const Scanned* scanned() const { return std::get_if<Scanned>(&value); }
    friend bool operator==(const Persisted&, const Persisted&) = default;
};

struct ScanFile {
    std::uint32_t version = 2;
    std::filesystem::path folder;
    std::int64_t bound_at_ms = 0;
    Persisted state;
    Counts counts;
    std::optional<std::int64_t> first_scanned_at_ms;
    std::optional<std::int64_t> held_finished_at_ms;
    bool first_scan = false;
    friend bool operator==(const ScanFile&, const ScanFile&) = default;
};

namespace scan_file {

// The file's bytes: a scanned record drops `held_finished_at_ms` and
// `first_scan`. A folder that is not valid UTF-8 is refused with
// "path contains invalid UTF-8 characters".
json::Result<std::string> to_text(const ScanFile& file);

// The record as decoded, before the reader's completions; any version.
json::Result<ScanFile> decode(std::string_view text);

// The reading of `scan.json`'s text: none for a record that breaks a rule or
// whose version is neither 1 nor 2. A scanned record without
// `first_scanned_at_ms` takes its `finished_at_ms` there; `first_scan` stays
// true only while `first_scanned_at_ms` is absent.
std::optional<ScanFile> from_text(std::string_view text);

}  // namespace scan_file

}  // namespace zev::scan
