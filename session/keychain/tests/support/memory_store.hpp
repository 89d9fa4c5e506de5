#pragma once

// An in-memory secret store behind the same interface as the Secret Service,
// for tests: it keeps each item's value and label, can be told to fail a kind
// of call, and notes whether two calls ever ran at the same time.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "session/keychain/store.hpp"

namespace zev::keychain::testing {

class MemoryStore final : public SecretStore {
public:
    enum class Call : std::uint8_t { find, add, replace, remove };

    struct Item {
        SecretBytes value;
        std::optional<std::string> label;
    };

    StoreResult<std::optional<SecretBytes>> find(std::string_view name) override;
    StoreResult<Added> add(std::string_view name, std::span<const std::uint8_t> value,
                           std::optional<std::string_view> label) override;
    StoreResult<void> replace(std::string_view name, std::span<const std::uint8_t> value) override;
    StoreResult<void> remove(std::string_view name) override;

    // Every later call of that kind answers the fault.
    void fail(Call call, StoreFault fault);
    // Every later call of that kind throws, as a task that dies would.
    void throw_on(Call call);
    // Files an item directly, as another program or an earlier launch would.
    void put(std::string_view name, std::string_view value, std::optional<std::string> label = std::nullopt);

    std::optional<Item> item(std::string_view name) const;
    std::optional<std::string> text(std::string_view name) const;
    std::size_t size() const;
    std::size_t calls(Call call) const;
    // Whether two calls were ever inside the store at once.
    bool overlapped() const { return overlapped_.load(); }

private:
    struct Entered;
    std::optional<StoreFault> injected(Call call);

    mutable std::mutex mutex_;
    std::map<std::string, Item, std::less<>> items_;
    std::map<Call, StoreFault> faults_;
    std::map<Call, bool> throws_;
    std::map<Call, std::size_t> calls_;
    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
};

}  // namespace zev::keychain::testing
