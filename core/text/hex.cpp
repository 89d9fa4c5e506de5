/*
 * Writes bytes as hexadecimal digits; `encode` and the span form of `append` both end in the
 * single-byte `append`.
 */
#include "core/text/hex.hpp"

namespace zev::text::hex {

void append(std::string& out, std::uint8_t byte, Case letters) {
    static constexpr char lower[] = "0123456789abcdef";
    static constexpr char upper[] = "0123456789ABCDEF";
    const char* digits = letters == Case::upper ? upper : lower;
    // 0xAF gives index 10 and then 15, so "af" or "AF".
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

void append(std::string& out, std::span<const std::uint8_t> bytes, Case letters) {
    // Two digits a byte, so the loop below needs no further allocation.
    out.reserve(out.size() + 2 * bytes.size());
    for (const std::uint8_t byte : bytes) append(out, byte, letters);
}

std::string encode(std::span<const std::uint8_t> bytes, Case letters) {
    std::string out;
    append(out, bytes, letters);
    return out;
}

}  // namespace zev::text::hex
