/*
 * Wraps the POSIX file calls so that failures come back as values and descriptors, locks and
 * mappings end with their owners. The atomic write builds on the smaller pieces here: it fills a
 * temporary in the target's folder, flushes it, renames it into place and then flushes the folder.
 * That order is what makes the result survive a crash, since file contents and directory entries
 * reach the disk separately. Writers are kept apart by a lock file, which the caller takes
 * beforehand; the write itself takes none.
 */
#include "store/fs/files.hpp"
#include "core/support/try.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zev::fs {

IoError IoError::from_errno(int code) {
    char buffer[256];
    // This is the GNU form of strerror_r, which returns the text and may leave the buffer unused,
    // so the returned pointer is what gets formatted.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return IoError(code, fmt::format("{} (os error {})", text, code));
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; the self-move test keeps
        // it from closing the one it is about to keep.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path lock_path(const std::filesystem::path& path) {
    std::filesystem::path lock = path;
    lock += ".lock";
    return lock;
}

namespace {

// The lock sits on a file of its own because a rename replaces the target's inode, and a lock on
// the old inode would no longer hold off later writers. O_CLOEXEC keeps a program started by exec
// from inheriting the descriptor and holding the lock on.
IoResult<Fd> open_lock_file(const std::filesystem::path& path) {
    int fd = ::open(lock_path(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    return Fd(fd);
}

}  // namespace

IoResult<std::optional<Fd>> hold_journal_lock(const std::filesystem::path& path) {
    auto fd = ZEV_TRY(open_lock_file(path));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        // Being held elsewhere is an ordinary answer, an empty optional; only other codes are
        // errors.
        if (code == EWOULDBLOCK) return std::optional<Fd>{};
        return std::unexpected(IoError::from_errno(code));
    }
    return std::optional<Fd>{std::move(fd)};
}

// flock belongs to the open file, not the process, so a thread that already holds this path's lock
// and calls again waits on itself.
IoResult<Fd> hold_write_lock(const std::filesystem::path& path) {
    auto fd = ZEV_TRY(open_lock_file(path));
    if (::flock(fd.get(), LOCK_EX) != 0) return std::unexpected(IoError::from_errno(errno));
    return fd;
}

std::filesystem::path temporary_beside(const std::filesystem::path& path, std::uint32_t n) {
    std::filesystem::path temp = path;
    temp += n == 0 ? std::string(".writing") : fmt::format(".writing.{}", n);
    return temp;
}

void remove_temporary(const std::filesystem::path& path) { ::unlink(path.c_str()); }

IoResult<void> sync(int fd, bool skip) {
    if (skip) return {};
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno));
    }
    return {};
}

IoResult<DirectoryFlush> sync_directory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    Fd owned(fd);
    // The first attempt stands apart so the answer can tell a clean flush from a retried one. The
    // loop below starts by reading the errno this call left, so nothing may come between them.
    if (::fsync(fd) == 0) return DirectoryFlush::synced;
    while (true) {
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
        if (::fsync(fd) == 0) return DirectoryFlush::retried;
    }
}

IoResult<void> write_whole(int fd, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t max_write = 2147483647;
    while (!bytes.empty()) {
        std::size_t chunk = std::min(bytes.size(), max_write);
        ssize_t written = ::write(fd, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (written == 0) return std::unexpected(IoError::other("failed to write whole buffer"));
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
        // remaining 6. An empty buffer succeeds without any call.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

IoResult<void> write_whole(int fd, std::string_view bytes) {
    return write_whole(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

IoResult<void> write_whole_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    constexpr std::size_t max_write = 2147483647;
    while (!bytes.empty()) {
        std::size_t chunk = std::min(bytes.size(), max_write);
        ssize_t written = ::pwrite(fd, bytes.data(), chunk, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (written == 0) return std::unexpected(IoError::other("failed to write whole buffer"));
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        // The offset moves with the span: 10 bytes at 100 with 4 taken go on with 6 at 104.
        offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

IoResult<void> atomic_write(const std::filesystem::path& path, std::string_view bytes, unsigned mode, bool skip_sync) {
    return atomic_write(path, bytes, AtomicWrite{mode, skip_sync});
}

IoResult<void> atomic_write(const std::filesystem::path& path, std::string_view bytes, const AtomicWrite& how) {
    auto written = atomic_write_with(path, how, [bytes](int fd) { return write_whole(fd, bytes); });
    // The step is dropped here, so callers who must know whether the new file is already in place
    // need atomic_write_with.
    if (!written) return std::unexpected(std::move(written).error().io);
    return {};
}

namespace {

// A bare name such as "a.txt" has an empty parent, which open would refuse, so "." stands for it.
std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

}  // namespace

std::expected<std::optional<DirectoryFlush>, WriteFault> atomic_write_with(const std::filesystem::path& path,
                                                                           const AtomicWrite& how,
                                                                           const FillTemporary& fill,
                                                                           const CheckTemporary& check) {
    const bool skip_sync = how.skip_sync;
    std::filesystem::path temp = how.temporary.empty() ? temporary_beside(path, 0) : how.temporary;
    auto failed = [](WriteStep step, IoError e) { return std::unexpected(WriteFault{step, std::move(e)}); };
    // Without `exclusive`, a leftover temporary is emptied and reused, and then keeps its old
    // mode, as `mode` applies only to a file being created.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (how.exclusive ? O_EXCL : O_TRUNC);
    Fd owned(::open(temp.c_str(), flags, how.mode));
    // This uses `failed`, not `fail`: under O_EXCL the existing file may be another writer's, so
    // it must not be removed.
    if (!owned) return failed(WriteStep::create, IoError::from_errno(errno));
    // For failures between the create and the rename only, while the temporary is ours and still
    // under its own name.
    auto fail = [&](WriteStep step, IoError e) {
        remove_temporary(temp);
        return failed(step, std::move(e));
    };
    if (auto w = fill(owned.get()); !w) return fail(WriteStep::fill, w.error());
    if (auto s = sync(owned.get(), skip_sync); !s) return fail(WriteStep::sync, s.error());
    // The descriptor is given up whatever close answers; it is never closed twice.
    if (::close(owned.release()) != 0) return fail(WriteStep::sync, IoError::from_errno(errno));
    if (check) {
        // The check gets a path, not a descriptor, so it opens the file as a later reader would,
        // while the target still holds the old content.
        if (auto c = check(temp); !c) return fail(WriteStep::check, c.error());
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(WriteStep::rename, IoError::from_errno(errno));
    if (skip_sync || !how.sync_directory) return std::optional<DirectoryFlush>{};
    auto flushed = sync_directory(folder_of(path));
    // The temporary's name is gone after the rename, so there is nothing left to remove.
    if (!flushed) return failed(WriteStep::sync_directory, flushed.error());
    return std::optional<DirectoryFlush>{*flushed};
}

std::expected<DirectoryFlush, WriteFault> rename_synced(const std::filesystem::path& from,
                                                        const std::filesystem::path& to, const FlushDirectory& flush) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(WriteFault{WriteStep::rename, IoError::from_errno(errno)});
    const auto sync_folder = [&](const std::filesystem::path& dir) { return flush ? flush(dir) : sync_directory(dir); };
    auto flushed = sync_folder(folder_of(to));
    // The folders are compared as written, so two spellings of one folder only cost a second
    // flush. The source folder is flushed only once the target's has succeeded.
    if (flushed && folder_of(from) != folder_of(to)) {
        auto left = sync_folder(folder_of(from));
        if (!left) flushed = std::unexpected(left.error());
    }
    if (!flushed) return std::unexpected(WriteFault{WriteStep::sync_directory, flushed.error()});
    return *flushed;
}

IoResult<bool> remove_synced(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return false;
        return std::unexpected(IoError::from_errno(errno));
    }
    // An error from here on means the file is already unlinked, but its removal may not survive a
    // crash.
    ZEV_TRY(sync_directory(folder_of(path)));
    return true;
}

std::string ReadError::message() const {
    if (fault == ReadFault::too_large) return fmt::format("the file is larger than {} bytes", limit);
    return io.message();
}

std::expected<std::string, ReadError> read_whole(const std::filesystem::path& path, std::uint64_t limit) {
    auto io_fault = [](int code) { return std::unexpected(ReadError{ReadFault::io, IoError::from_errno(code), 0}); };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_fault(errno);
    Fd owned(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return io_fault(errno);
    // Refuses before reserving memory for the file; a size equal to the limit passes.
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return std::unexpected(ReadError{ReadFault::too_large, IoError::other(""), limit});
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_fault(errno);
        }
        // Reading runs to the end of the file rather than to the size from fstat, which serves
        // only as the first bound and the reservation.
        if (n == 0) break;
        // The file may have grown since fstat: the bound holds for what is read.
        if (out.size() + static_cast<std::size_t>(n) > limit)
            return std::unexpected(ReadError{ReadFault::too_large, IoError::other(""), limit});
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

IoResult<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    Fd owned(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    // Anything but a regular file is reported as EISDIR, be it a directory, a pipe or a device.
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    MappedFile mapped;
    // mmap refuses a length of zero, so an empty file keeps the null pointer and size 0.
    if (st.st_size == 0) return mapped;
    // The mapping outlives its descriptor, so `owned` may close the file on return.
    void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return std::unexpected(IoError::from_errno(errno));
    mapped.data_ = static_cast<const std::uint8_t*>(data);
    mapped.size_ = static_cast<std::size_t>(st.st_size);
    return mapped;
}

// The source is left null and empty, so just one object unmaps the pages.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // munmap needs the old size, so this must run before both members are replaced.
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    // Null means an empty file or a moved-from object, with nothing to unmap.
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace zev::fs
