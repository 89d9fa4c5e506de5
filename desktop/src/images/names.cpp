/*
 * Maps each kind of image to its size, suffix and quality, derives the key that names a photo's
 * files, and builds and reads back the addresses that carry it. `address` and `parse_path` are
 * inverses for a key from `thumb_key`, so a change to the suffixes, the key's length or its
 * alphabet must be made on both sides.
 */
#include "desktop/src/images/names.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <system_error>

#include "core/text/sha256.hpp"
#include "core/text/hex.hpp"

namespace zev::images {

namespace {

bool is_hex_key(std::string_view key) {
    return key.size() == 32 &&
           std::ranges::all_of(key, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::int64_t> read_job(std::string_view text) {
    // One optional sign; from_chars takes '-' but not '+'.
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
    // Once a plus is removed no minus is accepted either, so "+-5" is refused here, as is a sign
    // alone.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t job = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), job);
    // A value beyond 64 bits, such as 9223372036854775808, is reported as an error and gives none
    // instead of wrapping.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return job;
}

}  // namespace

// --- Names and addresses ------------------------------------------------------------

std::uint32_t target_of(Kind kind) {
    switch (kind) {
        case Kind::tile:
            return 160;
        case Kind::thumbnail:
            return 512;
        case Kind::large_preview:
            return 2048;
    }
    // Reached only by a value outside the enumeration, which counts as a thumbnail here and in
    // `suffix_of`.
    return 512;
}

std::string_view suffix_of(Kind kind) {
    switch (kind) {
        case Kind::tile:
            return ".tile.jpg";
        case Kind::thumbnail:
            return ".jpg";
        case Kind::large_preview:
            return ".large.jpg";
    }
    return ".jpg";
}

int quality_of(Kind kind) { return kind == Kind::large_preview ? 85 : 80; }

std::string thumb_key(std::string_view identity, std::uint64_t size, std::int64_t mtime_ms,
                      std::optional<std::span<const std::uint8_t>> stamp_bytes) {
    // A sheet works out thousands of keys at a time: each thread keeps one
    // hash, which taking its digest leaves ready for the next key.
    thread_local text::sha256::Hasher sha;
    auto little_endian = [](std::uint64_t v) {
        std::array<std::uint8_t, 8> out{};
        // Shifting fixes the byte order whatever the machine, so keys stay the same: 300 gives 2c
        // 01 and six zero bytes.
        for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
        return out;
    };
    const std::uint8_t zero = 0;
    sha.update(identity).update(zero).update(little_endian(size)).update(zero);
    // A time before 1970 is negative and goes in as its two's complement: -1 is eight ff bytes.
    sha.update(little_endian(static_cast<std::uint64_t>(mtime_ms)));
    if (stamp_bytes) sha.update(*stamp_bytes);
    const auto digest = sha.digest();
    // Sixteen bytes make the 32 digits that `is_hex_key` demands.
    return text::hex::encode(std::span<const std::uint8_t>(digest.data(), 16));
}

std::string address(bool http, JobId job, std::string_view key, Kind kind) {
    // Three for every photo of a sheet: made in one piece.
    const std::string_view origin = http ? "http://zev-thumb.localhost/" : "zev-thumb://localhost/";
    const std::string_view suffix = suffix_of(kind);
    // The longest 64-bit number, -9223372036854775808, takes 20 characters, so it fits.
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), job.value);
    const std::string_view number(digits.data(), ec == std::errc{} ? static_cast<std::size_t>(end - digits.data()) : 0);
    std::string out;
    out.reserve(origin.size() + number.size() + 1 + key.size() + suffix.size());
    out.append(origin).append(number).append(1, '/').append(key).append(suffix);
    return out;
}

std::optional<ParsedPath> parse_path(std::string_view path) {
    // Just one slash is dropped; a second leaves an empty job and is refused.
    if (path.starts_with('/')) path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view job_text = path.substr(0, slash);
    const std::string_view name = path.substr(slash + 1);
    if (name.find('/') != std::string_view::npos) return std::nullopt;
    const auto job = read_job(job_text);
    if (!job) return std::nullopt;

    Kind kind;
    std::string_view key;
    // The longer suffixes come first because they also end in ".jpg": a tile tested as a thumbnail
    // would keep ".tile" in its key and be refused. The lengths cut off, 10, 9 and 4, must match
    // `suffix_of`.
    if (name.size() >= 10 && name.ends_with(".large.jpg")) {
        kind = Kind::large_preview;
        key = name.substr(0, name.size() - 10);
    } else if (name.ends_with(".tile.jpg")) {
        kind = Kind::tile;
        key = name.substr(0, name.size() - 9);
    } else if (name.ends_with(".jpg")) {
        kind = Kind::thumbnail;
        key = name.substr(0, name.size() - 4);
    } else {
        return std::nullopt;
    }
    // Leaves no dot, slash or capital letter in an accepted key.
    if (!is_hex_key(key)) return std::nullopt;
    return ParsedPath{JobId{*job}, std::string(key), kind};
}

}  // namespace zev::images
