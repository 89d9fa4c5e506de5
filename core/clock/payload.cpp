/*
 * Checks and splits the digits of a clock-screen code, and derives the session digits that tie
 * such a code to a phone and job. Parsing goes from cheap checks to those that rely on them, and
 * the first that fails picks the error arm.
 */
#include "core/clock/payload.hpp"

#include <fmt/format.h>

namespace zev::clock {

namespace {

// One overload per arm of the variant; an arm without one stops std::visit from compiling.
struct Describe {
    std::string operator()(const CodeError::NotDigits&) const {
        return "the clock-screen code holds a character that is not a digit";
    }
    std::string operator()(const CodeError::WrongLength& e) const {
        return fmt::format("the clock-screen code has {} digits instead of 20", e.length);
    }
    std::string operator()(const CodeError::CheckMismatch& e) const {
        return fmt::format("the clock-screen code's check digits are {:02} but its digits give {:02}", e.written,
                           e.computed);
    }
    std::string operator()(const CodeError::OtherVersion& e) const {
        return fmt::format("the clock-screen code has version {} instead of 1", e.version);
    }
};

constexpr std::size_t code_length = 20;

}  // namespace

std::string CodeError::message() const { return std::visit(Describe{}, arm); }

namespace payload {

std::expected<ScreenCode, CodeError> parse(std::string_view text) {
    // Runs before the length check, so "12a" counts as non-digits, while an empty text passes and
    // fails as length 0.
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected(CodeError{CodeError::NotDigits{}});
    }
    if (text.size() != code_length) return std::unexpected(CodeError{CodeError::WrongLength{text.size()}});

    auto digit = [&](std::size_t i) { return static_cast<std::uint32_t>(text[i] - '0'); };
    const std::uint32_t written = 10 * digit(18) + digit(19);
    std::uint32_t computed = 0;
    // Keeping only the remainder avoids an 18-digit number: a 1 and seventeen zeros leave 38, so
    // that code must end in 38.
    for (std::size_t i = 0; i < 18; ++i) computed = (10 * computed + digit(i)) % 97;
    if (written != computed) return std::unexpected(CodeError{CodeError::CheckMismatch{written, computed}});

    const auto version = static_cast<std::uint8_t>(digit(0));
    if (version != 1) return std::unexpected(CodeError{CodeError::OtherVersion{version}});

    std::int64_t epoch_ms = 0;
    for (std::size_t i = 1; i <= 13; ++i) epoch_ms = 10 * epoch_ms + digit(i);
    return ScreenCode{std::string(text.substr(14, 4)), epoch_ms, computed, version};
}

std::string session(const DeviceId& device, JobId job) {
    const std::string text = fmt::format("{}:{}", device.text, job.value);
    std::uint32_t h = 2166136261u;
    // Unsigned bytes keep values above 127 from being sign-extended into the hash.
    for (unsigned char b : text) {
        h ^= b;
        h *= 16777619u;
    }
    return fmt::format("{:04}", h % 10000);
}

}  // namespace payload
}  // namespace zev::clock
