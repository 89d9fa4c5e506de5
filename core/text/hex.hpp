#pragma once

// Bytes as hexadecimal digits: two a byte, the high nibble first.

#include <cstdint>
#include <span>
#include <string>

namespace zev::text::hex {

enum class Case : std::uint8_t { lower, upper };

// Appends the two digits of `byte`.
void append(std::string& out, std::uint8_t byte, Case letters = Case::lower);
// Appends the digits of every byte in order.
void append(std::string& out, std::span<const std::uint8_t> bytes, Case letters = Case::lower);
// The digits of `bytes`, lower-case unless asked otherwise.
std::string encode(std::span<const std::uint8_t> bytes, Case letters = Case::lower);

}  // namespace zev::text::hex
