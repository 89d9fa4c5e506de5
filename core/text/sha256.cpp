#include "core/text/sha256.hpp"

#include <botan/hash.h>

#include "core/text/hex.hpp"

namespace zev::sha256 {

Hasher::Hasher() : hash_(Botan::HashFunction::create_or_throw("SHA-256")) {}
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

}  // namespace zev::sha256
