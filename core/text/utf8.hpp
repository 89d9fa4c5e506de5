#pragma once

// UTF-8 as every reader of outside bytes takes it: validation, and the lossy
// decoding that replaces each maximal invalid subsequence by one U+FFFD (as
// the Unicode standard recommends: "\xE2\x82A" becomes U+FFFD "A").

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zev::text::utf8 {

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates,
// values above U+10FFFF or sequences cut short.
bool valid(std::string_view bytes);
bool valid(std::span<const std::uint8_t> bytes);

// The length of the well-formed sequence that starts at `at` (1 to 4), or 0
// when none starts there. `at` must lie within the bytes.
std::size_t sequence_length(std::span<const std::uint8_t> bytes, std::size_t at);

// The bytes as text, each maximal invalid subsequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);
std::string lossy(std::span<const std::uint8_t> bytes);

}  // namespace zev::text::utf8
