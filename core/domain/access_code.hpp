#pragma once

// A subject's access code on the platform, which commit writes into the
// subject's photo files (several on one frame are joined by commas).

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/json/strict.hpp"

namespace zev {

class AccessCodeError {
public:
    enum class Kind : std::uint8_t { empty, byte, comma };
    static AccessCodeError empty() { return AccessCodeError(Kind::empty, 0); }
    static AccessCodeError bad_byte(std::uint8_t byte) { return AccessCodeError(Kind::byte, byte); }
    static AccessCodeError comma() { return AccessCodeError(Kind::comma, ','); }
    Kind kind() const { return kind_; }
    // The refused byte (only for Kind::byte).
    std::uint8_t byte() const { return byte_; }
    // "an access code cannot be empty" / "an access code cannot hold byte 0x09" /
    // "an access code cannot hold ',', the separator between two codes on one frame"
    std::string message() const;
    friend bool operator==(const AccessCodeError&, const AccessCodeError&) = default;

private:
    AccessCodeError(Kind kind, std::uint8_t byte) : kind_(kind), byte_(byte) {}
    Kind kind_;
    std::uint8_t byte_;
};

// Non-empty printable ASCII (0x20 to 0x7E) without a comma, kept exactly as
// given: no trimming, no change of case. Orders by bytes.
class AccessCode {
public:
    // Refuses empty text, then the first byte outside 0x20..0x7E, then a comma.
    static std::expected<AccessCode, AccessCodeError> make(std::string text);
    const std::string& text() const { return text_; }
    friend auto operator<=>(const AccessCode&, const AccessCode&) = default;

private:
    explicit AccessCode(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// JSON: a string read through AccessCode::make.
json::Result<AccessCode> read_access_code(const json::Value& v);
json::Out write_json(const AccessCode& code);

}  // namespace zev
