#pragma once

// File systems and file times as users' disks give them, for tests.
//
// `VolumeImage`: a small file system of a test's own, an image file made
// with mkfs and loop-mounted on a folder: ext4 with 128-byte inodes, whose
// change times keep whole seconds, ext4 with 256-byte inodes (nanoseconds),
// or vfat, which gives no stable inode numbers (content stamps; ramfs stands
// in where the kernel has no vfat); or a tmpfs mount, with no image.
// Making one needs root and a free loop device; where there is none, `mount`
// answers why and the caller skips only what needs the real volume.
//
// `wait_until_settled`: photos written by a test, old enough for a scan.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::testing {

class VolumeImage {
public:
    // ramfs needs no image and gives no stable inode numbers either: the
    // stand-in for vfat where the kernel has no vfat.
    enum class Kind { ext4_whole_seconds, ext4, vfat, ramfs, tmpfs };

    // A fresh file system of `mib` MiB (ramfs: unbounded), mounted and
    // empty; the reason when it cannot be had here.
    static std::expected<std::unique_ptr<VolumeImage>, std::string> mount(Kind kind, std::uint32_t mib);

    // Unmounts (lazily, should a file still be open) and frees the loop
    // device, then removes the image.
    ~VolumeImage();
    VolumeImage(const VolumeImage&) = delete;
    VolumeImage& operator=(const VolumeImage&) = delete;

    // The mounted volume's root.
    const std::filesystem::path& root() const { return root_; }

    // Sets the change time (whole seconds since the epoch) of each of the
    // files, paths below the root, as the file system keeps it: the image is
    // unmounted, its inodes edited with debugfs, and mounted again (ext4
    // kinds only). False when a step failed.
    bool set_change_times(const std::vector<std::filesystem::path>& files, std::int64_t changed_s);

private:
    VolumeImage() = default;

    fs::testing::TempDir tmp_;
    std::filesystem::path image_;
    std::filesystem::path root_;
    bool mounted_ = false;
};

}  // namespace zev::testing

namespace zev::testing {

// Waits, up to a bound far beyond the margin, until every file below
// `folder` was last changed long enough before now that a read beginning now
// may keep its stamp beside its digest (`ledger::settled_before`): what a
// scan of photos written moments ago needs before a write pass may trust
// what it read. False when the bound passed first.
bool wait_until_settled(const std::filesystem::path& folder);

}  // namespace zev::testing
