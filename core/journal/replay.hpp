#pragma once

// Replaying a journal file: every record up to the first bad line, where the
// file tore, what its first line claims, and what is wrong with the header
// and the records read. Replay never fails; the caller decides what to do.
// Also the verified record lines of a file and the framing upgrade of its
// first line. Everything is pure over bytes the caller holds.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/journal/framing.hpp"
#include "core/journal/record.hpp"

namespace zev::journal {

// The first bad line of a file.
struct Tear {
    std::uint64_t offset = 0;  // its first byte: the length of the good prefix
    std::uint32_t line = 0;    // its line number, from 1
    std::uint32_t lines = 0;   // lines from it to the end of the file, itself included
    LineFault fault = LineFault::Unframed;
    friend bool operator==(const Tear&, const Tear&) = default;
};

struct JournalIssue {
    struct HeaderMissing {
        std::optional<std::uint32_t> line;  // the first header record's line, when one was read
        friend bool operator==(const HeaderMissing&, const HeaderMissing&) = default;
    };
    struct ForeignFormat {
        std::string format;
        friend bool operator==(const ForeignFormat&, const ForeignFormat&) = default;
    };
    struct FramingVersion {
        std::uint32_t version = 0;
        friend bool operator==(const FramingVersion&, const FramingVersion&) = default;
    };
    struct ForeignRecord {
        std::uint32_t line = 0;
        friend bool operator==(const ForeignRecord&, const ForeignRecord&) = default;
    };
    struct StudioMismatch {
        std::uint32_t line = 0;
        StudioId header;
        StudioId record;
        friend bool operator==(const StudioMismatch&, const StudioMismatch&) = default;
    };
    std::variant<HeaderMissing, ForeignFormat, FramingVersion, ForeignRecord, StudioMismatch> value;

    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    friend bool operator==(const JournalIssue&, const JournalIssue&) = default;
};

struct Replay {
    // The largest seq of every readable event line of the header's device and
    // job, lines after the tear included (before any header: any device).
    std::optional<std::uint64_t> high_water;
    std::vector<Record> records;  // the lines before the first bad one
    std::vector<JournalIssue> issues;
    std::optional<Header> header;       // the first record, when it is a header
    std::optional<FramingClaim> claim;  // what the first line claims
    std::optional<Tear> tear;

    // The largest seq among the event records kept, whatever their device; 0 when none.
    std::uint64_t recovered_through() const;
    // The events among the records, in file order.
    std::vector<event::LogEvent> events() const;
};

// Whether a claim names this format and a framing version 3 to 5.
bool readable_claim(const FramingClaim& claim);

Replay replay(std::string_view file);

// How many of the records of `replayed`, the replay of `file`, lie wholly
// in the file's first `length` bytes, each with its LF. A line reads the
// same wherever the file ends after it, so these are the records a replay
// of that prefix keeps.
std::size_t records_within(const Replay& replayed, std::string_view file, std::uint64_t length);

// The largest number written after a `"seq"` key anywhere in `bytes`, torn
// and unreadable lines included; nothing when none is there. Numbers that do
// not fit 64 bits are passed over. A journal's cut tails are read this way:
// every number they mention counts as spent.
std::optional<std::uint64_t> largest_seq_mentioned(std::string_view bytes);

// One good line before the first bad one.
struct ScannedLine {
    std::optional<std::uint64_t> event_seq;  // the seq when its record is an event
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // with the LF
};
std::vector<ScannedLine> scan_lines(std::string_view file);

// The second and later good lines (each with its LF), leaving out every copy
// of the first line; empty with fewer than two good lines. Views into `file`.
std::vector<std::string_view> record_lines(std::string_view file);

// The file with its first line rewritten: the header object with "version" 5
// and its keys in ascending byte order, framed; every byte after the first
// line's LF unchanged.
std::expected<std::string, JournalError> upgrade_framing(std::string_view file);

}  // namespace zev::journal
