/*
 * Reads a photo whole into a buffer the caller supplies, usually the thread's own. The length is
 * taken once from the open file, and the loop fills exactly that much, so bytes appended later are
 * not read.
 */
#include "desktop/src/images/photo_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "store/fs/files.hpp"

namespace zev::images {

namespace {

ThumbError read_error(int error) { return ThumbError::io(std::system_category().message(error)); }

}  // namespace

PhotoBuffer& worker_buffer() {
    thread_local PhotoBuffer buffer;
    return buffer;
}

Result<std::span<const std::uint8_t>> read_photo(const std::filesystem::path& path, PhotoBuffer& into) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(read_error(errno));
    // Owns the descriptor from here on, so each return below closes it.
    const fs::Fd owned(fd);
    struct stat status{};
    if (::fstat(fd, &status) != 0) return std::unexpected(read_error(errno));
    // A negative size counts as zero, and a length of zero skips the loop and succeeds with no
    // bytes.
    const auto length = static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0);
    std::uint8_t* out = into.make_room(length);
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::pread(fd, out + filled, length - filled, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(read_error(errno));
        }
        if (got == 0) return std::unexpected(ThumbError::io("failed to fill whole buffer"));
        // `pread` may return less than asked, so the next call continues from here.
        filled += static_cast<std::size_t>(got);
    }
    return into.bytes();
}

}  // namespace zev::images
