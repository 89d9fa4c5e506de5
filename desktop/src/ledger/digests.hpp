#pragma once

// The digests the write ledger proves its statements with, and the cut of a
// photo into the part a code write may change (the header) and the part it
// must never change (the image data). Every digest is SHA-256 written as 64
// lower-case hex digits. Also `CodeWriter`, the narrow door to the code
// writers: the ledger only asks it for new bytes and for the digest of the
// codes some bytes carry.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/embed/ifd0.hpp"
#include "desktop/src/ledger/rows.hpp"
#include "store/fs/files.hpp"

namespace zev::ledger {

using Bytes = std::span<const std::uint8_t>;

// One SHA-256 over the pieces joined in order.
std::string hex_sha256_of(std::initializer_list<Bytes> pieces);
std::string hex_sha256_of(std::span<const Bytes> pieces);

// The path's bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string photo_key(const std::filesystem::path& path);

// The modification time in milliseconds: the distance from the epoch
// truncated to whole milliseconds, negative before the epoch, saturating.
std::int64_t mtime_ms_of(const struct timespec& mtime);

// The path's fingerprint for the bytes read from it: their digest and count,
// the file's modification time; only the metadata read can fail.
fs::IoResult<Fingerprint> fingerprint(const std::filesystem::path& path, Bytes bytes);

// A photo's bytes as header, image data and tail (a JPEG's tail is empty).
// Views into the caller's bytes.
struct Cut {
    Bytes head;
    Bytes data;
    Bytes tail;
    bool png = false;

    // A PNG splits at its first run of IDAT chunks; anything else is read as
    // a JPEG up to its start-of-scan.
    static std::expected<Cut, EmbedRefusal> of(Bytes bytes);
    // JPEG: the head. PNG: the head's length (8 bytes, big-endian), the head,
    // the tail.
    std::vector<std::uint8_t> backup() const;

    struct Proof {
        std::optional<std::string> header_sha256;
        std::optional<std::string> scan_sample_sha256;
    };
    // JPEG: the header's digest and the sample digest of the data; PNG: none.
    Proof proof_with(Bytes header) const;
};

// The image-data sample digest: the length (8 bytes, big-endian), the first
// and the last min(length, 65536) bytes.
std::string sample_digest(Bytes data);
// The same for the file at `path` whose header is `header_length` bytes,
// reading only the two windows; none when it cannot.
std::optional<std::string> scan_sample_in(const std::filesystem::path& path, std::uint64_t header_length);

// Reads the whole file (pread, never mapped); `not_found()` tells a missing
// file.
fs::IoResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Nothing when the file's whole digest is `expected`; ChangedSince when it
// differs, Io when it cannot be read.
std::expected<void, FrameRefusal> verify_current(const std::filesystem::path& path, std::string_view expected);

// The code writers as the ledger sees them: pure functions over bytes.
class CodeWriter {
public:
    virtual ~CodeWriter() = default;
    // The photo with `value` written (the empty value clears its codes).
    virtual std::expected<std::vector<std::uint8_t>, EmbedRefusal> write(bool png, Bytes photo,
                                                                         std::string_view prefix,
                                                                         std::string_view value) const = 0;
    // The digest of the codes the bytes carry: empty text for none, none when
    // they cannot be read as one clean set.
    virtual std::optional<std::string> codes_digest(Bytes photo, std::string_view prefix) const = 0;
};

}  // namespace zev::ledger
