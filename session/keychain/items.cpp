/*
 * Serialises keychain work against one secret store and turns the store's faults into refusals.
 * The blocking calls take one_at_a_time_ through exclusive() and hold it until their last store
 * call has answered; the future-returning forms run those same calls on another thread. Minting
 * adds before it reads, so a value already filed wins over the bytes just drawn. Names drawn here
 * are remembered in drawn_ behind a second mutex, so drew() need not wait for a slow store call.
 */
#include "session/keychain/items.hpp"

#include <unistd.h>

#include <algorithm>

namespace zev::keychain {
namespace {

// The status is dropped for an unreachable store, since Unsupported has no field to carry it.
KeychainRefusal refusal_of(const StoreFault& fault) {
    if (fault.unreachable) return KeychainRefusal::unsupported();
    return KeychainRefusal::refused(fault.status);
}

}  // namespace

bool system_entropy(std::span<std::uint8_t> out) {
    // 600 bytes are filled as 256, 256 and 88. An empty span succeeds without a call; after a
    // failure the buffer may be partly filled.
    while (!out.empty()) {
        std::size_t n = std::min<std::size_t>(out.size(), 256);
        if (::getentropy(out.data(), n) != 0) return false;
        out = out.subspan(n);
    }
    return true;
}

std::optional<std::string_view> label_for(std::string_view name) {
    if (name == "device.seed") return "Zev device key";
    if (name == "roster.key") return "Zev roster key";
    return std::nullopt;
}

std::unique_lock<std::mutex> Items::exclusive() { return std::unique_lock(one_at_a_time_); }

KeychainResult<std::optional<SecretBytes>> Items::read_now(std::string_view name) {
    auto guard = exclusive();
    auto found = store_.find(name);
    if (!found) return std::unexpected(refusal_of(found.error()));
    return std::move(*found);
}

KeychainResult<void> Items::write_now(std::string_view name, std::span<const std::uint8_t> value) {
    auto guard = exclusive();
    // Adding first tells a new item from a filed one without a separate lookup. If the item
    // vanishes before the replace, the store's not-found status comes back as Refused.
    auto added = store_.add(name, value, std::nullopt);
    if (!added) return std::unexpected(refusal_of(added.error()));
    if (*added == Added::added) return {};
    auto replaced = store_.replace(name, value);
    if (!replaced) return std::unexpected(refusal_of(replaced.error()));
    return {};
}

KeychainResult<void> Items::delete_now(std::string_view name) {
    auto guard = exclusive();
    auto removed = store_.remove(name);
    if (!removed) return std::unexpected(refusal_of(removed.error()));
    return {};
}

KeychainResult<MintedSecret> Items::mint_into(std::string_view name, std::size_t size) {
    // Held across the add and the read back: two mints never both file a
    // key, and no other keychain call runs between them.
    auto guard = exclusive();
    return draw_or_read(name, size);
}

bool Items::drew(std::string_view name) {
    std::lock_guard lock(drawn_mutex_);
    // Names are added to drawn_ and never taken out, so the answer stays true even after the item
    // is deleted.
    return drawn_.find(name) != drawn_.end();
}

KeychainResult<MintedSecret> Items::draw_or_read(std::string_view name, std::size_t size) {
    SecretBytes drawn(size);
    if (!entropy_(drawn)) return std::unexpected(KeychainRefusal::no_entropy());

    auto added = store_.add(name, drawn, label_for(name));
    if (!added) return std::unexpected(refusal_of(added.error()));
    if (*added == Added::added) {
        // Taken while one_at_a_time_ is already held; taking the two in the opposite order
        // elsewhere could deadlock.
        std::lock_guard lock(drawn_mutex_);
        drawn_.emplace(name);
        return MintedSecret{Minted::drawn_now, std::move(drawn)};
    }

    // Already filed: answer what is filed, whatever was drawn (the drawn
    // buffer is wiped when it goes out of scope).
    auto filed = store_.find(name);
    // The add has just reported a filed value, so a failed read here is Unreadable, not Refused.
    if (!filed) {
        if (filed.error().unreachable) return std::unexpected(KeychainRefusal::unsupported());
        return std::unexpected(KeychainRefusal::unreadable(filed.error().status));
    }
    if (!*filed) return std::unexpected(KeychainRefusal::unreadable(item_not_found_status));
    // With size 32 and 16 bytes filed, this answers WrongSize with filed 16 and expected 32.
    if ((*filed)->size() != size) return std::unexpected(KeychainRefusal::wrong_size((*filed)->size(), size));
    return MintedSecret{Minted::already_filed, std::move(**filed)};
}

// The task owns its name but borrows this, so the Items must outlive it. A std::async future waits
// in its destructor, so discarding it blocks until the work ends.
std::future<KeychainResult<std::optional<SecretBytes>>> Items::read(std::string name) {
    return off_the_runtime([this, name = std::move(name)] { return read_now(name); },
                           []() -> KeychainResult<std::optional<SecretBytes>> {
                               return std::unexpected(KeychainRefusal::did_not_finish());
                           });
}

std::future<KeychainResult<void>> Items::write(std::string name, SecretBytes value) {
    return off_the_runtime([this, name = std::move(name), value = std::move(value)] { return write_now(name, value); },
                           []() -> KeychainResult<void> { return std::unexpected(KeychainRefusal::did_not_finish()); });
}

std::future<KeychainResult<void>> Items::delete_item(std::string name) {
    return off_the_runtime([this, name = std::move(name)] { return delete_now(name); },
                           []() -> KeychainResult<void> { return std::unexpected(KeychainRefusal::did_not_finish()); });
}

}  // namespace zev::keychain
