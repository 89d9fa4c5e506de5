#pragma once

// The keys the jobs tests seal rosters and name this machine's journals with.

#include <array>
#include <cstdint>
#include <span>

#include "core/sealed/envelope.hpp"
#include "desktop/src/jobs/reading.hpp"

namespace zev::jobs::testing {

// A roster key of 32 bytes of `fill`.
inline sealed::SealingKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes;
    bytes.fill(fill);
    return sealed::SealingKey(std::span<const std::uint8_t, 32>(bytes));
}

// This machine's device key: a compressed point's shape, its bytes made up.
inline DeviceKey machine_key() {
    DeviceKey key;
    key.fill(7);
    key[0] = 2;
    return key;
}

}  // namespace zev::jobs::testing
