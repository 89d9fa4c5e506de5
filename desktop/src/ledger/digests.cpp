/*
 * Reads whole files and decides when a file's status may stand in for its bytes. A read notes the
 * clock first, then takes the status of the open descriptor before and after the bytes, and marks
 * the result settled only if length, change time and metadata version all allow it. The later
 * check trusts an equal status for a settled read and otherwise hashes the file again. No state is
 * kept between calls; the caller carries the `Seen` and the buffer from one to the next.
 */
#include "desktop/src/ledger/digests.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "desktop/src/scan_dir/file_stamp.hpp"
#include "core/support/try.hpp"

namespace zev::ledger {

namespace {

fs::IoResult<fs::Fd> open_read(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // `errno` is turned into the error at once, before another call can overwrite it.
    if (fd < 0) return std::unexpected(fs::IoError::from_errno(errno));
    return fs::Fd(fd);
}

}  // namespace

bool settled_before(const struct timespec& changed, const struct timespec& read_began) {
    // Well beyond the coarsest change time a listed file system keeps (one second).
    constexpr std::int64_t margin_s = 2;
    // Nanoseconds decide only when the seconds differ by exactly the margin. For a read begun at
    // 100.5 s, a change at 98.4 s is settled, while 98.5 s, 99 s or a time in the future is not.
    if (changed.tv_sec != read_began.tv_sec - margin_s) return changed.tv_sec < read_began.tv_sec - margin_s;
    return changed.tv_nsec < read_began.tv_nsec;
}

bool stamp_holds(const scan_dir::FileStamp& stamp, const struct timespec& read_began) {
    const auto* unix_stamp = std::get_if<scan_dir::FileStamp::Unix>(&stamp.value);
    if (!unix_stamp) return true;
    const struct timespec changed{static_cast<std::time_t>(unix_stamp->changed_s),
                                  static_cast<long>(unix_stamp->changed_ns)};
    return settled_before(changed, read_began);
}

std::optional<scan_dir::FileStamp> holding(const std::optional<scan_dir::FileStamp>& stamp,
                                           const struct timespec& read_began) {
    if (!stamp || !stamp_holds(*stamp, read_began)) return std::nullopt;
    return stamp;
}

struct timespec read_begins() {
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

fs::IoResult<Seen> read_into(const std::filesystem::path& path, Buffer& into) {
    // Taken before the open, so a change made between here and the first byte counts as recent and
    // leaves the read unsettled.
    const struct timespec began = read_begins();
    into.resize(0);
    auto fd = ZEV_TRY(open_read(path));
    Seen seen;
    if (::fstat(fd.get(), &seen.opened) != 0) return std::unexpected(fs::IoError::from_errno(errno));
    into.reserve(static_cast<std::size_t>(std::max<off_t>(seen.opened.st_size, 0)) + 1);
    std::size_t done = 0;
    while (true) {
        if (done == into.capacity()) {
            // `pread` writes past the buffer's size, so the size is raised to `done` first, making
            // those bytes part of its contents before the room grows.
            into.resize(done);
            into.reserve(done + 65536);  // the file grew while it was read
        }
        const ssize_t n = ::pread(fd.get(), into.data() + done, into.capacity() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(fs::IoError::from_errno(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    into.resize(done);
    if (::fstat(fd.get(), &seen.status) != 0) return std::unexpected(fs::IoError::from_errno(errno));
    // A length other than the bytes read means the file changed under the loop: 100 bytes read
    // with a status of 120 is unsettled. The read still succeeds; only the shortcut in
    // `verify_current` is lost.
    seen.settled = static_cast<std::uint64_t>(seen.status.st_size) == done &&
                   settled_before(seen.status.st_ctim, began) &&
                   scan_dir::FileStamp::metadata_version(path, seen.status).has_value();
    return seen;
}

fs::IoResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    Buffer bytes;
    auto read = read_into(path, bytes);
    if (!read) return std::unexpected(read.error());
    return std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

std::expected<void, FrameRefusal> verify_current(const std::filesystem::path& path, std::string_view expected) {
    Buffer scratch;
    // A default `Seen` is not settled, so this form always reads and hashes the file.
    return verify_current(path, expected, Seen{}, scratch);
}

std::expected<void, FrameRefusal> verify_current(const std::filesystem::path& path, std::string_view expected,
                                                 const Seen& seen, Buffer& scratch) {
    if (seen.settled) {
        struct stat now{};
        // Asks the path, not a descriptor, so another file put in its place shows up as a
        // different inode. A failure here is returned as Io without trying a read.
        if (::stat(path.c_str(), &now) != 0) return std::unexpected(FrameRefusal::io(fs::IoError::from_errno(errno)));
        const auto same_time = [](const struct timespec& a, const struct timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        if (now.st_dev == seen.status.st_dev && now.st_ino == seen.status.st_ino &&
            now.st_size == seen.status.st_size && same_time(now.st_mtim, seen.status.st_mtim) &&
            same_time(now.st_ctim, seen.status.st_ctim))
            return {};
    }
    auto read = read_into(path, scratch);
    if (!read) return std::unexpected(FrameRefusal::io(read.error()));
    if (embed::hex_sha256_of({scratch.bytes()}) != expected)
        return std::unexpected(FrameRefusal::of(FrameRefusal::Arm::ChangedSince));
    return {};
}

}  // namespace zev::ledger
