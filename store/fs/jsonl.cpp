/*
 * Repairs, appends to and reads back files whose records end in LF. An append opens the file
 * through open_mended, which judges the bytes after the last LF and completes or cuts them before
 * write_whole adds anything. Reading goes through open_to_read and read_from and changes nothing,
 * so a torn tail comes back among the bytes for the caller to judge. Sizes come from fstat and can
 * go stale, which is why the reads check how much they really got.
 */
#include "store/fs/jsonl.hpp"
#include "core/support/try.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zev::fs {

namespace {

// Reads at explicit offsets, so the descriptor's own position stays put. The count falls short of
// `length` only when the file ends first, and that is no error here: callers compare it with what
// they asked for.
IoResult<std::size_t> pread_full(int fd, char* buffer, std::size_t length, off_t offset) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

IoResult<void> mend_tail(int fd) {
    auto mended = mend_tail_with(fd, [](std::string_view tail) { return json::parse(tail).has_value(); });
    if (!mended) return std::unexpected(mended.error());
    return {};
}

IoResult<TailMend> mend_tail_with(int fd, const std::function<bool(std::string_view)>& is_whole) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return TailMend::untouched;
    char last = 0;
    auto got = ZEV_TRY(pread_full(fd, &last, 1, static_cast<off_t>(size - 1)));
    // Getting no byte means the file shrank after fstat took its size.
    if (got != 1) return std::unexpected(IoError::unexpected_end());
    if (last == '\n') return TailMend::untouched;

    // Read backwards in blocks until the last LF (or the file's start): the
    // tail is all that is needed to judge the torn line.
    std::size_t block = 4096;
    std::string tail;
    // Stays 0 when no LF turns up, so a lone line that is not whole is cut down to an empty file.
    std::size_t tail_start = 0;
    std::size_t end = size;
    while (end > 0) {
        std::size_t begin = end > block ? end - block : 0;
        // The step doubles up to 1 MiB: a 10000-byte file without an LF is read as bytes 5904 to
        // 9999, then 0 to 5903.
        block = std::min<std::size_t>(block * 2, 1 << 20);
        std::string chunk(end - begin, '\0');
        auto read = ZEV_TRY(pread_full(fd, chunk.data(), chunk.size(), static_cast<off_t>(begin)));
        if (read != chunk.size()) return std::unexpected(IoError::other("failed to fill whole buffer"));
        std::size_t lf = chunk.rfind('\n');
        if (lf != std::string::npos) {
            // With `{}`, an LF and then `{"a"`, the file has 7 bytes, the LF sits at 2 and
            // tail_start is 3, so a cut keeps the first line and its LF.
            tail_start = begin + lf + 1;
            tail.insert(0, chunk, lf + 1);
            break;
        }
        tail.insert(0, chunk);
        end = begin;
    }
    if (is_whole(tail)) {
        // The preads have not moved the descriptor's position, so this LF lands at the end only
        // because the descriptor was opened with O_APPEND.
        ZEV_TRY(write_whole(fd, std::string_view("\n")));
        return TailMend::completed;
    }
    // The descriptor appends, so the next write lands at the new end.
    if (::ftruncate(fd, static_cast<off_t>(tail_start)) != 0) return std::unexpected(IoError::from_errno(errno));
    return TailMend::cut;
}

IoResult<Fd> open_mended(const std::filesystem::path& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    // Ownership is taken before mending, since ZEV_TRY may return early.
    Fd owned(fd);
    ZEV_TRY(mend_tail(fd));
    return owned;
}

IoResult<Fd> open_mended_with(const std::filesystem::path& path, const std::function<bool(std::string_view)>& is_whole,
                              unsigned mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    Fd owned(fd);
    auto mended = ZEV_TRY(mend_tail_with(fd, is_whole));
    if (mended != TailMend::untouched) ZEV_TRY(sync(fd));
    return owned;
}

IoResult<void> append_lines(const std::filesystem::path& path, std::string_view lines, bool sync_after) {
    auto fd = ZEV_TRY(open_mended(path));
    if (lines.empty()) return {};
    if (auto w = write_whole(fd.get(), lines); !w) return w;
    // A failure here comes after the lines were written, so a caller that simply repeats the
    // append can add them twice.
    if (sync_after) return sync(fd.get());
    return {};
}

std::string LinesError::message() const {
    if (kind_ == Kind::io) return io_.message();
    return json_.message();
}

namespace {

// A file opened to be read, with its size as it was opened.
struct ToRead {
    Fd fd;
    std::size_t size = 0;
};

// The file opened for reading; none when it does not exist.
IoResult<std::optional<ToRead>> open_to_read(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(IoError::from_errno(errno));
    }
    ToRead out{Fd(fd)};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    // Opening a directory read-only succeeds, so it is turned away here instead of at the first
    // read.
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    out.size = static_cast<std::size_t>(st.st_size);
    return std::optional<ToRead>(std::move(out));
}

// The bytes from `from` to the end of the file `opened`.
IoResult<std::string> read_from(const ToRead& opened, std::size_t from) {
    // Read straight into the string: no zeroing of bytes the read overwrites.
    std::string out;
    std::optional<IoError> failed;
    // The callback can only return a length, so an error leaves through `failed`. A short read
    // shrinks the string to the bytes that arrived, and a `from` past the end asks for 0 bytes
    // instead of wrapping round.
    out.resize_and_overwrite(opened.size > from ? opened.size - from : 0, [&](char* bytes, std::size_t size) {
        auto got = pread_full(opened.fd.get(), bytes, size, static_cast<off_t>(from));
        if (!got) {
            failed = std::move(got.error());
            return std::size_t{0};
        }
        return *got;
    });
    if (failed) return std::unexpected(std::move(*failed));
    // A file that grew since the size was taken: read on to its end.
    char buffer[65536];
    while (true) {
        ssize_t n = ::pread(opened.fd.get(), buffer, sizeof buffer, static_cast<off_t>(from + out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

IoResult<std::string> read_all_or_empty(const std::filesystem::path& path) {
    const auto opened = ZEV_TRY(open_to_read(path));
    if (!opened) return std::string();
    return read_from(*opened, 0);
}

IoResult<std::optional<std::string>> read_after(const std::filesystem::path& path, std::string_view prefix) {
    const auto opened = ZEV_TRY(open_to_read(path));
    if (!opened || opened->size < prefix.size()) return std::nullopt;
    // One block at a time into a buffer kept small enough to stay in the cache.
    constexpr std::size_t block = std::size_t{1} << 18;
    std::vector<char> buffer(block);
    for (std::size_t at = 0; at < prefix.size();) {
        const std::size_t want = std::min(block, prefix.size() - at);
        auto got = ZEV_TRY(pread_full(opened->fd.get(), buffer.data(), want, static_cast<off_t>(at)));
        // A short read means the file no longer holds the whole prefix, so it counts as a
        // mismatch, not an error. A 600000-byte prefix is compared as 262144, 262144 and 75712
        // bytes.
        if (got != want || std::memcmp(buffer.data(), prefix.data() + at, want) != 0) return std::nullopt;
        at += want;
    }
    // Reading on through the same descriptor ties the rest to the file just compared, even if
    // another has since been renamed over the path.
    return read_from(*opened, prefix.size());
}

}  // namespace zev::fs
