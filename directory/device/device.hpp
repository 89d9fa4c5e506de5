#pragma once

// This machine's device identity: a P-256 signing key made from the 32-byte
// keychain seed "device.seed" (label "Zev device key"), read as a big-endian
// scalar. The public key's text form, "p256." and the unpadded URL-safe
// base64 of the 33-byte compressed point (49 characters), is this machine's
// device id on the Zev service and the name of its journal root.

#include <array>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"
#include "session/keychain/items.hpp"

namespace zev::wire {
struct DeviceKeyStatus;
}  // namespace zev::wire

namespace zev::device {

using keychain::KeychainRefusal;
using keychain::KeychainResult;

// Unpadded base64 with the URL-safe alphabet ("-" and "_").
std::string base64url(std::span<const std::uint8_t> bytes);
// Only canonical unpadded URL-safe text decodes.
std::optional<std::vector<std::uint8_t>> from_base64url(std::string_view text);

class DevicePublicKey {
public:
    // A key from its 33-byte SEC1 compressed point; nullopt for bytes that are
    // no point on P-256.
    static std::optional<DevicePublicKey> from_compressed(std::span<const std::uint8_t> point);
    // A key from its text form; nullopt for any other text.
    static std::optional<DevicePublicKey> from_encoded(std::string_view text);

    std::span<const std::uint8_t, 33> compressed() const { return point_; }
    // "p256." + unpadded base64url of the compressed point.
    std::string encoded() const;
    // Whether `signature` (DER) is this key's ECDSA P-256 / SHA-256 signature
    // of `message`.
    bool verifies(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const;

    friend bool operator==(const DevicePublicKey&, const DevicePublicKey&) = default;

private:
    explicit DevicePublicKey(std::array<std::uint8_t, 33> point) : point_(point) {}
    std::array<std::uint8_t, 33> point_;
};

class DeviceSigningKey {
public:
    // The key of a seed: not 32 bytes is `WrongSize` (expected 32); a scalar
    // of 0 or at least the group order is `NotAKey`.
    static KeychainResult<DeviceSigningKey> from_seed(std::span<const std::uint8_t> seed);

    DeviceSigningKey(DeviceSigningKey&&) noexcept;
    DeviceSigningKey& operator=(DeviceSigningKey&&) noexcept;
    ~DeviceSigningKey();

    const DevicePublicKey& public_key() const { return public_; }
    // ECDSA over P-256 with SHA-256 and RFC 6979 nonces, DER-encoded.
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const;

private:
    struct Key;
    DeviceSigningKey(std::unique_ptr<Key> key, DevicePublicKey public_key);
    std::unique_ptr<Key> key_;
    DevicePublicKey public_;
};

inline constexpr std::string_view device_seed_item = "device.seed";

// The public key of the filed seed, never minting one: nullopt while no seed
// is filed; a keychain refusal, `WrongSize` or `NotAKey` otherwise.
std::future<KeychainResult<std::optional<DevicePublicKey>>> filed_public_key(keychain::Items& items);
// The signing key, minting the seed first when none is filed.
std::future<KeychainResult<DeviceSigningKey>> signing_key(keychain::Items& items);

// The device key as the page receives it: {"state":"filed","message":<key
// text>}, {"state":"not-yet"} or {"state":"refused","message":<refusal>}.
class DeviceKeyStatus {
public:
    struct Filed {
        DevicePublicKey key;
        friend bool operator==(const Filed&, const Filed&) = default;
    };
    struct NotYet {
        friend bool operator==(const NotYet&, const NotYet&) = default;
    };
    struct Refused {
        KeychainRefusal refusal;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    using Arm = std::variant<Filed, NotYet, Refused>;
    DeviceKeyStatus(Arm arm) : arm_(std::move(arm)) {}  // NOLINT: each arm is a status
    // From what `filed_public_key` answered.
    static DeviceKeyStatus of(const KeychainResult<std::optional<DevicePublicKey>>& filed);
    const Arm& arm() const { return arm_; }
    wire::DeviceKeyStatus to_wire() const;
    json::Out to_json() const;
    friend bool operator==(const DeviceKeyStatus&, const DeviceKeyStatus&) = default;

private:
    Arm arm_;
};

}  // namespace zev::device
