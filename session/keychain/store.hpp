#pragma once

// The narrow interface to the platform's secret store. One implementation
// talks to the Secret Service (secret_service.hpp); tests put an in-memory
// store behind the same interface. Items are named by a short text and hold
// raw bytes; nothing but the name finds an item.
//
// Every call is blocking. The keychain layer (items.hpp) is the only caller
// and serialises them.

#include <botan/secmem.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace zev::keychain {

// The status that says "no such item" where a refusal carries one for a
// value that vanished between two calls.
inline constexpr std::int32_t item_not_found_status = -25300;

// Secret bytes: a buffer overwritten with zeros when it is freed.
using SecretBytes = Botan::secure_vector<std::uint8_t>;

// Why the store could not do a call: it cannot be reached at all, or it
// answered with a failure status.
struct StoreFault {
    bool unreachable = false;
    std::int32_t status = 0;
    friend bool operator==(const StoreFault&, const StoreFault&) = default;
};

template <class T>
using StoreResult = std::expected<T, StoreFault>;

enum class Added : std::uint8_t { added, already_filed };

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The item's value, or nullopt when no item has the name.
    virtual StoreResult<std::optional<SecretBytes>> find(std::string_view name) = 0;
    // Files a new item with the value and, when given, the label. An item
    // already filed under the name is left as it is and answered as such.
    virtual StoreResult<Added> add(std::string_view name, std::span<const std::uint8_t> value,
                                   std::optional<std::string_view> label) = 0;
    // Changes only the value of the item filed under the name; its label
    // stays. No such item: a fault with `item_not_found_status`.
    virtual StoreResult<void> replace(std::string_view name, std::span<const std::uint8_t> value) = 0;
    // Removes the item; removing an item that is not there succeeds.
    virtual StoreResult<void> remove(std::string_view name) = 0;
};

}  // namespace zev::keychain
