#pragma once

// The steps the cache writers share: the parent folder, a fresh temporary
// among 64 names, and the locked, verified publish of a job's sealed cache.
// All block; callers run them on the blocking pool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/fs/files.hpp"
#include "core/support/try.hpp"

namespace zev::store::cache {

inline constexpr std::uint32_t temporary_names = 64;

// Creates the folder that holds `path` and its missing ancestors (mode 0777
// before the process mask); an existing folder is fine. Answers the folder,
// "." for a path without one.
fs::IoResult<std::filesystem::path> create_parent(const std::filesystem::path& path);

// The store's atomic write of `text` at `target` (mode 0666, full sync of
// the temporary unless `skip_sync`, `check` run on it before the rename),
// leaving the directory sync to the caller. Called with the lock of the
// target's writers held, so every temporary found beside `target` was left by
// an interrupted write: all 64 names are removed first. Then tries them in
// order; a name that still exists (one that could not be removed) moves on,
// any other failure ends the write. When all exist: "all 64 temporary names
// beside {what} are taken", at the create step.
std::expected<void, fs::WriteFault> write_beside(const std::filesystem::path& target, std::string_view what,
                                                 std::string_view text, bool skip_sync,
                                                 const fs::CheckTemporary& check = {});

// Whether the closing marker beside a roster path stands: false only when
// examining it (links followed) fails because it does not exist.
bool closing_marker_stands(const std::filesystem::path& roster_path);

// Why a locked, verified publish did nothing.
struct PublishFault {
    enum class Kind : std::uint8_t { io, closed, unverified };
    Kind kind;
    std::string text;  // the I/O error's text, or the verifier's
};

template <class T>
struct Published {
    T verified;
    bool durable = false;
};

// How a publish flushes the folder it renamed into. The writers take one so
// a test can hand in a flush that fails or has to be retried.
class DirectorySync {
public:
    virtual ~DirectorySync() = default;
    virtual fs::IoResult<fs::DirectoryFlush> sync(const std::filesystem::path& dir) const = 0;
};

// The real flush (`fs::sync_directory`).
const DirectorySync& system_directory_sync();

namespace detail {

// Parent folder, the job's lock on the roster path, the closing marker.
std::expected<fs::Fd, PublishFault> hold_job(const std::filesystem::path& target,
                                             const std::filesystem::path& roster_path);
// The fault of a failed write: the verifier's text at the check, else the I/O error's.
PublishFault publish_fault(const fs::WriteFault& fault);
// The directory sync after the rename: true when it succeeded at its first attempt.
bool flushed(const std::filesystem::path& target, const DirectorySync& directory);

}  // namespace detail

// Publishes `text` at `target`, a file of the job whose roster path is
// `roster_path`: creates the folder, takes the job's lock, refuses while the
// closing marker stands, writes a fresh temporary (full sync unless
// `skip_sync`), closes it and has `verify(temporary)` read it back and open
// it (an std::expected<T, std::string>), then renames it over the target and
// syncs the directory through `directory`. The target is untouched before the rename; a failure
// after the temporary exists removes it. `after(verified)` runs still under
// the lock. `durable` is true only when nothing was skipped and the directory
// flushed at its first attempt; a failed directory sync only clears it.
template <class Verify, class After>
auto locked_verified_write(const std::filesystem::path& target, const std::filesystem::path& roster_path,
                           std::string_view text, std::string_view what, bool skip_sync, Verify&& verify, After&& after,
                           const DirectorySync& directory)
    -> std::expected<Published<typename std::invoke_result_t<Verify, const std::filesystem::path&>::value_type>,
                     PublishFault> {
    using Verified = typename std::invoke_result_t<Verify, const std::filesystem::path&>::value_type;
    const fs::Fd lock = ZEV_TRY(detail::hold_job(target, roster_path));
    std::optional<Verified> verified;
    auto written = write_beside(target, what, text, skip_sync, [&](const std::filesystem::path& temporary) {
        auto opened = verify(temporary);
        if (!opened) return fs::IoResult<void>(std::unexpected(fs::IoError::other(std::move(opened).error())));
        verified.emplace(std::move(*opened));
        return fs::IoResult<void>{};
    });
    if (!written) return std::unexpected(detail::publish_fault(written.error()));
    const bool durable = detail::flushed(target, directory) && !skip_sync;
    after(*verified);
    return Published<Verified>{std::move(*verified), durable};
}

}  // namespace zev::store::cache
