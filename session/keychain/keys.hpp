#pragma once

// The two 32-byte random secrets this machine keeps, each minted the first
// time it is needed and never replaced afterwards:
//   "roster.key"   the roster sealing key, labelled "Zev roster key";
//   "device.seed"  the seed of this machine's signing key, labelled "Zev device key".
// A filed value of the wrong length is answered `WrongSize` every time and
// stays filed: whatever was sealed or signed under it would otherwise become
// unreachable. Nothing holds either key between calls.

#include <future>
#include <string_view>
#include <variant>

#include "core/json/strict.hpp"
#include "core/sealed/envelope.hpp"
#include "session/keychain/items.hpp"

namespace zev::wire {
struct RosterKeyStatus;
}  // namespace zev::wire

namespace zev::keychain {

inline constexpr std::string_view roster_key_item = "roster.key";
inline constexpr std::string_view device_seed_item = "device.seed";
inline constexpr std::size_t secret_key_size = 32;

// The roster key's bytes as filed (minted now or found), on a blocking thread.
std::future<KeychainResult<SecretBytes>> roster_key(Items& items);
// The roster key as a 32-byte sealing key; any other filed length is
// `WrongSize` with `expected` 32. Refusals pass through unchanged.
std::future<KeychainResult<sealed::SealingKey>> sealing_key(Items& items);
// The device seed, minted on first use, with whether it was drawn now.
std::future<KeychainResult<MintedSecret>> mint_device_seed(Items& items);

// The outcome of the roster-key mint a launch runs once on a thread of its
// own, for the diagnostics report. JSON: {"state":"created"},
// {"state":"preexisting"}, {"state":"refused","message":<KeychainRefusal>}.
class RosterKeyStatus {
public:
    struct Created {
        friend bool operator==(const Created&, const Created&) = default;
    };
    struct Preexisting {
        friend bool operator==(const Preexisting&, const Preexisting&) = default;
    };
    struct Refused {
        KeychainRefusal refusal;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    using Arm = std::variant<Created, Preexisting, Refused>;

    RosterKeyStatus(Arm arm) : arm_(std::move(arm)) {}  // NOLINT: each arm is a status
    const Arm& arm() const { return arm_; }
    wire::RosterKeyStatus to_wire() const;
    json::Out to_json() const;
    friend bool operator==(const RosterKeyStatus&, const RosterKeyStatus&) = default;

private:
    Arm arm_;
};

// The launch-time mint, blocking: mints (or finds) the roster key, wipes the
// bytes at once and reports. "created" only when this call filed the key.
// Every other keychain call of the process waits for it (see
// `Items::mint_into`).
RosterKeyStatus mint_roster_key_at_launch(Items& items);

}  // namespace zev::keychain
