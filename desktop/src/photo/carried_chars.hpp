#pragma once

// The character tests and byte helpers the carried sources share: the code
// search, the field readings and the PNG texts each read bytes through them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "desktop/src/photo/carried.hpp"

namespace zev::photo::carried {

constexpr std::uint8_t lower(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c; }
constexpr bool is_alnum(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(std::uint8_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr std::size_t unit_size(Units units) { return units == Units::Utf8 ? 1 : 2; }

inline constexpr Units all_units[] = {Units::Utf8, Units::Utf16Le, Units::Utf16Be};

// memchr that accepts an empty span.
const std::uint8_t* find_byte(Bytes bytes, std::uint8_t byte);
void append_utf8(std::vector<std::uint8_t>& out, char32_t cp);
// Whether the prefix is spelled at `offset` in these units, case-insensitively.
bool spells(Units units, Bytes bytes, std::size_t offset, std::string_view prefix);

}  // namespace zev::photo::carried
