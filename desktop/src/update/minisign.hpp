#pragma once

// Verifying minisign signatures (Ed25519, plain or BLAKE2b-prehashed)
// against a minisign public key. Both arrive as base64 text of the files
// minisign writes; the bare second line of either is taken as well.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zev::update {

// A minisign public key: its 8-byte key id and its 32-byte Ed25519 key.
struct MinisignKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// The key `pubkey` names: the first line of its file that is neither empty
// nor the untrusted comment, the base64 of "Ed", the key id and the key.
std::optional<MinisignKey> minisign_public_key(std::string_view pubkey);

// Gives the next bytes of a signed message: how many (0 at its end), or
// nothing when reading failed.
using MessageReader = std::function<std::optional<std::size_t>(std::span<std::uint8_t> into)>;

// The trusted comment of `signature` (the text after "trusted comment: ")
// when it is a well-formed minisign signature by `pubkey` over the message
// `read` gives, its trusted comment included; nothing otherwise. A
// prehashed signature streams the message; a plain one needs it whole.
std::optional<std::string> minisign_signed_comment(std::string_view pubkey, std::string_view signature,
                                                   const MessageReader& read);

// The trusted comment of `signature` when it is well-formed, by `pubkey`'s
// key id, and the comment's own signature verifies; the message is not
// looked at, so this says nothing of it.
std::optional<std::string> minisign_trusted_comment(std::string_view pubkey, std::string_view signature);

// True only when `signature` is a well-formed minisign signature by `pubkey`
// over `message`, its trusted comment included.
bool minisign_verifies(std::string_view pubkey, std::string_view signature, std::string_view message);

}  // namespace zev::update
