#pragma once

// The jobs cache file, "jobs.json" in the login's Jobs folder, with its own
// lock "jobs.json.lock". Every write moves the stored revision on by one and
// answers how the new list differs from the stored one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/domain/job.hpp"
#include "core/sealed/jobs_cache.hpp"
#include "store/cache/verified_write.hpp"

namespace zev::store::cache::jobs_cache {

using zev::sealed::jobs_cache::HeldJobs;
using zev::sealed::jobs_cache::JobsCacheFault;
using zev::sealed::jobs_cache::JobsDiff;

inline constexpr std::uint64_t cap_bytes = 8388608;

// Each part present or absent: a missing file has none; a decoded file has
// revision and held; a file that would not decode has the fault and, when it
// still claims one, the revision.
struct JobsCacheRead {
    std::optional<std::uint64_t> revision;
    std::optional<HeldJobs> held;
    std::optional<JobsCacheFault> fault;
};

// Why a write did nothing: an I/O step failed or the stored file could not be
// read (io), or the document would not serialise (encode).
struct JobsCacheError {
    enum class Kind : std::uint8_t { io, encode };
    Kind kind;
    std::string text;
};

struct JobsWritten {
    std::optional<JobsDiff> diff;  // absent when the stored file was unreadable
    std::uint64_t revision = 0;
};

// Never fails outright: every problem is in the fault part.
JobsCacheRead read(const std::filesystem::path& path);

// Under "jobs.json.lock": reads the stored list, diffs it, writes the new one
// with the next revision (saturating) through a fresh temporary, full sync,
// rename and directory sync (both syncs left out with `skip_sync`; a failed
// directory sync is the I/O error, as any other step's). A stored file that exists but
// cannot be read blocks the write; one that does not decode is replaced.
std::expected<JobsWritten, JobsCacheError> write(const std::filesystem::path& path, std::span<const Job> jobs,
                                                 std::int64_t pulled_at_ms, bool skip_sync,
                                                 const DirectorySync& directory = system_directory_sync());

}  // namespace zev::store::cache::jobs_cache
