#pragma once

// Walking one bound folder into the photo files it holds. The walk reads no
// file content itself (only a file stamp may, off file systems with stable
// inodes); it counts what it passes over: camera-software backups ("_original"
// files), files of other kinds, and sub-folders it could not list.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/photo/container.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "store/fs/files.hpp"

namespace zev::scan {

std::string_view word_of(photo::Container container);
json::Out write_json(photo::Container container);
// The word exactly (lower case), or a one-key object {"png":null}.
json::Result<photo::Container> read_container(const json::Value& v);

// The pause/cancel test a scan hands to long file work: false means stop.
using KeepGoing = std::function<bool()>;

// One photo file found by a walk.
struct Candidate {
    // Its path relative to the walked root, components joined with "/"
    // (invalid UTF-8 replaced); the catalog walk replaces it by the source name.
    std::string id;
    std::filesystem::path path;
    std::optional<scan_dir::FileStamp> stamp;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    photo::Container container = photo::Container::jpeg;
};

struct Walked {
    std::vector<Candidate> candidates;
    std::uint32_t skipped_backups = 0;
    std::uint32_t skipped_other = 0;
    std::uint32_t unreadable_dirs = 0;
    // The photo write ledger's staged copies met (dot-files, passed over and
    // not counted): what a write killed part-way may have left.
    std::vector<std::filesystem::path> staged;
};

namespace walk {

// Walks `root` depth first (the directory pushed last is listed next). A root
// that cannot be listed is the error; a sub-folder that cannot be listed
// counts one unreadable directory, and so does a file or sub-folder whose
// name is not UTF-8, passed over. Names beginning with "." are skipped (a
// directory without counting); "_original" backups, other names and anything
// but regular files and directories (symbolic links included) are counted.
// Candidates come back sorted by id, bytewise. None when `keep_going`
// answers false, which it is asked before every directory and entry and once
// at the end.
fs::IoResult<std::optional<Walked>> walk_while(const std::filesystem::path& root, const KeepGoing& keep_going);

// The container a file name's extension names (ASCII case ignored), or none.
std::optional<photo::Container> container_of(const std::filesystem::path& name);
// The same for a file name without a folder.
std::optional<photo::Container> container_of_name(std::string_view name);

// The container to read a jpeg- or png-named file as, by its first 8 bytes
// (PNG signature, or FF D8 FF); `named` when they say neither or the file
// cannot be read. tiff and cr3 are returned without opening the file.
photo::Container sniffed(const std::filesystem::path& path, photo::Container named);

// Whole milliseconds since the epoch of a status time, toward zero, held at
// the i64 maximum; 0 for nanoseconds outside 0..999,999,999.
std::int64_t millis_of(const struct timespec& time);

}  // namespace walk

}  // namespace zev::scan
