#pragma once

// The colleague directory: which people belong to which studios of which
// platform, with display names, as the Zev service vouches for this device.
// It is fetched with a signed request (see directory/README.md), checked
// against the service's Ed25519 key and this device's id, and kept whole in
// the keychain item "directory"; every reading checks it again.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "directory/service/service.hpp"
#include "session/keychain/items.hpp"

namespace zev::wire {
struct DirectoryReading;
}  // namespace zev::wire

namespace zev::directory {

inline constexpr std::string_view directory_item = "directory";
inline constexpr std::size_t service_key_size = 32;
using ServiceKey = std::span<const std::uint8_t, service_key_size>;

struct Member {
    PersonId person;
    std::string display_name;
    // When the membership ended; none while it stands.
    std::optional<std::int64_t> removed_at_ms;
    friend bool operator==(const Member&, const Member&) = default;
};

struct DirectoryStudio {
    StudioId studio;
    std::vector<Member> members;
    friend bool operator==(const DirectoryStudio&, const DirectoryStudio&) = default;
};

struct DirectoryProvider {
    std::string provider;  // "gotphoto" for the photo platform
    std::vector<DirectoryStudio> studios;
    friend bool operator==(const DirectoryProvider&, const DirectoryProvider&) = default;
};

// The person this device acts for.
struct OwnEntry {
    PersonId person;
    std::string display_name;
    friend bool operator==(const OwnEntry&, const OwnEntry&) = default;
};

// A verified directory.
struct DirectoryClaims {
    DeviceId device;
    std::optional<OwnEntry> own;
    std::int64_t issued_at_ms = 0;
    std::int64_t expires_at_ms = 0;
    std::vector<DirectoryProvider> providers;

    // Walks the providers of that name, their studios of that id and their
    // members of that person: the first without a removal instant, else the
    // first with one, else none.
    const Member* member(std::string_view provider, StudioId studio, const PersonId& person) const;

    struct Counts {
        std::uint32_t people = 0;  // distinct people named, whether or not their membership stands
        std::uint32_t former = 0;  // of those, the ones with no standing membership left
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    Counts counts() const;

    // Past half its life, or expired.
    bool due(std::int64_t now_ms) const;

    friend bool operator==(const DirectoryClaims&, const DirectoryClaims&) = default;
};

// The held directory as the page receives it:
// {"people":u32,"former":u32,"issuedAtMs":i64,"expiresAtMs":i64}.
struct DirectoryReading {
    std::uint32_t people = 0;
    std::uint32_t former = 0;
    std::int64_t issued_at_ms = 0;
    std::int64_t expires_at_ms = 0;
    static DirectoryReading of(const DirectoryClaims& claims);
    wire::DirectoryReading to_wire() const;
    json::Out to_json() const;
    friend bool operator==(const DirectoryReading&, const DirectoryReading&) = default;
};

// What this machine holds: its own entry and the directory, each absent
// where it cannot be established.
struct Colleagues {
    std::optional<OwnEntry> own;
    std::optional<DirectoryClaims> claims;
};

enum class DirectoryFault : std::uint8_t {
    unreadable,     // not the signed reply, or a document that does not read
    bad_signature,  // not signed by the service's key
    other_device,   // vouched for another device
};

// Checks a directory reply (as received or as kept): the service's signature
// over the document, then that it names this device. Expiry is not checked:
// an expired directory is still the one held, and due for a refresh.
std::expected<DirectoryClaims, DirectoryFault> verify_directory(std::string_view reply, ServiceKey service_key,
                                                                const DeviceId& device);

// "zev-directory.v1|<challenge>|<device id>": what the device signs.
std::string directory_proof_message(std::string_view challenge, std::string_view device_id);

// The held directory, checked for this device (whose key is never minted
// here). Never fails: what cannot be established is absent.
Colleagues held_directory(keychain::Items& items, ServiceKey service_key);

struct ServiceConfig {
    std::string base;
    std::span<const std::uint8_t, service_key_size> directory_key;
};

// When no directory is held, or the held one is due: a challenge, then the
// directory request signed by the device key (minted when none is filed),
// the reply verified and kept in the keychain. Answers the reading of what
// is held afterwards: the new directory, or the old one when anything
// failed; none when nothing is held.
std::optional<DirectoryReading> refresh_directory(keychain::Items& items, service::Sender& sender,
                                                  const ServiceConfig& config, std::int64_t now_ms);

}  // namespace zev::directory
