#pragma once

// The test program's own fsync: every sync the store's file operations make
// goes through it, so a test sees which files and folders were synced and can
// make chosen syncs fail. Include this header in one test file of a program
// only (it defines `fsync`); unarmed, every sync goes through to the system.

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace zev::fs::testing {

class SyncSeam {
public:
    // Records the path of every descriptor synced from now on, and fails
    // with EIO each one `fails` answers true for.
    void arm(std::function<bool(const std::filesystem::path&)> fails = {}) {
        std::lock_guard held(lock_);
        armed_ = true;
        fails_ = std::move(fails);
        synced_.clear();
    }
    void disarm() {
        std::lock_guard held(lock_);
        armed_ = false;
        fails_ = {};
    }
    std::vector<std::filesystem::path> synced() const {
        std::lock_guard held(lock_);
        return synced_;
    }
    bool was_synced(const std::filesystem::path& path) const {
        std::error_code ec;
        const auto wanted = std::filesystem::weakly_canonical(path, ec);
        for (const auto& p : synced())
            if (p == wanted || p == path) return true;
        return false;
    }

    // Whether the sync of `fd` is to fail.
    bool sync_fails(int fd) {
        std::lock_guard held(lock_);
        if (!armed_) return false;
        std::error_code ec;
        const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        synced_.push_back(path);
        return fails_ && fails_(path);
    }

private:
    mutable std::mutex lock_;
    bool armed_ = false;
    std::function<bool(const std::filesystem::path&)> fails_;
    std::vector<std::filesystem::path> synced_;
};

inline SyncSeam& sync_seam() {
    static SyncSeam seam;
    return seam;
}

}  // namespace zev::fs::testing

extern "C" int fsync(int fd) {
    if (zev::fs::testing::sync_seam().sync_fails(fd)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
