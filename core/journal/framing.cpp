/*
 * Turns record bodies into checksummed lines and back. frame writes one line; on the way in,
 * split_lines cuts a file into views and verified_body checks each view and returns the body
 * inside it. No bytes are copied on the reading path, so the file's buffer must outlive the lines
 * and bodies. probe_framing works on a body's JSON and tells which format and version it claims,
 * leaving the decision to the caller.
 */
#include "core/journal/framing.hpp"

#include "core/text/crc32.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>

#include "core/json/strict.hpp"

namespace zev::journal {

std::string JournalError::message() const {
    struct Visitor {
        std::string operator()(const WouldNotSerialize& e) const {
            return fmt::format("a journal record would not serialize: {}", e.text);
        }
        std::string operator()(const LineBreak&) const {
            return "a journal record holds a line break, which one-record-per-line framing cannot carry";
        }
        std::string operator()(const FirstLineNotHeader&) const {
            return "the journal's first line is not a header this build can read a framing from";
        }
        std::string operator()(const NeedsFramingVersion& e) const {
            return fmt::format("a journal record needs framing version {}, and this build writes {}", e.version,
                               written_framing_version);
        }
    };
    return std::visit(Visitor{}, arm);
}

std::string Exhausted::message() const {
    return "the sequence has reached its maximum; a journal claiming that `seq` is corrupt";
}

std::expected<std::string, JournalError> frame(std::string_view body) {
    // An LF would split the record in two on reading. A CR at the end would be stripped by
    // verified_body before the checksum is taken, so the sum would no longer match.
    if (body.find_first_of("\r\n") != std::string_view::npos)
        return std::unexpected(JournalError{JournalError::LineBreak{}});
    std::string line;
    // Eight checksum digits, the TAB and the LF make the 10 extra bytes.
    line.reserve(body.size() + 10);
    line += fmt::format("{:08x}", text::crc::of(body));
    line += '\t';
    line += body;
    line += '\n';
    return line;
}

// For "a", LF, "b" the result is "a" at offset 0 with its LF and "b" at offset 2 without one. A
// file holding a single LF gives no lines.
std::vector<Line> split_lines(std::string_view file) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t lf = file.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(Line{start, file.substr(start), false});
            break;
        }
        lines.push_back(Line{start, file.substr(start, lf - start), true});
        start = lf + 1;
    }
    // A single blank line at the very end of a file is not a line.
    if (!lines.empty() && lines.back().had_lf && lines.back().bytes.empty()) lines.pop_back();
    return lines;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The checksum text before the TAB: an optional single "+", then one or more
// hex digits of either case whose value fits 32 bits.
std::optional<std::uint32_t> read_checksum(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(d);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is,
        // and leading zeros do no harm. "+1F" reads as 31.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::expected<std::string_view, LineFault> verified_body(std::string_view line, bool had_lf) {
    if (!had_lf) return std::unexpected(LineFault::Unterminated);
    if (!text::utf8::valid(line)) return std::unexpected(LineFault::Unframed);
    // Must come before the checksum, which does not cover the CR. One CR is dropped; a second
    // stays in the body and counts towards the sum.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first TAB separates, so a body may hold further TABs.
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) return std::unexpected(LineFault::Unframed);
    auto checksum = read_checksum(line.substr(0, tab));
    if (!checksum) return std::unexpected(LineFault::Unframed);
    std::string_view body = line.substr(tab + 1);
    if (text::crc::of(body) != *checksum) return std::unexpected(LineFault::ChecksumMismatch);
    return body;
}

std::optional<FramingClaim> probe_framing(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    // Asks for these three keys alone, so a header whose other fields cannot be read still yields
    // its claim. The version is passed on without comparing it to the written one.
    auto record = json::Record::open(*value, "Claim", {"record", "format", "version"});
    if (!record) return std::nullopt;
    auto kind = record->required("record", json::read_string);
    auto format = record->required("format", json::read_string);
    auto version = record->required("version", json::read_u32);
    if (!kind || !format || !version || *kind != "header") return std::nullopt;
    return FramingClaim{std::move(*format), *version};
}

}  // namespace zev::journal
