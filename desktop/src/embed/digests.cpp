/*
 * Splits a photo into views over its metadata and image bytes and turns those pieces, the carried
 * codes and the file's time into comparable digests. Cut::of comes first: codes_digest uses it to
 * choose the PNG or the JPEG reader, and backup and proof_with work on the cut it returns. Sample
 * digests of bytes in memory and of a file on disk meet in one helper, so both hash the same
 * layout. Nothing is shared between calls, and failures come back as errors or empty optionals.
 */
#include "desktop/src/embed/digests.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/text/sha256.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "desktop/src/photo/png.hpp"
#include "core/support/try.hpp"

namespace zev::embed {

namespace {

using zev::Bytes;

constexpr std::size_t sample_window = 65536;

// Most significant byte first whatever the machine's byte order, so digests and backups match
// across machines: 300 gives six zero bytes, then 01 2C.
std::array<std::uint8_t, 8> be64(std::uint64_t v) {
    std::array<std::uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    return out;
}

// The length is hashed ahead of the windows because bytes between them count only through it.
std::string sample_of(std::uint64_t length, Bytes first, Bytes last) {
    const auto size = be64(length);
    return hex_sha256_of({Bytes(size), first, last});
}

// Milliseconds from the epoch to a modification time, truncated toward the
// epoch and saturating at the ends of the signed 64-bit range.
std::int64_t milliseconds(const struct timespec& at) {
    const bool before = at.tv_sec < 0;
    std::uint64_t seconds;
    std::uint64_t nanos;
    if (!before) {
        seconds = static_cast<std::uint64_t>(at.tv_sec);
        nanos = static_cast<std::uint64_t>(at.tv_nsec);
    } else if (at.tv_nsec == 0) {
        // Adding 1 before negating keeps the smallest tv_sec from overflowing.
        seconds = static_cast<std::uint64_t>(-(at.tv_sec + 1)) + 1;
        nanos = 0;
    } else {
        // tv_nsec counts forward even before the epoch, so the distance back is one second less
        // plus the remaining nanoseconds: -2 s with 500,000,000 ns is -1.5 s, giving seconds 1,
        // nanos 500,000,000 and a result of -1500.
        seconds = static_cast<std::uint64_t>(-(at.tv_sec + 1));
        nanos = 1'000'000'000u - static_cast<std::uint64_t>(at.tv_nsec);
    }
    constexpr std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t ms = most;
    // The bound leaves room for up to 999 ms on top, so the product and sum cannot pass the limit;
    // larger values keep `most`.
    if (seconds <= (most - 999) / 1000) ms = std::min(most, seconds * 1000 + nanos / 1'000'000u);
    return before ? -static_cast<std::int64_t>(ms) : static_cast<std::int64_t>(ms);
}

// Loops because pread may return fewer bytes than asked. End of file before `count` bytes is a
// failure, while a zero count succeeds without reading, as happens for empty image data.
bool read_exact(int fd, std::uint8_t* into, std::size_t count, std::uint64_t at) {
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        count -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

// The views borrow from `photo`, which must outlive the cut. A JPEG's tail is an empty view at the
// end of the photo, so the three pieces stay consecutive.
std::expected<Cut, photo::EmbedRefusal> Cut::of(Bytes photo) {
    if (photo::png::has_signature(photo)) {
        auto split = ZEV_TRY(photo::png::split_at_idat(photo));
        auto piece = [&](const photo::ifd0::Range& r) { return photo.subspan(r.start, r.size()); };
        return Cut{piece(split.header), piece(split.image), piece(split.tail), true};
    }
    auto walked = ZEV_TRY(photo::ifd0::header_segments(photo));
    const std::size_t length = walked.header_length;
    return Cut{photo.first(length), photo.subspan(length), photo.subspan(photo.size()), false};
}

PhotoBytes Cut::backup(const Cut& cut) {
    PhotoBytes out;
    if (!cut.png) {
        out.assign(cut.head.begin(), cut.head.end());
        return out;
    }
    // The stored length marks where head ends and tail begins: a 100-byte head and a 20-byte tail
    // make 128 bytes.
    const auto length = be64(cut.head.size());
    out.resize(8 + cut.head.size() + cut.tail.size());
    auto at = std::copy(length.begin(), length.end(), out.begin());
    at = std::copy(cut.head.begin(), cut.head.end(), at);
    std::copy(cut.tail.begin(), cut.tail.end(), at);
    return out;
}

std::expected<PhotoBytes, photo::EmbedRefusal> Cut::write(bool png, Bytes photo, std::string_view prefix,
                                                          std::string_view value) {
    return png ? png::write_codes(photo, prefix, value) : cut::write_codes(photo, prefix, value);
}

std::expected<void, photo::EmbedRefusal> Cut::write_into(bool png, Bytes photo, std::string_view prefix,
                                                         std::string_view value, PhotoBytes& out) {
    if (!png) return cut::write_codes_into(photo, prefix, value, out);
    // The PNG result is built apart and moved in only on success, so a refusal leaves `out` as it
    // was.
    auto written = ZEV_TRY(png::write_codes(photo, prefix, value));
    out = std::move(written);
    return {};
}

Cut::Proof Cut::proof_with(const Cut& cut, Bytes header) {
    if (cut.png) return {};
    return {hex_sha256_of({header}), sample_digest(cut.data)};
}

std::string hex_sha256_of(std::span<const Bytes> pieces) {
    text::sha256::Hasher sha;
    for (Bytes piece : pieces) sha.update(piece);
    return sha.hex();
}

std::string hex_sha256_of(std::initializer_list<Bytes> pieces) {
    return hex_sha256_of(std::span<const Bytes>(pieces.begin(), pieces.size()));
}

std::string photo_key(const std::filesystem::path& path) { return text::utf8::lossy(std::string_view(path.native())); }

// The size is that of `bytes`, not the one stat reports; only the time comes from the file.
std::expected<Fingerprint, std::error_code> fingerprint(const std::filesystem::path& path, Bytes bytes) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return Fingerprint{hex_sha256_of({bytes}), bytes.size(), milliseconds(st.st_mtim)};
}

std::expected<Fingerprint, std::error_code> fingerprint(const std::filesystem::path& path, std::string sha256,
                                                        std::uint64_t size) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return Fingerprint{std::move(sha256), size, milliseconds(st.st_mtim)};
}

std::string sample_digest(Bytes data) {
    // Under 131,072 bytes the windows overlap: for 100,000 the last one starts at 34,464, and the
    // shared bytes are hashed twice.
    const std::size_t m = std::min(data.size(), sample_window);
    return sample_of(data.size(), data.first(m), data.last(m));
}

// Takes everything after the header as image data, so it equals sample_digest of a cut's data only
// when the tail is empty, as for a JPEG.
std::optional<std::string> scan_sample_in(const std::filesystem::path& path, std::uint64_t header_length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Checked before the subtraction, which would wrap around in unsigned arithmetic.
    if (size < header_length) return std::nullopt;
    const std::uint64_t length = size - header_length;
    const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(length, sample_window));
    std::vector<std::uint8_t> first(m);
    std::vector<std::uint8_t> last(m);
    // Since m is at most `length`, size - m never reaches back into the header.
    if (!read_exact(fd, first.data(), m, header_length) || !read_exact(fd, last.data(), m, size - m))
        return std::nullopt;
    return sample_of(length, first, last);
}

std::optional<std::string> codes_digest(Bytes photo, std::string_view prefix) {
    auto cut = Cut::of(photo);
    if (!cut) return std::nullopt;
    const photo::Carried reading =
        cut->png ? photo::carried::in_png(photo, prefix) : photo::carried::in_jpeg_header(cut->head, prefix);
    // Settled here because carried_digest gives none for this kind too, which would make a photo
    // without codes look like an unclear one.
    if (reading.kind == photo::Carried::Kind::Nothing) return std::string();
    return carried_digest(reading);
}

std::optional<std::string> carried_digest(const photo::Carried& reading) {
    if (reading.kind != photo::Carried::Kind::Codes) return std::nullopt;
    text::sha256::Hasher sha;
    // The length before each code keeps the boundaries: "ab","c" and "a","bc" would otherwise hash
    // alike.
    for (const std::string& code : reading.codes) sha.update(be64(code.size())).update(code);
    return sha.hex();
}

}  // namespace zev::embed
