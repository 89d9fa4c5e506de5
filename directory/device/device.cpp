/*
 * Manages the device's P-256 key: derives it from a 32-byte seed in the keychain, signs and
 * verifies with it, and writes its public half as "p256." plus the base64url of the compressed
 * point. What persists is the seed; filed_public_key and signing_key rebuild the key from it on
 * each call, the first only reading and the second minting when needed. Both hand the work to
 * keychain::off_the_runtime with items captured by reference, so items must outlive that work.
 * DeviceKeyStatus turns the answer of filed_public_key into its wire form.
 */
#include "directory/device/device.hpp"

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>

#include "core/sealed/base64.hpp"
#include "session/keychain/blocking.hpp"
#include "core/support/try.hpp"
#include "wire/records.hpp"

namespace zev::device {
namespace {

// Built on first use and then shared; the language makes that first construction safe across
// threads.
const Botan::EC_Group& p256() {
    static const Botan::EC_Group group("secp256r1");
    return group;
}

// sign and verifies must agree on this and on the DER signature format, or the device's own
// signatures would not verify.
constexpr std::string_view signature_padding = "EMSA1(SHA-256)";

}  // namespace

// The bytes fb ff encode to "+/8=" in standard base64 and come out as "-_8".
std::string base64url(std::span<const std::uint8_t> bytes) {
    std::string text = sealed::encode_base64(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

// Refusing '+', '/' and '=' keeps to the unpadded URL alphabet. The padding is then worked out
// from the length: "-_8" has three characters and becomes "+/8=".
std::optional<std::vector<std::uint8_t>> from_base64url(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '+' || c == '/' || c == '=') return std::nullopt;
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    auto bytes = sealed::decode_base64(standard);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// A compressed point is a byte of 2 or 3, giving the parity of y, followed by the 32 bytes of x.
// Decoding has to solve for y, and an x with no point on the curve ends in the catch or the check
// below.
std::optional<DevicePublicKey> DevicePublicKey::from_compressed(std::span<const std::uint8_t> point) {
    if (point.size() != 33 || (point[0] != 2 && point[0] != 3)) return std::nullopt;
    try {
        Botan::PointGFp decoded = p256().OS2ECP(point.data(), point.size());
        if (!decoded.on_the_curve() || decoded.is_zero()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 33> bytes;
    std::copy(point.begin(), point.end(), bytes.begin());
    return DevicePublicKey(bytes);
}

std::optional<DevicePublicKey> DevicePublicKey::from_encoded(std::string_view text) {
    if (!text.starts_with("p256.")) return std::nullopt;
    auto point = from_base64url(text.substr(5));
    if (!point) return std::nullopt;
    return from_compressed(*point);
}

std::string DevicePublicKey::encoded() const { return "p256." + base64url(point_); }

// Malformed signature bytes can make Botan throw; that answers false, as a mismatch does.
bool DevicePublicKey::verifies(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const {
    try {
        Botan::ECDSA_PublicKey key(p256(), p256().OS2ECP(point_.data(), point_.size()));
        Botan::PK_Verifier verifier(key, std::string(signature_padding), Botan::DER_SEQUENCE);
        return verifier.verify_message(message.data(), message.size(), signature.data(), signature.size());
    } catch (const std::exception&) {
        return false;
    }
}

// The generator lives beside the key because signing changes its state; reached through a pointer,
// it can be used from the const method sign.
struct DeviceSigningKey::Key {
    Botan::AutoSeeded_RNG rng;
    std::unique_ptr<Botan::ECDSA_PrivateKey> key;
};

DeviceSigningKey::DeviceSigningKey(std::unique_ptr<Key> key, DevicePublicKey public_key)
    : key_(std::move(key)), public_(public_key) {}
// Defaulted here, where Key is complete, since unique_ptr needs the full type to delete it. A
// moved-from key holds no Key and must not be asked to sign.
DeviceSigningKey::DeviceSigningKey(DeviceSigningKey&&) noexcept = default;
DeviceSigningKey& DeviceSigningKey::operator=(DeviceSigningKey&&) noexcept = default;
DeviceSigningKey::~DeviceSigningKey() = default;

KeychainResult<DeviceSigningKey> DeviceSigningKey::from_seed(std::span<const std::uint8_t> seed) {
    if (seed.size() != 32) return std::unexpected(KeychainRefusal::wrong_size(seed.size(), 32));
    // BigInt keeps its words in a wiping buffer.
    Botan::BigInt scalar(seed.data(), seed.size());
    // A private scalar must lie between 1 and the group order minus 1. The order is just under
    // 2^256, so a few 32-byte seeds are too large; they are refused, not reduced, and a given seed
    // always means the same key.
    if (scalar.is_zero() || scalar >= p256().get_order()) return std::unexpected(KeychainRefusal::not_a_key());
    auto key = std::make_unique<Key>();
    key->key = std::make_unique<Botan::ECDSA_PrivateKey>(key->rng, p256(), scalar);
    const auto point = key->key->public_point().encode(Botan::PointGFp::COMPRESSED);
    auto public_key = DevicePublicKey::from_compressed(point);
    if (!public_key) return std::unexpected(KeychainRefusal::not_a_key());
    return DeviceSigningKey(std::move(key), *public_key);
}

// DER signatures vary in length, so callers must not count on a fixed size.
std::vector<std::uint8_t> DeviceSigningKey::sign(std::span<const std::uint8_t> message) const {
    Botan::PK_Signer signer(*key_->key, key_->rng, std::string(signature_padding), Botan::DER_SEQUENCE);
    return signer.sign_message(message.data(), message.size(), key_->rng);
}

std::future<KeychainResult<std::optional<DevicePublicKey>>> filed_public_key(keychain::Items& items) {
    using Answer = KeychainResult<std::optional<DevicePublicKey>>;
    return keychain::off_the_runtime(
        [&items]() -> Answer {
            auto seed = ZEV_TRY(items.read_now(device_seed_item));
            // No seed is a successful answer with an empty optional, which DeviceKeyStatus::of
            // tells apart from a refusal.
            if (!seed) return std::optional<DevicePublicKey>{};
            auto key = ZEV_TRY(DeviceSigningKey::from_seed(*seed));
            return std::optional<DevicePublicKey>(key.public_key());
        },
        []() -> Answer { return std::unexpected(KeychainRefusal::did_not_finish()); });
}

std::future<KeychainResult<DeviceSigningKey>> signing_key(keychain::Items& items) {
    using Answer = KeychainResult<DeviceSigningKey>;
    return keychain::off_the_runtime(
        [&items]() -> Answer {
            // Creates the seed if none is filed, so only callers that need to sign should come
            // here.
            auto seed = ZEV_TRY(items.mint_into(device_seed_item, 32));
            return DeviceSigningKey::from_seed(seed.bytes);
        },
        []() -> Answer { return std::unexpected(KeychainRefusal::did_not_finish()); });
}

DeviceKeyStatus DeviceKeyStatus::of(const KeychainResult<std::optional<DevicePublicKey>>& filed) {
    if (!filed) return DeviceKeyStatus(Refused{filed.error()});
    if (!*filed) return DeviceKeyStatus(NotYet{});
    return DeviceKeyStatus(Filed{**filed});
}

wire::DeviceKeyStatus DeviceKeyStatus::to_wire() const {
    if (const auto* filed = std::get_if<Filed>(&arm_))
        return wire::DeviceKeyStatus::filed({.message = filed->key.encoded()});
    if (std::holds_alternative<NotYet>(arm_)) return wire::DeviceKeyStatus::not_yet();
    // With the other two arms ruled out, Refused is the one left, so std::get cannot throw for a
    // wrong arm.
    return wire::DeviceKeyStatus::refused({.message = std::get<Refused>(arm_).refusal.to_wire()});
}

json::Out DeviceKeyStatus::to_json() const { return wire::to_json(to_wire()); }

}  // namespace zev::device
