/*
 * Meets the page's needs from the keychain, turning each failure into none so that the commands
 * can refuse or go on without the key.
 */
#include "desktop/src/jobs/subject_needs.hpp"

#include <algorithm>
#include <utility>

#include "directory/device/device.hpp"
#include "session/keychain/keys.hpp"

namespace zev::jobs {

std::optional<sealed::SealingKey> KeychainSubjectsNeeds::sealing_key() {
    auto key = keychain::sealing_key(items_).get();
    if (!key) return std::nullopt;
    return std::move(*key);
}

std::optional<DeviceKey> KeychainSubjectsNeeds::device_key() {
    auto filed = device::filed_public_key(items_).get();
    // The outer check is a failed lookup, the inner one a lookup that found no filed key.
    if (!filed || !*filed) return std::nullopt;
    DeviceKey key;
    std::copy((*filed)->compressed().begin(), (*filed)->compressed().end(), key.begin());
    return key;
}

Subjects::Directory held_directory_of(keychain::Items& items, std::array<std::uint8_t, 32> service_key) {
    // `items` is captured by reference and must outlive the returned function; the service key is
    // copied into it.
    return [&items, service_key] { return directory::held_directory(items, directory::ServiceKey(service_key)); };
}

}  // namespace zev::jobs
