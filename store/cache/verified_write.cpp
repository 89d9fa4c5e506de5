/*
 * Holds the steps that publishing a cache file is built from. First the job's lock is taken and
 * its closing marker looked for, then the text goes into a temporary beside the target, is checked
 * and moved into place, and last the directory is flushed. Faults from the file layer are turned
 * into closed, unverified or plain I/O faults. The flush goes through an interface, so that a test
 * can supply its own answer.
 */
#include "store/cache/verified_write.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zev::store::cache {

namespace {

class SystemDirectorySync final : public DirectorySync {
public:
    fs::IoResult<fs::DirectoryFlush> sync(const std::filesystem::path& dir) const override {
        return fs::sync_directory(dir);
    }
};

}  // namespace

// The one instance lives until the program ends, so the reference may be kept.
const DirectorySync& system_directory_sync() {
    static const SystemDirectorySync real;
    return real;
}

// Returns the folder that holds the path and creates it with any missing ancestors. A bare file
// name has no parent part, so the current directory is given as "." instead of an empty path.
fs::IoResult<std::filesystem::path> create_parent(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) return std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // mode 0777 before the mask
    if (ec) return std::unexpected(fs::IoError::from_errno(ec.value()));
    return dir;
}

// The caller must hold the job's lock: the first loop removes temporaries without asking whose
// they are and would take one from a writer still at work.
std::expected<void, fs::WriteFault> write_beside(const std::filesystem::path& target, std::string_view what,
                                                 std::string_view text, bool skip_sync,
                                                 const fs::CheckTemporary& check) {
    // A name that cannot be removed is passed over here and met again below as already existing.
    for (std::uint32_t attempt = 0; attempt < temporary_names; ++attempt)
        fs::remove_temporary(fs::temporary_beside(target, attempt));
    const auto fill = [text](int fd) { return fs::write_whole(fd, text); };
    for (std::uint32_t attempt = 0; attempt < temporary_names; ++attempt) {
        // Exclusive creation makes an occupied name fail with EEXIST instead of being overwritten.
        // The directory is not synced here because that is a separate step, whose outcome the
        // caller judges.
        const fs::AtomicWrite how{.mode = 0666,
                                  .skip_sync = skip_sync,
                                  .temporary = fs::temporary_beside(target, attempt),
                                  .sync_directory = false,
                                  .exclusive = true};
        auto written = fs::atomic_write_with(target, how, fill, check);
        if (written) return {};
        // Only a taken name leads to the next attempt. Any other failure, such as a full disk or a
        // failed check, would not be cured by another name.
        if (written.error().step == fs::WriteStep::create && written.error().io.code() == EEXIST) continue;
        return std::unexpected(std::move(written).error());
    }
    return std::unexpected(fs::WriteFault{
        fs::WriteStep::create,
        fs::IoError::other(fmt::format("all {} temporary names beside {} are taken", temporary_names, what))});
}

// Looks for the roster's full name with the ending added, so 42.roster is closed by
// 42.roster.closing.
bool closing_marker_stands(const std::filesystem::path& roster_path) {
    std::filesystem::path marker = roster_path;
    marker += ".closing";
    struct stat st{};
    if (::stat(marker.c_str(), &st) == 0) return true;
    // If the marker cannot be examined for some other reason, such as a denied permission, the job
    // counts as closed rather than risk publishing into it.
    return errno != ENOENT;
}

namespace detail {

// The folder comes first because the lock file needs a place to be created in. The returned
// descriptor owns the lock, so the caller must keep it until publishing is done; on a fault the
// lock is released on return.
std::expected<fs::Fd, PublishFault> hold_job(const std::filesystem::path& target,
                                             const std::filesystem::path& roster_path) {
    auto io = [](const fs::IoError& e) { return std::unexpected(PublishFault{PublishFault::Kind::io, e.message()}); };
    if (auto parent = create_parent(target); !parent) return io(parent.error());
    auto lock = fs::hold_write_lock(roster_path);
    if (!lock) return io(lock.error());
    // Examined under the lock: a close that wrote its marker first is seen.
    if (closing_marker_stands(roster_path)) return std::unexpected(PublishFault{PublishFault::Kind::closed, {}});
    return std::move(*lock);
}

// Only a failure in the check step means that the written text would not open again; failures in
// the other steps are I/O faults.
PublishFault publish_fault(const fs::WriteFault& fault) {
    if (fault.step == fs::WriteStep::check) return PublishFault{PublishFault::Kind::unverified, fault.io.message()};
    return PublishFault{PublishFault::Kind::io, fault.io.message()};
}

// True only for a flush that was synced at once. An error and a retried flush both give false, and
// the error itself is dropped, so a caller that must report it has to call sync directly.
bool flushed(const std::filesystem::path& target, const DirectorySync& directory) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    auto flushed = directory.sync(dir);
    return flushed && *flushed == fs::DirectoryFlush::synced;
}

}  // namespace detail

}  // namespace zev::store::cache
