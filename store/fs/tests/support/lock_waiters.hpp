#pragma once

// Whether another process stands blocked on a file lock, read from the
// kernel's table of locks (/proc/locks, where a blocked request is the line
// marked "->" after the lock that holds it up).

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/support/tests/support/spin.hpp"

namespace zev::fs::testing {

// Whether process `pid` now waits for a lock on the file at `locked`.
inline bool waits_on_lock(pid_t pid, const std::filesystem::path& locked) {
    struct stat file{};
    if (::stat(locked.c_str(), &file) != 0) return false;
    const std::string inode = ":" + std::to_string(file.st_ino);
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);) {
        // "1: -> FLOCK  ADVISORY  WRITE 8763 fe:00:10952947 0 EOF"
        std::istringstream fields(line);
        std::string number, arrow, kind, mode, access, who, where;
        if (!(fields >> number >> arrow >> kind >> mode >> access >> who >> where)) continue;
        if (arrow == "->" && who == std::to_string(pid) && where.ends_with(inode)) return true;
    }
    return false;
}

// Waits until process `pid` is blocked on the lock of the file at `locked`,
// within a bound generous enough never to matter but for a fault; whether it
// got there.
inline bool wait_until_waiting_on_lock(pid_t pid, const std::filesystem::path& locked,
                                       std::chrono::seconds bound = std::chrono::seconds(60)) {
    return zev::poll_until([&] { return waits_on_lock(pid, locked); }, bound);
}

}  // namespace zev::fs::testing
