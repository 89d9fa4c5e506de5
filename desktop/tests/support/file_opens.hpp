#pragma once

// The names of the files opened in one folder, as the kernel tells them
// (inotify), for tests that check what a command reads.

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>

namespace zev::testing {

class FileOpens {
public:
    explicit FileOpens(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) watching_ = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) >= 0;
    }
    ~FileOpens() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;
    // Whether the folder is watched: a test asserts it before it trusts an
    // empty answer.
    bool watching() const { return watching_; }
    // Every open told since the last call, by file name.
    std::multiset<std::string> taken() {
        std::multiset<std::string> names;
        alignas(inotify_event) std::array<char, 65'536> buffer{};
        for (ssize_t n; (n = ::read(fd_, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len > 0) names.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int fd_;
    bool watching_ = false;
};

}  // namespace zev::testing
