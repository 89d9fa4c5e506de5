#include "store/cache/verified_write.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zev::store {

namespace {

class SystemDirectorySync final : public DirectorySync {
public:
    fs::IoResult<fs::DirectoryFlush> sync(const std::filesystem::path& dir) const override {
        return fs::sync_directory(dir);
    }
};

}  // namespace

const DirectorySync& system_directory_sync() {
    static const SystemDirectorySync real;
    return real;
}

fs::IoResult<std::filesystem::path> create_parent(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) return std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // mode 0777 before the mask
    if (ec) return std::unexpected(fs::IoError::from_errno(ec.value()));
    return dir;
}

fs::IoResult<Temporary> create_temporary(const std::filesystem::path& target, std::string_view what) {
    for (std::uint32_t attempt = 0; attempt < temporary_names; ++attempt)
        fs::remove_temporary(fs::temporary_beside(target, attempt));
    for (std::uint32_t attempt = 0; attempt < temporary_names; ++attempt) {
        std::filesystem::path name = fs::temporary_beside(target, attempt);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return Temporary{fd, std::move(name)};
        if (errno != EEXIST) return std::unexpected(fs::IoError::from_errno(errno));
    }
    return std::unexpected(
        fs::IoError::other(fmt::format("all {} temporary names beside {} are taken", temporary_names, what)));
}

fs::IoResult<void> finish_temporary(Temporary& temporary, std::string_view text, bool skip_sync) {
    auto written = fs::write_whole(temporary.fd, text);
    if (written) written = fs::sync(temporary.fd, skip_sync);
    // The descriptor is released whatever close answers; it is never closed twice.
    int closed = ::close(std::exchange(temporary.fd, -1));
    if (written && closed != 0) written = std::unexpected(fs::IoError::from_errno(errno));
    if (!written) fs::remove_temporary(temporary.path);
    return written;
}

bool closing_marker_stands(const std::filesystem::path& roster_path) {
    std::filesystem::path marker = roster_path;
    marker += ".closing";
    struct stat st{};
    if (::stat(marker.c_str(), &st) == 0) return true;
    return errno != ENOENT;
}

namespace detail {

std::expected<Staged, PublishFault> stage(const std::filesystem::path& target, const std::filesystem::path& roster_path,
                                          std::string_view text, std::string_view what, bool skip_sync) {
    auto io = [](const fs::IoError& e) { return std::unexpected(PublishFault{PublishFault::Kind::io, e.message()}); };
    if (auto parent = create_parent(target); !parent) return io(parent.error());
    auto lock = fs::hold_write_lock(roster_path);
    if (!lock) return io(lock.error());
    // Examined under the lock: a close that wrote its marker first is seen.
    if (closing_marker_stands(roster_path)) return std::unexpected(PublishFault{PublishFault::Kind::closed, {}});
    auto temporary = create_temporary(target, what);
    if (!temporary) return io(temporary.error());
    if (auto finished = finish_temporary(*temporary, text, skip_sync); !finished) return io(finished.error());
    return Staged{std::move(*lock), std::move(temporary->path)};
}

std::expected<bool, PublishFault> publish(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                          const DirectorySync& directory) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        fs::IoError e = fs::IoError::from_errno(errno);
        fs::remove_temporary(temporary);
        return std::unexpected(PublishFault{PublishFault::Kind::io, e.message()});
    }
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    auto flushed = directory.sync(dir);
    return flushed && *flushed == fs::DirectoryFlush::synced;
}

}  // namespace detail

}  // namespace zev::store
