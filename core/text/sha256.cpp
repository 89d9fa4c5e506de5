/*
 * Wraps Botan's incremental SHA-256. Updates chain and add to one running message until digest
 * ends it, and the free functions do the same with a temporary Hasher for a single input. Hex
 * output goes through hex::encode, and from_hex is its strict inverse.
 */
#include "core/text/sha256.hpp"

#include <botan/hash.h>

#include "core/text/hex.hpp"

namespace zev::text::sha256 {

Hasher::Hasher() : hash_(Botan::HashFunction::create_or_throw("SHA-256")) {}
// Defaulted here because unique_ptr needs the complete Botan::HashFunction, which the header only
// declares. A moved-from Hasher holds null and must be assigned to before further use.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;
Hasher::~Hasher() = default;

Hasher& Hasher::update(std::span<const std::uint8_t> bytes) {
    hash_->update(bytes.data(), bytes.size());
    return *this;
}

Hasher& Hasher::update(std::string_view text) {
    hash_->update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return *this;
}

Hasher& Hasher::update(std::uint8_t byte) {
    hash_->update(byte);
    return *this;
}

Digest Hasher::digest() {
    Digest out{};
    hash_->final(out.data());
    return out;
}

std::string Hasher::hex() { return hex::encode(digest()); }

Digest of(std::span<const std::uint8_t> bytes) { return Hasher().update(bytes).digest(); }
Digest of(std::string_view text) { return Hasher().update(text).digest(); }
std::string hex_of(std::span<const std::uint8_t> bytes) { return hex::encode(of(bytes)); }
std::string hex_of(std::string_view text) { return hex::encode(of(text)); }

std::optional<Digest> from_hex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        // Upper case is refused, so each digest has exactly one accepted text.
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Digest out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "ba" gives 11 << 4 | 10, which is 0xba.
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

}  // namespace zev::text::sha256
