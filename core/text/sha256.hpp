#pragma once

// SHA-256 as every store and reader here takes it: the 32-byte digest, or
// the digest as 64 lower-case hexadecimal digits.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Botan {
class HashFunction;
}

namespace zev::text::sha256 {

using Digest = std::array<std::uint8_t, 32>;

// A running hash over pieces fed in order; taking the digest starts it over.
class Hasher {
public:
    Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    ~Hasher();
    Hasher& update(std::span<const std::uint8_t> bytes);
    Hasher& update(std::string_view text);
    Hasher& update(std::uint8_t byte);
    Digest digest();
    // The digest's lower-case hex.
    std::string hex();

private:
    std::unique_ptr<Botan::HashFunction> hash_;
};

Digest of(std::span<const std::uint8_t> bytes);
Digest of(std::string_view text);
// The lower-case hex of the digest of the bytes.
std::string hex_of(std::span<const std::uint8_t> bytes);
std::string hex_of(std::string_view text);
// The digest whose lower-case hex this is; none for any other text.
std::optional<Digest> from_hex(std::string_view hex);

}  // namespace zev::text::sha256
