/*
 * Supplies the roster key and the device seed by minting them through Items, and reports how the
 * launch-time mint went. The three future-returning calls run on a thread of their own, while the
 * launch mint blocks its caller. Both roster calls and the launch mint use the same item, so
 * whichever runs first draws the key and the others get those bytes back.
 */
#include "session/keychain/keys.hpp"
#include "core/support/try.hpp"
#include "wire/records.hpp"

namespace zev::keychain {
namespace {

template <class T>
KeychainResult<T> unfinished() {
    return std::unexpected(KeychainRefusal::did_not_finish());
}

}  // namespace

std::future<KeychainResult<SecretBytes>> roster_key(Items& items) {
    return off_the_runtime(
        [&items]() -> KeychainResult<SecretBytes> {
            // A refusal leaves the lambda here as its answer. The Items is captured by reference
            // and must outlive the task.
            auto minted = ZEV_TRY(items.mint_into(roster_key_item, secret_key_size));
            return std::move(minted.bytes);
        },
        unfinished<SecretBytes>);
}

std::future<KeychainResult<sealed::SealingKey>> sealing_key(Items& items) {
    return off_the_runtime(
        [&items]() -> KeychainResult<sealed::SealingKey> {
            auto minted = ZEV_TRY(items.mint_into(roster_key_item, secret_key_size));
            // The key users check the length again: only 32 bytes make a key.
            auto key = sealed::SealingKey::from(minted.bytes);
            if (!key) return std::unexpected(KeychainRefusal::wrong_size(minted.bytes.size(), secret_key_size));
            return std::move(*key);
        },
        unfinished<sealed::SealingKey>);
}

std::future<KeychainResult<MintedSecret>> mint_device_seed(Items& items) {
    return off_the_runtime([&items] { return items.mint_into(device_seed_item, secret_key_size); },
                           unfinished<MintedSecret>);
}

RosterKeyStatus mint_roster_key_at_launch(Items& items) {
    auto minted = items.mint_into(roster_key_item, secret_key_size);
    if (!minted) return RosterKeyStatus(RosterKeyStatus::Refused{minted.error()});
    const Minted how = minted->minted;
    // Clearing only sets the length to zero; giving up the capacity is what frees the buffer, and
    // freeing is when SecretBytes overwrites it.
    minted->bytes.clear();
    minted->bytes.shrink_to_fit();
    // Created this launch also when another of its callers (the retention
    // pass, a roster read) came to the keychain first and drew it.
    if (how == Minted::drawn_now || items.drew(roster_key_item)) return RosterKeyStatus(RosterKeyStatus::Created{});
    // Reached only when the key was already filed and no mint through this Items drew it.
    return RosterKeyStatus(RosterKeyStatus::Preexisting{});
}

wire::RosterKeyStatus RosterKeyStatus::to_wire() const {
    if (std::holds_alternative<Created>(arm_)) return wire::RosterKeyStatus::created();
    if (std::holds_alternative<Preexisting>(arm_)) return wire::RosterKeyStatus::preexisting();
    // Refused is what remains after the two tests above; a fourth arm would make std::get throw
    // here until it gets its own branch.
    return wire::RosterKeyStatus::refused({.message = std::get<Refused>(arm_).refusal.to_wire()});
}

json::Out RosterKeyStatus::to_json() const { return wire::to_json(to_wire()); }

}  // namespace zev::keychain
