#include "desktop/src/ledger/digests.hpp"

#include <botan/hash.h>
#include <botan/hex.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/text/utf8.hpp"
#include "desktop/src/embed/png.hpp"

namespace zev::ledger {

namespace {

constexpr std::size_t sample_window = 65536;

void put_u64_be(std::uint8_t (&out)[8], std::uint64_t n) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(n & 0xFF);
        n >>= 8;
    }
}

fs::IoResult<fs::Fd> open_read(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(fs::IoError::from_errno(errno));
    return fs::Fd(fd);
}

// Reads exactly `out.size()` bytes at `offset`; false when the file ends
// early or a read fails.
bool pread_exact(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string hex_sha256_of(std::span<const Bytes> pieces) {
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    for (Bytes piece : pieces) sha->update(piece.data(), piece.size());
    return Botan::hex_encode(sha->final(), false);
}

std::string hex_sha256_of(std::initializer_list<Bytes> pieces) {
    return hex_sha256_of(std::span<const Bytes>(pieces.begin(), pieces.size()));
}

std::string photo_key(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

std::int64_t mtime_ms_of(const struct timespec& mtime) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t sec = mtime.tv_sec;
    const std::int64_t nsec = mtime.tv_nsec;  // 0 .. 999,999,999
    if (sec >= 0) {
        if (sec > (max - 999) / 1000) return max;
        return sec * 1000 + nsec / 1'000'000;
    }
    // Before the epoch: the distance is -sec seconds less nsec nanoseconds,
    // truncated to whole milliseconds, then negated.
    if (sec < -((max - 999) / 1000)) return -max;
    const std::int64_t distance = -sec * 1000 - (nsec + 999'999) / 1'000'000;
    return -distance;
}

fs::IoResult<Fingerprint> fingerprint(const std::filesystem::path& path, Bytes bytes) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::unexpected(fs::IoError::from_errno(errno));
    return Fingerprint{hex_sha256_of({bytes}), bytes.size(), mtime_ms_of(status.st_mtim)};
}

std::expected<Cut, EmbedRefusal> Cut::of(Bytes bytes) {
    if (bytes.size() >= 8 && png::has_signature(bytes)) {
        auto split = png::split_at_idat(bytes);
        if (!split) return std::unexpected(split.error());
        return Cut{bytes.subspan(0, split->image.start), bytes.subspan(split->image.start, split->image.size()),
                   bytes.subspan(split->image.end), true};
    }
    auto segments = ifd0::header_segments(bytes);
    if (!segments) return std::unexpected(segments.error());
    const std::size_t length = std::min(segments->header_length, bytes.size());
    return Cut{bytes.subspan(0, length), bytes.subspan(length), bytes.subspan(bytes.size()), false};
}

std::vector<std::uint8_t> Cut::backup() const {
    std::vector<std::uint8_t> out;
    if (!png) return std::vector<std::uint8_t>(head.begin(), head.end());
    std::uint8_t length[8];
    put_u64_be(length, head.size());
    out.reserve(8 + head.size() + tail.size());
    out.insert(out.end(), length, length + 8);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Cut::Proof Cut::proof_with(Bytes header) const {
    if (png) return {};
    return Proof{hex_sha256_of({header}), sample_digest(data)};
}

std::string sample_digest(Bytes data) {
    std::uint8_t length[8];
    put_u64_be(length, data.size());
    const std::size_t m = std::min(data.size(), sample_window);
    return hex_sha256_of({Bytes(length, 8), data.first(m), data.last(m)});
}

std::optional<std::string> scan_sample_in(const std::filesystem::path& path, std::uint64_t header_length) {
    auto fd = open_read(path);
    if (!fd) return std::nullopt;
    struct stat status {};
    if (::fstat(fd->get(), &status) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size < header_length) return std::nullopt;
    const std::uint64_t d = size - header_length;
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(d, sample_window));
    std::vector<std::uint8_t> first(m), last(m);
    if (!pread_exact(fd->get(), first, header_length) || !pread_exact(fd->get(), last, size - m)) return std::nullopt;
    std::uint8_t length[8];
    put_u64_be(length, d);
    return hex_sha256_of({Bytes(length, 8), first, last});
}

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
