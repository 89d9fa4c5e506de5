#pragma once

// A photo's bytes cut into the part a code write may change (the metadata
// header) and the part it must never change (the image data), the header
// backup, and every digest the photo write ledger and the scan record. Every
// digest is SHA-256 written as 64 lower-case hexadecimal digits.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/ifd0.hpp"
#include "desktop/src/embed/writer.hpp"

namespace zev::embed {

// A photo's bytes as three consecutive views into them: `head` (the metadata
// header), `data` (the image data), `tail` (what follows the image data;
// empty for a JPEG). Joined in order they are the photo's bytes.
struct Cut {
    zev::Bytes head;
    zev::Bytes data;
    zev::Bytes tail;
    bool png = false;

    // A PNG (by its signature) is cut at its first run of IDAT chunks, else a
    // JPEG at its start-of-scan marker; the walks' refusals pass on.
    static std::expected<Cut, photo::EmbedRefusal> of(zev::Bytes photo);

    // The header backup: a JPEG's head; for a PNG the head's length as 8
    // big-endian bytes, the head, then the tail.
    static PhotoBytes backup(const Cut& cut);

    // The PNG or the JPEG writer (writer.hpp); an empty value clears.
    static std::expected<PhotoBytes, photo::EmbedRefusal> write(bool png, zev::Bytes photo, std::string_view prefix,
                                                                std::string_view value);
    // The same into `out` (a JPEG reuses its room).
    static std::expected<void, photo::EmbedRefusal> write_into(bool png, zev::Bytes photo, std::string_view prefix,
                                                               std::string_view value, PhotoBytes& out);

    // A JPEG's header digest (of `header`, the cut's own head as callers
    // pass it) and the sample digest of its data; nothing for a PNG.
    struct Proof {
        std::optional<std::string> header_sha256;
        std::optional<std::string> sample_sha256;
        friend bool operator==(const Proof&, const Proof&) = default;
    };
    static Proof proof_with(const Cut& cut, zev::Bytes header);
};

// A photo file's content at one moment.
struct Fingerprint {
    std::string sha256;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// One SHA-256 over the pieces joined in order, as digest text.
std::string hex_sha256_of(std::span<const zev::Bytes> pieces);
std::string hex_sha256_of(std::initializer_list<zev::Bytes> pieces);

// The path's bytes as UTF-8, invalid sequences replaced by U+FFFD.
std::string photo_key(const std::filesystem::path& path);

// The digest and count of `bytes` (read from `path`) and the file's
// modification time in milliseconds; the error when its metadata will not read.
std::expected<Fingerprint, std::error_code> fingerprint(const std::filesystem::path& path, zev::Bytes bytes);
// The same for bytes whose digest is already at hand: `sha256` over `size`
// bytes, with the file's modification time.
std::expected<Fingerprint, std::error_code> fingerprint(const std::filesystem::path& path, std::string sha256,
                                                        std::uint64_t size);

// The sample digest of image data: its length as 8 big-endian bytes, its
// first and its last min(length, 65536) bytes.
std::string sample_digest(zev::Bytes data);

// The sample digest of the file at `path` whose header is `header_length`
// bytes, reading only the two windows; none when it cannot be read or is
// shorter than the header.
std::optional<std::string> scan_sample_in(const std::filesystem::path& path, std::uint64_t header_length);

// The digest of the codes the photo carries under `prefix`: empty text when
// it carries none, none when it does not cut or reads unreadable or unclear.
std::optional<std::string> codes_digest(zev::Bytes photo, std::string_view prefix);

// For `Codes`: each code in ascending order as its length (8 big-endian
// bytes) and its bytes, digested; none for any other reading.
std::optional<std::string> carried_digest(const photo::Carried& reading);

}  // namespace zev::embed
