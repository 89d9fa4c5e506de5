#pragma once

// The jobs cache document ("zev.jobs-cache", version 1): the last jobs list
// pulled from the platform, plain pretty JSON with a revision that every
// write moves on by one.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/domain/job.hpp"

namespace zev::sealed::jobs_cache {

inline constexpr std::string_view format_word = "zev.jobs-cache";
inline constexpr std::uint32_t version = 1;

struct HeldJobs {
    std::vector<Job> jobs;  // in file order
    std::uint64_t revision = 0;
    std::int64_t pulled_at_ms = 0;
    friend bool operator==(const HeldJobs&, const HeldJobs&) = default;
};

// Ids ascending in each list.
struct JobsDiff {
    std::vector<JobId> added;
    std::vector<JobId> removed;
    std::vector<JobId> changed;
    friend bool operator==(const JobsDiff&, const JobsDiff&) = default;
};

// Why a stored jobs cache could not be used. Carries no sentence of its own;
// `text` is the I/O error's text (could_not_be_read) or the reader's message
// or size refusal (unreadable), `format` the claimed word, `version` the
// claimed version.
struct JobsCacheFault {
    enum class Kind : std::uint8_t { could_not_be_read, unreadable, format, version };
    Kind kind;
    std::string text;
    std::uint32_t claimed_version = 0;
    friend bool operator==(const JobsCacheFault&, const JobsCacheFault&) = default;
};

// The file's text: the document written pretty (two-space indent) and one
// LF; keys format, version, revision, pulled_at_ms, jobs. A failure is the
// JSON writer's text.
std::expected<std::string, std::string> encode(std::span<const Job> jobs, std::uint64_t revision,
                                               std::int64_t pulled_at_ms);

// Reads format and version first (unreadable, format, version), then the
// whole document (unreadable).
std::expected<HeldJobs, JobsCacheFault> decode(std::string_view text);

// The revision the text claims when its top level still reads as the
// preamble with this format word (the version is not looked at).
std::optional<std::uint64_t> claimed_revision(std::string_view text);

// What changed from `stored` to `fresh`; a list naming an id twice is taken
// by its later entry.
JobsDiff diff(std::span<const Job> stored, std::span<const Job> fresh);

}  // namespace zev::sealed::jobs_cache
