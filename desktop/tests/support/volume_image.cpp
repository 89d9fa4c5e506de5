/*
 * Builds throwaway file systems for tests by running the system's own tools (truncate, mkfs,
 * mount, umount, debugfs) as child processes, and polls a folder until its files' change times are
 * old enough. Mounting, editing times and unmounting all go through one helper that reports only
 * success or failure. The mounted flag is the state they share: it is set once a mount succeeds
 * and cleared after an unmount, and it decides whether destruction has anything to unmount.
 */
#include "desktop/tests/support/volume_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/src/ledger/digests.hpp"

namespace zev::testing {

namespace {

// Runs a program found on PATH with its output dropped; true when it ran and
// exited 0.
bool run(std::initializer_list<std::string> args) {
    // The spawn call wants writable char pointers, so the strings are copied here and outlive the
    // call; the vector must not grow once pointers into it are taken.
    std::vector<std::string> owned(args);
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child killed by a signal counts as a failure, as does a nonzero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::expected<std::unique_ptr<VolumeImage>, std::string> VolumeImage::mount(Kind kind, std::uint32_t mib) {
    if (::geteuid() != 0) return std::unexpected(std::string("mounting an image needs root"));
    // Owned from here on, so an early return removes the temporary folder; the mounted flag is
    // still false then and no unmount is tried.
    std::unique_ptr<VolumeImage> volume(new VolumeImage());
    const std::filesystem::path image = volume->tmp_ / "volume.img";
    volume->image_ = image;
    volume->root_ = volume->tmp_ / "mounted";
    std::filesystem::create_directories(volume->root_);
    if (kind == Kind::ramfs || kind == Kind::tmpfs) {
        const std::string type = kind == Kind::ramfs ? "ramfs" : "tmpfs";
        const bool mounted =
            kind == Kind::ramfs
                ? run({"mount", "-t", type, type, volume->root_.string()})
                : run({"mount", "-t", type, "-o", "size=" + std::to_string(mib) + "m", type, volume->root_.string()});
        if (!mounted) return std::unexpected(type + " could not be mounted");
        volume->mounted_ = true;
        return volume;
    }
    // The M suffix means MiB: for mib 64 the file is 64 * 1024 * 1024 = 67108864 bytes long,
    // sparse until written.
    if (!run({"truncate", "-s", std::to_string(mib) + "M", image.string()}))
        return std::unexpected(std::string("truncate could not size the image"));
    const std::string inode_size = kind == Kind::ext4 ? "256" : "128";
    const bool made = kind == Kind::vfat ? run({"mkfs.vfat", image.string()})
                                         : run({"mkfs.ext4", "-q", "-F", "-I", inode_size, image.string()});
    if (!made) return std::unexpected(std::string(kind == Kind::vfat ? "mkfs.vfat" : "mkfs.ext4") + " failed");
    if (!run({"mount", "-o", "loop", image.string(), volume->root_.string()}))
        return std::unexpected(std::string("the image could not be loop-mounted (no free loop device?)"));
    volume->mounted_ = true;
    return volume;
}

bool VolumeImage::set_change_times(const std::vector<std::filesystem::path>& files, std::int64_t changed_s) {
    if (image_.empty() || !mounted_) return false;
    // debugfs must not write to a mounted image, whose cached inodes could hide or overwrite the
    // edit. If this unmount fails the flag stays true, so the destructor tries again.
    if (!run({"umount", root_.string()})) return false;
    mounted_ = false;
    bool set = true;
    for (const std::filesystem::path& file : files) {
        const std::string inside = "/" + file.relative_path().string();
        // After one failure the remaining files are skipped, but the volume is still mounted again
        // below.
        set = set && run({"debugfs", "-w", "-R", "set_inode_field " + inside + " ctime @" + std::to_string(changed_s),
                          image_.string()});
    }
    if (!run({"mount", "-o", "loop", image_.string(), root_.string()})) return false;
    mounted_ = true;
    return set;
}

VolumeImage::~VolumeImage() {
    // A loop device set up by mount -o loop is freed by its unmount.
    if (mounted_ && !run({"umount", root_.string()})) (void)run({"umount", "-l", "-d", root_.string()});
}

bool wait_until_settled(const std::filesystem::path& folder) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto settled = [&] {
        // Taken once per pass, before the walk, so every entry is judged against the same moment.
        const struct timespec now = ledger::read_begins();
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            struct stat status{};
            // An entry that vanished since it was listed cannot hold up the wait.
            if (::lstat(it->path().c_str(), &status) != 0) continue;
            if (!ledger::settled_before(status.st_ctim, now)) return false;
        }
        // A walk that failed, as on a missing folder, counts as unsettled and is retried until the
        // bound.
        return !error;
    };
    while (!settled()) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace zev::testing
