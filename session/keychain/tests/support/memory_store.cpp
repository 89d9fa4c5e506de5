/*
 * Keeps items in a map and runs each store call through the same steps: Entered marks the call as
 * inside, injected counts it and may fail it, and only then is the map locked and used. Entered
 * comes before any lock, because the store's own mutex would otherwise hide callers that overlap.
 * The helpers that tests use to file and inspect items skip the first two steps, so they are
 * neither counted nor failed nor noted as overlaps.
 */
#include "session/keychain/tests/support/memory_store.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "session/keychain/refusal.hpp"

namespace zev::keychain::testing {

// Marks a call as inside the store for its length, and stays a moment so
// that calls that are not serialised by the caller meet.
struct MemoryStore::Entered {
    explicit Entered(MemoryStore& store) : store_(store) {
        // fetch_add returns the count before the increase: 0 for a call that is alone, 1 or more
        // when another is still inside. The flag is never reset.
        if (store_.inside_.fetch_add(1) != 0) store_.overlapped_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Entered() { store_.inside_.fetch_sub(1); }
    MemoryStore& store_;
};

std::optional<StoreFault> MemoryStore::injected(Call call) {
    // The lock ends on return, which the callers depend on: they take the same mutex next, and it
    // cannot be locked twice by one thread.
    std::lock_guard lock(mutex_);
    // Counted before the throw and the fault, so failed calls show up in calls() too.
    ++calls_[call];
    if (throws_[call]) throw std::runtime_error("the store call died");
    auto fault = faults_.find(call);
    if (fault == faults_.end()) return std::nullopt;
    return fault->second;
}

StoreResult<std::optional<SecretBytes>> MemoryStore::find(std::string_view name) {
    Entered entered(*this);
    if (auto fault = injected(Call::find)) return std::unexpected(*fault);
    std::lock_guard lock(mutex_);
    auto at = items_.find(name);
    // A missing item is an empty success, distinct from a fault.
    if (at == items_.end()) return std::optional<SecretBytes>{};
    return std::optional<SecretBytes>(at->second.value);
}

StoreResult<Added> MemoryStore::add(std::string_view name, std::span<const std::uint8_t> value,
                                    std::optional<std::string_view> label) {
    Entered entered(*this);
    if (auto fault = injected(Call::add)) return std::unexpected(*fault);
    std::lock_guard lock(mutex_);
    // A filed item keeps its value and label; the caller learns from the answer that its own value
    // was not stored.
    if (items_.contains(name)) return Added::already_filed;
    items_.emplace(std::string(name), Item{SecretBytes(value.begin(), value.end()),
                                           label ? std::optional<std::string>(std::string(*label)) : std::nullopt});
    return Added::added;
}

StoreResult<void> MemoryStore::replace(std::string_view name, std::span<const std::uint8_t> value) {
    Entered entered(*this);
    if (auto fault = injected(Call::replace)) return std::unexpected(*fault);
    std::lock_guard lock(mutex_);
    auto at = items_.find(name);
    // Unlike remove, which succeeds on a missing name, replace needs the item to exist.
    if (at == items_.end()) return std::unexpected(StoreFault{false, item_not_found_status});
    // Only the value is assigned, so the label stays as filed.
    at->second.value.assign(value.begin(), value.end());
    return {};
}

StoreResult<void> MemoryStore::remove(std::string_view name) {
    Entered entered(*this);
    if (auto fault = injected(Call::remove)) return std::unexpected(*fault);
    std::lock_guard lock(mutex_);
    auto at = items_.find(name);
    if (at != items_.end()) items_.erase(at);
    return {};
}

void MemoryStore::fail(Call call, StoreFault fault) {
    std::lock_guard lock(mutex_);
    faults_[call] = fault;
}

void MemoryStore::throw_on(Call call) {
    std::lock_guard lock(mutex_);
    throws_[call] = true;
}

void MemoryStore::put(std::string_view name, std::string_view value, std::optional<std::string> label) {
    std::lock_guard lock(mutex_);
    // Overwrites any item of that name, label included, where add would leave it alone.
    items_[std::string(name)] = Item{SecretBytes(value.begin(), value.end()), std::move(label)};
}

std::optional<MemoryStore::Item> MemoryStore::item(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto at = items_.find(name);
    if (at == items_.end()) return std::nullopt;
    return at->second;
}

std::optional<std::string> MemoryStore::text(std::string_view name) const {
    // item() takes and releases the mutex itself, so it must not be held here.
    auto found = item(name);
    if (!found) return std::nullopt;
    return std::string(found->value.begin(), found->value.end());
}

std::size_t MemoryStore::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::size_t MemoryStore::calls(Call call) const {
    std::lock_guard lock(mutex_);
    auto at = calls_.find(call);
    // A kind of call that was never made has no entry and counts as 0.
    return at == calls_.end() ? 0 : at->second;
}

}  // namespace zev::keychain::testing
