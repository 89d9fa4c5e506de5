#pragma once

// The Secret Service (org.freedesktop.secrets on the session bus) through
// libsecret, as the platform's secret store. Items use one schema,
// "app.zev.desktop.Item", whose one attribute "item" holds the item's name;
// new items go into the default collection.
//
// The Secret Service gives every item a label: an item filed without one is
// labelled with its name. A bus that cannot be reached, or one on which no
// Secret Service answers, is an unreachable store.

#include "session/keychain/store.hpp"

namespace zev::keychain {

inline constexpr std::string_view schema_name = "app.zev.desktop.Item";

class SecretServiceStore final : public SecretStore {
public:
    StoreResult<std::optional<SecretBytes>> find(std::string_view name) override;
    StoreResult<Added> add(std::string_view name, std::span<const std::uint8_t> value,
                           std::optional<std::string_view> label) override;
    StoreResult<void> replace(std::string_view name, std::span<const std::uint8_t> value) override;
    StoreResult<void> remove(std::string_view name) override;
};

}  // namespace zev::keychain
