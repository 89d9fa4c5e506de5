#pragma once

// A file's status read with the mount it lies on, and which mounts' file
// systems give unix stamps, asked once per mount rather than once per file.

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "desktop/src/scan_dir/file_stamp.hpp"

namespace zev::scan_dir {

// A file's status as stat(2) gives it (links followed), with the id of the
// mount it lies on where the kernel gives one it never hands to another
// mount while the machine runs.
struct PathStatus {
    struct stat status{};
    std::optional<std::uint64_t> mount;
};

// The errno on failure.
std::expected<PathStatus, int> path_status(const std::filesystem::path& path);
std::expected<PathStatus, int> path_status(const char* path);
// The same for the entry `name` of the open folder `dir_fd`, or for `path`,
// without following a link the entry itself is (lstat(2)).
std::expected<PathStatus, int> entry_status(int dir_fd, const char* name);
std::expected<PathStatus, int> link_status(const std::filesystem::path& path);

// Whether the file system holding `path` gives unix stamps, as
// `has_stable_inodes` answers it. A mount's file system never changes and
// its id is never reused, so the answer is kept by that id for the life of
// the process; it is kept only when the path still lies on that mount after
// the file system was asked. A status without a mount id asks each time.
bool stable_inodes_at(const std::filesystem::path& path, const PathStatus& status);

// The stamp `FileStamp::read` gives the file, its file system asked as
// `stable_inodes_at` asks it.
std::optional<FileStamp> stamp_at(const std::filesystem::path& path, const PathStatus& status);

}  // namespace zev::scan_dir
