#pragma once

// The one layer through which the application reaches the keychain: it files,
// reads, replaces and removes items by name and mints random secrets into
// items. One mutex per `Items` serialises every call into the store, a
// mint's included; the application makes one `Items` for the process.
//
// On Linux there is no legacy store to move items out of, so the one-time
// move settles at once as moved: `exclusive` takes the mutex and never
// refuses.
//
// Item names and labels kept through this layer:
//   "roster.key"       32 random bytes, label "Zev roster key"
//   "device.seed"      32 random bytes, label "Zev device key"
//   "session.gotphoto.<account>", "accounts.index"   the secret store's, no label
//   "directory"        the colleague directory, no label

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "session/keychain/blocking.hpp"
#include "session/keychain/refusal.hpp"
#include "session/keychain/store.hpp"

namespace zev::keychain {

template <class T>
using KeychainResult = std::expected<T, KeychainRefusal>;

// Fills the buffer with random bytes; false when the system gives none.
using Entropy = std::function<bool(std::span<std::uint8_t>)>;
// getentropy in calls of at most 256 bytes.
bool system_entropy(std::span<std::uint8_t> out);

// Whether `mint_into` drew the bytes and filed them now, or found the item
// already filed.
enum class Minted : std::uint8_t { drawn_now, already_filed };

struct MintedSecret {
    Minted minted;
    SecretBytes bytes;
};

// The label an item is filed with by `mint_into`: "Zev device key" for
// "device.seed", "Zev roster key" for "roster.key", none otherwise.
std::optional<std::string_view> label_for(std::string_view name);

class Items {
public:
    explicit Items(SecretStore& store, Entropy entropy = system_entropy)
        : store_(store), entropy_(std::move(entropy)) {}
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;

    // Takes the process-wide mutex; every operation holds it until all its
    // store calls have answered.
    std::unique_lock<std::mutex> exclusive();

    // Blocking forms, for callers already on a blocking thread.
    // The value, nothing when no item has the name, or a refusal.
    KeychainResult<std::optional<SecretBytes>> read_now(std::string_view name);
    // Adds the item without a label, or replaces the value of the one filed.
    // The value is not read back.
    KeychainResult<void> write_now(std::string_view name, std::span<const std::uint8_t> value);
    // Removing an item that is not there succeeds.
    KeychainResult<void> delete_now(std::string_view name);
    // The item's bytes, drawing and filing `size` random bytes first when no
    // item has the name. A filed value of another length is answered
    // `WrongSize` and never overwritten; a filed value that cannot be read
    // back is `Unreadable`; no randomness is `NoEntropy` (nothing filed).
    // The process-wide mutex is held across all of the mint's store calls.
    KeychainResult<MintedSecret> mint_into(std::string_view name, std::size_t size);
    // Whether a mint of this process drew and filed the item, whichever
    // caller it was.
    bool drew(std::string_view name);

    // The same on a blocking thread of their own; a task that ends without
    // answering is answered `DidNotFinish`.
    std::future<KeychainResult<std::optional<SecretBytes>>> read(std::string name);
    std::future<KeychainResult<void>> write(std::string name, SecretBytes value);
    std::future<KeychainResult<void>> delete_item(std::string name);

private:
    // The store's calls of a mint; the caller holds the mutex.
    KeychainResult<MintedSecret> draw_or_read(std::string_view name, std::size_t size);

    SecretStore& store_;
    Entropy entropy_;
    std::mutex one_at_a_time_;
    std::mutex drawn_mutex_;
    std::set<std::string, std::less<>> drawn_;
};

}  // namespace zev::keychain
