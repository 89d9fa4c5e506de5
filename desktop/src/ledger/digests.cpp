#include "desktop/src/ledger/digests.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>


namespace zev::ledger {

namespace {

fs::IoResult<fs::Fd> open_read(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(fs::IoError::from_errno(errno));
    return fs::Fd(fd);
}

}  // namespace

fs::IoResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    auto fd = open_read(path);
    if (!fd) return std::unexpected(fd.error());
    struct stat status {};
    if (::fstat(fd->get(), &status) != 0) return std::unexpected(fs::IoError::from_errno(errno));
    std::vector<std::uint8_t> bytes;
    bytes.resize(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file may have grown
        const ssize_t n = ::pread(fd->get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(fs::IoError::from_errno(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::expected<void, FrameRefusal> verify_current(const std::filesystem::path& path, std::string_view expected) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(FrameRefusal::io(bytes.error()));
    if (hex_sha256_of({Bytes(*bytes)}) != expected) return std::unexpected(FrameRefusal::of(FrameRefusal::Arm::ChangedSince));
    return {};
}

}  // namespace zev::ledger
