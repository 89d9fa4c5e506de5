#pragma once

// A test-only sealer: seals any preamble line and any body text byte for
// byte, as another writer (the handset edition's annex writer, an older or
// faulty build) might, so readers can be tested on files this application
// never writes.

#include <botan/aead.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/sealed/base64.hpp"
#include "core/sealed/envelope.hpp"

namespace zev::sealed::testing {

// `preamble_line` + LF + base64(XChaCha20-Poly1305(body, aad = preamble_line + LF)) + LF.
inline std::string seal_text(const SealingKey& key, const Nonce& nonce, std::string_view preamble_line,
                             std::string_view body) {
    std::string line = std::string(preamble_line) + "\n";
    auto cipher = Botan::AEAD_Mode::create_or_throw("ChaCha20Poly1305", Botan::ENCRYPTION);
    cipher->set_key(key.bytes().data(), key.bytes().size());
    cipher->set_associated_data(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    cipher->start(nonce.data(), nonce.size());
    Botan::secure_vector<std::uint8_t> buffer(body.begin(), body.end());
    cipher->finish(buffer);
    return line + encode_base64(buffer) + "\n";
}

inline SealingKey key_filled(std::uint8_t fill) {
    std::array<std::uint8_t, key_size> bytes{};
    bytes.fill(fill);
    return SealingKey(bytes);
}

inline Nonce nonce_filled(std::uint8_t fill) {
    Nonce nonce{};
    nonce.fill(fill);
    return nonce;
}

}  // namespace zev::sealed::testing
