/*
 * Keeps a list of jobs in one file under a revision number that moves on with the writes. The read
 * function sorts what it finds into three optional parts, and write uses them to decide whether to
 * stop, whether a diff is possible and which revision comes next. The lock has to be taken before
 * that read, since diff and revision must describe the very list being replaced.
 */
#include "store/cache/jobs_cache.hpp"

#include <fmt/format.h>
#include <limits>

#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::store::cache::jobs_cache {

JobsCacheRead read(const std::filesystem::path& path) {
    auto bytes = fs::read_whole(path, cap_bytes);
    if (!bytes) {
        const fs::ReadError& e = bytes.error();
        if (e.fault == fs::ReadFault::too_large)
            return JobsCacheRead{std::nullopt, std::nullopt,
                                 JobsCacheFault{JobsCacheFault::Kind::unreadable,
                                                fmt::format("the file is larger than {} bytes", cap_bytes)}};
        // No part is set, not even a fault, so write treats a missing file as an empty list.
        if (e.io.not_found()) return {};
        return JobsCacheRead{std::nullopt, std::nullopt,
                             JobsCacheFault{JobsCacheFault::Kind::could_not_be_read, e.io.message()}};
    }
    auto held = zev::sealed::jobs_cache::decode(*bytes);
    if (held) {
        std::uint64_t revision = held->revision;
        return JobsCacheRead{revision, std::move(*held), std::nullopt};
    }
    // Text that does not decode may still yield a revision: if it claims 41, the file that
    // replaces it gets 42 instead of starting over at 1.
    return JobsCacheRead{zev::sealed::jobs_cache::claimed_revision(*bytes), std::nullopt, std::move(held).error()};
}

std::expected<JobsWritten, JobsCacheError> write(const std::filesystem::path& path, std::span<const Job> jobs,
                                                 std::int64_t pulled_at_ms, bool skip_sync,
                                                 const DirectorySync& directory) {
    auto io = [](std::string text) {
        return std::unexpected(JobsCacheError{JobsCacheError::Kind::io, std::move(text)});
    };
    // The folder must exist before the lock file can be made in it; the result is kept for the
    // directory sync at the end.
    auto dir = create_parent(path);
    if (!dir) return io(dir.error().message());
    auto lock = fs::hold_write_lock(path);
    if (!lock) return io(lock.error().message());

    JobsCacheRead stored = read(path);
    // Only this fault stops the write, since the stored revision is then unknown and a replacement
    // would restart at 1. Other faults go on without a diff.
    if (stored.fault && stored.fault->kind == JobsCacheFault::Kind::could_not_be_read) return io(stored.fault->text);
    std::optional<JobsDiff> diff;
    if (!stored.fault) {
        std::span<const Job> before = stored.held ? std::span<const Job>(stored.held->jobs) : std::span<const Job>();
        diff = zev::sealed::jobs_cache::diff(before, jobs);
    }
    std::uint64_t revision = 1;
    if (stored.revision) {
        // A stored 7 gives 8, and the largest value stays where it is instead of wrapping to 0.
        revision = sat::next(*stored.revision);
    }
    auto text = zev::sealed::jobs_cache::encode(jobs, revision, pulled_at_ms);
    if (!text) return std::unexpected(JobsCacheError{JobsCacheError::Kind::encode, std::move(text).error()});

    // The store's atomic write: a crash leaves the old list or the new one.
    // Unlike the sealed caches it is not read back.
    if (auto written = write_beside(path, "the jobs cache", *text, skip_sync); !written)
        return io(written.error().io.message());
    if (!skip_sync) {
        // By now the new list is already in place, so after this error a retry diffs against it
        // and moves the revision on once more.
        if (auto flushed = directory.sync(*dir); !flushed) return io(flushed.error().message());
    }
    return JobsWritten{std::move(diff), revision};
}

}  // namespace zev::store::cache::jobs_cache
