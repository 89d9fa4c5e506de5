/*
 * Builds an AccessCode only from non-empty printable ASCII without a comma, and carries a refusal
 * into JSON reading as a custom error with the same message.
 */
#include "core/domain/access_code.hpp"

#include <fmt/format.h>

#include "core/support/try.hpp"

namespace zev {

std::string AccessCodeError::message() const {
    switch (kind_) {
        case Kind::empty:
            return "an access code cannot be empty";
        case Kind::byte:
            return fmt::format("an access code cannot hold byte 0x{:02x}", byte_);
        case Kind::comma:
            return "an access code cannot hold ',', the separator between two codes on one frame";
    }
    // Reached only if kind_ holds none of the listed values.
    return {};
}

std::expected<AccessCode, AccessCodeError> AccessCode::make(std::string text) {
    if (text.empty()) return std::unexpected(AccessCodeError::empty());
    for (char c : text) {
        // char may be signed; the cast makes 0xE9 compare and print as 233 and not as a negative
        // number.
        auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte > 0x7E) return std::unexpected(AccessCodeError::bad_byte(byte));
    }
    // Checked after the loop, so text with both a comma and a bad byte reports the byte.
    if (text.find(',') != std::string::npos) return std::unexpected(AccessCodeError::comma());
    return AccessCode(std::move(text));
}

json::Result<AccessCode> read_access_code(const json::Value& v) {
    auto code = AccessCode::make(ZEV_TRY(json::read_string(v)));
    if (!code) return std::unexpected(json::Error::custom(code.error().message()));
    return std::move(*code);
}

json::Out write_json(const AccessCode& code) { return code.text(); }

}  // namespace zev
