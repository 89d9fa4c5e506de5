#include "store/fs/jsonl.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zev::fs {

namespace {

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
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return {};
    char last = 0;
    auto got = pread_full(fd, &last, 1, static_cast<off_t>(size - 1));
    if (!got) return std::unexpected(got.error());
    if (*got != 1) return std::unexpected(IoError::unexpected_end());
    if (last == '\n') return {};

    std::string whole(size, '\0');
    auto read = pread_full(fd, whole.data(), size, 0);
    if (!read) return std::unexpected(read.error());
    whole.resize(*read);
    std::size_t lf = whole.rfind('\n');
    std::size_t tail_start = lf == std::string::npos ? 0 : lf + 1;
    std::string_view tail = std::string_view(whole).substr(tail_start);
    if (json::parse(tail)) return write_whole(fd, std::string_view("\n"));
    // The descriptor appends, so the next write lands at the new end.
    if (::ftruncate(fd, static_cast<off_t>(tail_start)) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

IoResult<Fd> open_mended(const std::filesystem::path& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    Fd owned(fd);
    if (auto mended = mend_tail(fd); !mended) return std::unexpected(mended.error());
    return owned;
}

IoResult<void> append_lines(const std::filesystem::path& path, std::string_view lines, bool sync_after) {
    auto fd = open_mended(path);
    if (!fd) return std::unexpected(fd.error());
    if (lines.empty()) return {};
    if (auto w = write_whole(fd->get(), lines); !w) return w;
    if (sync_after) return sync(fd->get());
    return {};
}

std::string LinesError::message() const {
    if (kind_ == Kind::io) return io_.message();
    return json_.message();
}

IoResult<std::string> read_all_or_empty(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::string();
        return std::unexpected(IoError::from_errno(errno));
    }
    Fd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    auto got = pread_full(fd, out.data(), out.size(), 0);
    if (!got) return std::unexpected(got.error());
    out.resize(*got);
    // A file that grew since the size was taken: read on to its end.
    char buffer[65536];
    while (true) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace zev::fs
