#pragma once

// What the subjects page's commands ask of the rest of the application: the
// signed-in login, the roster key and this machine's device key, and the
// held colleague directory.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/sealed/envelope.hpp"
#include "desktop/src/jobs/reading.hpp"
#include "desktop/src/jobs/subjects.hpp"
#include "session/keychain/items.hpp"

namespace zev::jobs {

// What the commands ask of the rest of the application.
class SubjectsNeeds {
public:
    virtual ~SubjectsNeeds() = default;
    // The login whose folders the commands work on; none when nobody is signed in.
    virtual std::optional<std::string> whose() = 0;
    // The roster key; none when the keychain refuses it.
    virtual std::optional<sealed::SealingKey> sealing_key() = 0;
    // This machine's device public key; none when absent or unreadable.
    virtual std::optional<DeviceKey> device_key() = 0;
};

// The needs met by this machine's keychain: the roster key and the filed device
// key (a keychain failure counts as none); `whose` names the signed-in login.
class KeychainSubjectsNeeds final : public SubjectsNeeds {
public:
    KeychainSubjectsNeeds(std::function<std::optional<std::string>()> whose, keychain::Items& items)
        : whose_(std::move(whose)), items_(items) {}
    std::optional<std::string> whose() override { return whose_ ? whose_() : std::nullopt; }
    std::optional<sealed::SealingKey> sealing_key() override;
    std::optional<DeviceKey> device_key() override;

private:
    std::function<std::optional<std::string>()> whose_;
    keychain::Items& items_;
};

// The held colleague directory of this machine, checked with the service's key.
Subjects::Directory held_directory_of(keychain::Items& items, std::array<std::uint8_t, 32> service_key);

}  // namespace zev::jobs
