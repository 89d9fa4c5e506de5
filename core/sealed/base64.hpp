#pragma once

// Standard base64 (RFC 4648 alphabet, "=" padding) as the sealed files carry
// it: the writer always pads; the reader takes only canonical text.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zev::sealed {

// Why a text is not canonical base64. The reader refuses, in this order of
// checks: a byte outside the alphabet (a "=" anywhere but at the end of the
// last group included), a length that leaves one symbol over, padding that
// does not complete the last group to four, and stray bits in the last symbol.
class Base64Error {
public:
    enum class Kind : std::uint8_t { invalid_symbol, invalid_length, invalid_last_symbol, invalid_padding };
    static Base64Error invalid_symbol(std::uint8_t byte, std::size_t offset) {
        return Base64Error(Kind::invalid_symbol, byte, offset);
    }
    static Base64Error invalid_length(std::size_t length) { return Base64Error(Kind::invalid_length, 0, length); }
    static Base64Error invalid_last_symbol(std::uint8_t byte, std::size_t offset) {
        return Base64Error(Kind::invalid_last_symbol, byte, offset);
    }
    static Base64Error invalid_padding() { return Base64Error(Kind::invalid_padding, 0, 0); }

    Kind kind() const { return kind_; }
    // "Invalid symbol {byte}, offset {offset}." / "Invalid input length: {n}" /
    // "Invalid last symbol {byte}, offset {offset}." / "Invalid padding"
    std::string message() const;
    friend bool operator==(const Base64Error&, const Base64Error&) = default;

private:
    Base64Error(Kind kind, std::uint8_t byte, std::size_t number) : kind_(kind), byte_(byte), number_(number) {}
    Kind kind_;
    std::uint8_t byte_;
    std::size_t number_;
};

// Padded standard base64 of `bytes`.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Decodes canonical padded base64 (no white space, no line breaks).
std::expected<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text);

}  // namespace zev::sealed
