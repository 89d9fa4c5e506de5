#pragma once

// Line framing of a device journal. Every line is
//
//     <crc32 as 8 lower-case hex digits> TAB <body> LF
//
// where the checksum is the IEEE 802.3 CRC-32 of the body's bytes alone. The
// reader is more lenient than the writer: one leading "+", either case and any
// number of digits whose value fits 32 bits, and one CR before the LF.
// Everything here is pure and works on bytes the caller holds.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zev::journal {

// The framing version this build writes; 3 and 4 are read by the same rules.
inline constexpr std::uint32_t written_framing_version = 5;
inline constexpr std::string_view journal_format = "zev.device-journal";

// Why a line is bad, in order of the checks.
enum class LineFault : std::uint8_t {
    Unframed,          // not UTF-8, no TAB, nothing before it, or no 32-bit hex number before it
    ChecksumMismatch,  // the number differs from the body's CRC-32
    Unreadable,        // the body is not a readable record
    Unterminated,      // the last piece of the file, without LF
};

// The error of the writer and of the framing upgrade.
struct JournalError {
    struct WouldNotSerialize {
        std::string text;
        friend bool operator==(const WouldNotSerialize&, const WouldNotSerialize&) = default;
    };
    struct LineBreak {
        friend bool operator==(const LineBreak&, const LineBreak&) = default;
    };
    struct FirstLineNotHeader {
        friend bool operator==(const FirstLineNotHeader&, const FirstLineNotHeader&) = default;
    };
    struct NeedsFramingVersion {
        std::uint32_t version;
        friend bool operator==(const NeedsFramingVersion&, const NeedsFramingVersion&) = default;
    };
    std::variant<WouldNotSerialize, LineBreak, FirstLineNotHeader, NeedsFramingVersion> arm;

    std::string message() const;
    friend bool operator==(const JournalError&, const JournalError&) = default;
};

// A journal's event sequence has no next number: its highest seq is already
// the largest unsigned 64-bit value.
struct Exhausted {
    std::string message() const;
    friend bool operator==(const Exhausted&, const Exhausted&) = default;
};

// The framed line of `body`, ending in LF; `LineBreak` when the body holds an
// LF or a CR anywhere.
std::expected<std::string, JournalError> frame(std::string_view body);

// One line of a file: its offset, its bytes without the LF, and whether it had one.
struct Line {
    std::uint64_t offset = 0;
    std::string_view bytes;
    bool had_lf = false;
};

// The lines of a file. An empty file has none; a file ending in LF has no
// empty last line; one blank line at the very end (the file ends in LF LF) is
// not a line either. The views point into `file`.
std::vector<Line> split_lines(std::string_view file);

// The body of a line whose checksum holds, or why it does not (never
// `Unreadable`). The view points into `line`.
std::expected<std::string_view, LineFault> verified_body(std::string_view line, bool had_lf);
inline std::expected<std::string_view, LineFault> verified_body(const Line& line) {
    return verified_body(line.bytes, line.had_lf);
}

// The claimed framing of a first line: its format and version.
struct FramingClaim {
    std::string format;
    std::uint32_t version = 0;
    friend bool operator==(const FramingClaim&, const FramingClaim&) = default;
};

// What `text` claims when it is a JSON object with "record" "header" and a
// string "format" and a u32 "version" (each at most once; other keys
// ignored); nothing otherwise.
std::optional<FramingClaim> probe_framing(std::string_view text);

}  // namespace zev::journal
