#pragma once

// Verifying minisign signatures (Ed25519, plain or BLAKE2b-prehashed)
// against a minisign public key. Both arrive as base64 text of the files
// minisign writes; the bare second line of either is taken as well.

#include <string_view>

namespace zev::update {

// True only when `signature` is a well-formed minisign signature by `pubkey`
// over `message`, its trusted comment included.
bool minisign_verifies(std::string_view pubkey, std::string_view signature, std::string_view message);

}  // namespace zev::update
