#pragma once

// The few file operations every store is built on: lock files beside a path,
// temporary names, full syncs of files and directories, whole writes, the
// atomic whole-file write and bounded whole-file reads. All are blocking;
// callers run them off the interface's threads.

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zev::fs {

// A failed system call: the errno and its display text, worded as
// "{strerror} (os error {errno})"; errno 0 carries a text of its own
// ("failed to write whole buffer").
class IoError {
public:
    static IoError from_errno(int code);
    static IoError other(std::string text) { return IoError(0, std::move(text)); }
    // A read that returned nothing where bytes were due.
    static IoError unexpected_end() {
        IoError e(0, "failed to fill whole buffer");
        e.unexpected_end_ = true;
        return e;
    }
    int code() const { return code_; }
    bool not_found() const { return code_ == ENOENT; }
    bool is_unexpected_end() const { return unexpected_end_; }
    const std::string& message() const { return text_; }
    friend bool operator==(const IoError&, const IoError&) = default;

private:
    IoError(int code, std::string text) : code_(code), text_(std::move(text)) {}
    int code_;
    std::string text_;
    bool unexpected_end_ = false;
};

template <class T>
using IoResult = std::expected<T, IoError>;

// An owned file descriptor, closed when dropped.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// The lock file of a path: the path with ".lock" appended.
std::filesystem::path lock_path(const std::filesystem::path& path);

// Opens (creating, mode 0666) the lock file beside `path` and takes an
// exclusive flock without waiting: the held descriptor, or nullopt when
// another holder has it.
IoResult<std::optional<Fd>> hold_journal_lock(const std::filesystem::path& path);
// The same lock, waiting until it is free.
IoResult<Fd> hold_write_lock(const std::filesystem::path& path);

// `path` + ".writing" for n = 0, `path` + ".writing." + n otherwise.
std::filesystem::path temporary_beside(const std::filesystem::path& path, std::uint32_t n);
// Removes the file, ignoring every failure.
void remove_temporary(const std::filesystem::path& path);

// One full sync of the descriptor (fsync, retried on EINTR); nothing when skipping.
IoResult<void> sync(int fd, bool skip = false);

enum class DirectoryFlush : std::uint8_t { synced, retried };
// Opens the directory read-only and syncs it, repeating after a failure until
// a sync succeeds or fails with something other than an interruption.
IoResult<DirectoryFlush> sync_directory(const std::filesystem::path& dir);

// Writes the whole buffer: interrupted writes are retried, a write of zero
// bytes is "failed to write whole buffer", buffers over 2147483647 bytes go in
// pieces of at most that.
IoResult<void> write_whole(int fd, std::span<const std::uint8_t> bytes);
IoResult<void> write_whole(int fd, std::string_view bytes);
// The same at `offset`, leaving the file position alone.
IoResult<void> write_whole_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// How `atomic_write` goes about it.
struct AtomicWrite {
    unsigned mode = 0644;    // of a new file, before the process mask
    bool skip_sync = false;  // both syncs left out (tests, and files that can be made again)
    // The temporary's name; `temporary_beside(path, 0)` when empty.
    std::filesystem::path temporary = {};
    // False leaves the directory sync after the rename to the caller, which
    // then tells a failure there (the new file already in place) apart from
    // one before the rename (the old file untouched).
    bool sync_directory = true;
    // The temporary must be new: one already there is left alone and the
    // write fails at `create` with EEXIST.
    bool exclusive = false;
};

// The step an atomic write failed at. Up to `check` the target is untouched
// and the temporary is gone (at `create` none was made); after a failed
// `rename` too; only at `sync_directory` is the new file already in place.
enum class WriteStep : std::uint8_t { create, fill, sync, check, rename, sync_directory };
struct WriteFault {
    WriteStep step;
    IoError io;
};

// Writes the temporary's bytes through its descriptor.
using FillTemporary = std::function<IoResult<void>(int fd)>;
// Looks at the written, synced and closed temporary before it is renamed.
using CheckTemporary = std::function<IoResult<void>(const std::filesystem::path& temporary)>;

// The atomic write with the bytes written by `fill`, and `check` (when given)
// run between the temporary's sync and the rename: create the temporary,
// fill, full sync, close, check, rename over the target, sync the directory.
// Answers the directory's flush, or nothing when `how` leaves it out.
std::expected<std::optional<DirectoryFlush>, WriteFault> atomic_write_with(const std::filesystem::path& path,
                                                                           const AtomicWrite& how,
                                                                           const FillTemporary& fill,
                                                                           const CheckTemporary& check = {});

// Temporary beside the target, full sync, rename over the target, sync the
// directory: a crash leaves the old file or the new one, never a mix. The
// temporary is removed when any step before the rename fails.
IoResult<void> atomic_write(const std::filesystem::path& path, std::string_view bytes, const AtomicWrite& how);
IoResult<void> atomic_write(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644,
                            bool skip_sync = false);

// Renames `from` to `to` and syncs the folder `to` is in (and `from`'s when
// it is another), so the new name survives a crash: a failed `rename` moved
// nothing, a failed `sync_directory` moved it without making it durable.
// `flush` syncs a folder (`sync_directory` unless given).
using FlushDirectory = std::function<IoResult<DirectoryFlush>(const std::filesystem::path& dir)>;
std::expected<DirectoryFlush, WriteFault> rename_synced(const std::filesystem::path& from,
                                                        const std::filesystem::path& to,
                                                        const FlushDirectory& flush = {});

// Removes the file and syncs its folder, so it stays gone after a crash:
// false when there was nothing to remove (no sync then).
IoResult<bool> remove_synced(const std::filesystem::path& path);

// A whole-file read bounded by `limit` bytes.
enum class ReadFault : std::uint8_t { io, too_large };
struct ReadError {
    ReadFault fault;
    IoError io;               // for ReadFault::io
    std::uint64_t limit = 0;  // for ReadFault::too_large
    // The I/O error's text, or "the file is larger than {limit} bytes".
    std::string message() const;
};
std::expected<std::string, ReadError> read_whole(const std::filesystem::path& path, std::uint64_t limit);

// A read-only memory map of a whole file (an empty file maps to no bytes).
// Reading a photo this way costs address space, not memory.
class MappedFile {
public:
    static IoResult<MappedFile> open(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

private:
    MappedFile() = default;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zev::fs
