/*
 * Reads file statuses through statx, which gives the mount id in the same call, and uses that id
 * to remember which mounts have stable inode numbers. The status functions differ only in their
 * starting folder and in whether they follow a final link. Their result is handed to stamp_at,
 * which consults the shared table before choosing a unix stamp or FileStamp::read.
 */
#include "desktop/src/scan_dir/mounts.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "desktop/src/scan_dir/file_stamp.hpp"

namespace zev::scan_dir {

namespace {

// The mount id the kernel never reuses while it runs (Linux 6.8 on); older
// kernels leave it out of the answer's mask.
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

timespec time_of(const statx_timestamp& t) {
    timespec out{};
    out.tv_sec = static_cast<time_t>(t.tv_sec);
    out.tv_nsec = static_cast<long>(t.tv_nsec);
    return out;
}

// Asks again for the mount under the path, following links. None means the call failed or the
// kernel gave no unique id.
std::optional<std::uint64_t> mount_of(const std::filesystem::path& path) {
    struct statx x{};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID_UNIQUE, &x) != 0) return std::nullopt;
    if ((x.stx_mask & STATX_MNT_ID_UNIQUE) == 0) return std::nullopt;
    return x.stx_mnt_id;
}

// Shared by all threads; `by_mount` is touched only with `lock` held.
struct Kinds {
    std::mutex lock;
    std::unordered_map<std::uint64_t, bool> by_mount;
};

Kinds& kinds() {
    static Kinds known;
    return known;
}

std::expected<PathStatus, int> status_of(int dir_fd, const char* name, int flags) {
    struct statx x{};
    if (::statx(dir_fd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID_UNIQUE, &x) != 0) return std::unexpected(errno);
    PathStatus out;
    struct stat& s = out.status;
    // statx gives the device in two halves; joined, they have the form st_dev has from stat(2),
    // which the unix stamp stores.
    s.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    s.st_ino = static_cast<ino_t>(x.stx_ino);
    s.st_mode = static_cast<mode_t>(x.stx_mode);
    s.st_nlink = static_cast<nlink_t>(x.stx_nlink);
    s.st_uid = static_cast<uid_t>(x.stx_uid);
    s.st_gid = static_cast<gid_t>(x.stx_gid);
    s.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    s.st_size = static_cast<off_t>(x.stx_size);
    s.st_blksize = static_cast<blksize_t>(x.stx_blksize);
    s.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
    s.st_atim = time_of(x.stx_atime);
    s.st_mtim = time_of(x.stx_mtime);
    s.st_ctim = time_of(x.stx_ctime);
    // Without the mask bit the field does not hold a unique id, so the mount stays empty and
    // nothing is cached under it.
    if ((x.stx_mask & STATX_MNT_ID_UNIQUE) != 0) out.mount = x.stx_mnt_id;
    return out;
}

}  // namespace

std::expected<PathStatus, int> path_status(const std::filesystem::path& path) {
    return status_of(AT_FDCWD, path.c_str(), 0);
}

std::expected<PathStatus, int> path_status(const char* path) { return status_of(AT_FDCWD, path, 0); }

std::expected<PathStatus, int> entry_status(int dir_fd, const char* name) {
    return status_of(dir_fd, name, AT_SYMLINK_NOFOLLOW);
}

std::expected<PathStatus, int> link_status(const std::filesystem::path& path) {
    return status_of(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

bool stable_inodes_at(const std::filesystem::path& path, const PathStatus& status) {
    if (!status.mount) return has_stable_inodes(path);
    Kinds& known = kinds();
    {
        // Held for the lookup only, so a slow file system asked below does not block other
        // threads. Two threads may then ask about the same new mount, and the later one overwrites
        // the entry.
        std::lock_guard guard(known.lock);
        if (const auto found = known.by_mount.find(*status.mount); found != known.by_mount.end()) return found->second;
    }
    // Asked before the mount is checked again: an id that still equals the status's ties this
    // answer to that mount.
    const bool stable = has_stable_inodes(path);
    // Something was mounted or unmounted over the path between the looks:
    // the answer may be another mount's, so it is used once and not kept.
    if (mount_of(path) != status.mount) return stable;
    std::lock_guard guard(known.lock);
    known.by_mount.insert_or_assign(*status.mount, stable);
    return stable;
}

std::optional<FileStamp> stamp_at(const std::filesystem::path& path, const PathStatus& status) {
    if (!stable_inodes_at(path, status)) return FileStamp::read(path, status.status);
    const struct stat& s = status.status;
    // The same fields as FileStamp::metadata_version, built here because calling it would ask the
    // file system once more for each file.
    return FileStamp{FileStamp::Unix{static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
                                     static_cast<std::int64_t>(s.st_ctim.tv_sec),
                                     static_cast<std::int64_t>(s.st_ctim.tv_nsec)}};
}

}  // namespace zev::scan_dir
