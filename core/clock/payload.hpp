#pragma once

// The clock-screen code a phone shows during a picture day, as 20 ASCII
// digits: the version "1", the phone's wall-clock instant in milliseconds
// (13 digits, zero-padded), four session digits and two check digits (the
// first 18 digits as one decimal number, modulo 97). The check only catches
// misreads; the code proves nothing about where it came from.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/domain/ids.hpp"

namespace zev::clock {

// A parsed clock-screen code.
struct ScreenCode {
    std::string session;    // exactly four ASCII digits, leading zeros kept
    std::int64_t epoch_ms;  // the phone's wall clock, ms since the Unix epoch (UTC)
    std::uint32_t check;    // the check value, written and computed alike
    std::uint8_t version;   // always 1

    friend bool operator==(const ScreenCode&, const ScreenCode&) = default;
};

// Why a text is not a clock-screen code. The arms are tested in the order
// declared here.
struct CodeError {
    struct NotDigits {
        friend bool operator==(const NotDigits&, const NotDigits&) = default;
    };
    struct WrongLength {
        std::size_t length;
        friend bool operator==(const WrongLength&, const WrongLength&) = default;
    };
    struct CheckMismatch {
        std::uint32_t written;
        std::uint32_t computed;
        friend bool operator==(const CheckMismatch&, const CheckMismatch&) = default;
    };
    struct OtherVersion {
        std::uint8_t version;
        friend bool operator==(const OtherVersion&, const OtherVersion&) = default;
    };

    std::variant<NotDigits, WrongLength, CheckMismatch, OtherVersion> arm;

    std::string message() const;
    friend bool operator==(const CodeError&, const CodeError&) = default;
};

namespace payload {

// Reads a clock-screen code. Refuses, in this order: a byte outside '0'-'9'
// (whatever the length), a length other than 20, check digits that disagree
// with the first 18 digits, a version digit other than 1. Never fails
// otherwise.
std::expected<ScreenCode, CodeError> parse(std::string_view text);

// The four session digits a phone's clock screen shows for a job: 32-bit
// FNV-1a over "<device id>:<job id in decimal>", modulo 10000, zero-padded.
std::string session(const DeviceId& device, JobId job);

}  // namespace payload
}  // namespace zev::clock
