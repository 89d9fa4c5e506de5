#pragma once

// The names of a photo's images and the addresses the web view loads them
// from: the kinds and their sizes, the thumbnail key, and reading an
// address's path back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/domain/ids.hpp"

namespace zev::images {

enum class Kind : std::uint8_t { tile = 0, thumbnail = 1, large_preview = 2 };

// 160, 512 or 2048: the longer side a kind is made at.
std::uint32_t target_of(Kind kind);
// ".tile.jpg", ".jpg" or ".large.jpg". A translucent PNG photo's images are
// PNG bytes under these same names.
std::string_view suffix_of(Kind kind);
// JPEG quality: 85 for the large preview, 80 otherwise.
int quality_of(Kind kind);

// The 32 lower-case hex digits naming a photo's images: the first 16 bytes of
// SHA-256 over the identity text (the row's physical id where it has one,
// else its id), 0x00, the size (u64 LE), 0x00, the modification time in ms
// (i64 LE), then, only where the row has a file stamp, the bytes the stamp's
// `hash_into` feeds. Any change to those changes the key.
std::string thumb_key(std::string_view identity, std::uint64_t size, std::int64_t mtime_ms,
                      std::optional<std::span<const std::uint8_t>> stamp_bytes);

// The address the web view loads an image from:
// "zev-thumb://localhost/<job>/<key><suffix>", or with `http` the shell's
// plain-http form "http://zev-thumb.localhost/<job>/<key><suffix>". Both carry
// the same path.
std::string address(bool http, JobId job, std::string_view key, Kind kind);

struct ParsedPath {
    JobId job;
    std::string key;
    Kind kind;
    friend bool operator==(const ParsedPath&, const ParsedPath&) = default;
};

// Reads an address's path back: one optional leading "/", then exactly
// "<job>/<key><suffix>"; the job an optionally signed 64-bit decimal, the key
// exactly 32 characters of 0-9a-f. Anything else is none.
std::optional<ParsedPath> parse_path(std::string_view path);

}  // namespace zev::images
