/*
 * Stores one sealed roster per job, reads it back under size and identity checks, and clears away
 * what interrupted writes left. Both read and write go through read_bounded, so the size limit
 * that applies to a later read also applies to the temporary before it is published. Failures of
 * reading travel as RosterCacheFault, those of writing as RosterCacheError, whose message wraps or
 * passes on the stored text by kind.
 */
#include "store/cache/roster_cache.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"
#include "core/support/try.hpp"

namespace zev::store::cache::roster_cache {

std::string RosterCacheError::message() const {
    switch (kind_) {
        case Kind::io:
            return fmt::format("the roster cache could not be written: {}", text_);
        case Kind::seal:
            // The seal error's text is already a full sentence, so it gets no prefix.
            return text_;
        case Kind::unverified:
            return fmt::format("the roster cache was written and would not open again ({}), so it was not published",
                               text_);
        case Kind::closed:
            return "this job was closed on this device, so its roster was not published";
    }
    return {};
}

// The other names of a job's files are built by appending to this path, so job 7 has "7.roster",
// "7.roster.codes" and "7.roster.refresh-held" side by side.
std::filesystem::path roster_path(const std::filesystem::path& account_folder, JobId job) {
    return account_folder / fmt::format("{}.roster", job.value);
}

// Works from the fixed set of names a writer can pick, temporary_names for each of the two
// targets, instead of listing the folder. Files with other names are therefore left alone.
fs::IoResult<std::size_t> sweep_temporaries(const std::filesystem::path& roster_path) {
    std::filesystem::path codes = roster_path;
    codes += ".codes";
    std::vector<std::filesystem::path> names;
    for (const std::filesystem::path& target : {roster_path, codes})
        for (std::uint32_t attempt = 0; attempt < temporary_names; ++attempt)
            names.push_back(fs::temporary_beside(target, attempt));
    const auto there = [](const std::filesystem::path& path) {
        // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
        // there, and unlink would remove the link.
        struct stat status{};
        return ::lstat(path.c_str(), &status) == 0;
    };
    // This look is made without the lock, so a name found here may belong to a write still
    // running. That is why nothing is removed until the lock is held.
    if (std::ranges::none_of(names, there)) return 0;
    auto lock = fs::hold_write_lock(roster_path);
    if (!lock) return std::unexpected(lock.error());
    std::size_t removed = 0;
    // A name that has gone since the look simply fails to unlink and is not counted: with three
    // seen and one since renamed by its writer, the answer is 2. Other unlink failures are passed
    // over too.
    for (const std::filesystem::path& path : names)
        if (::unlink(path.c_str()) == 0) ++removed;
    return removed;
}

std::filesystem::path refresh_held_beside(const std::filesystem::path& roster_path) {
    std::filesystem::path marker = roster_path;
    marker += ".refresh-held";
    return marker;
}

std::expected<std::string, RosterCacheFault> read_bounded(const std::filesystem::path& path) {
    auto bytes = fs::read_whole(path, cap_bytes);
    if (bytes) return std::move(*bytes);
    const fs::ReadError& e = bytes.error();
    if (e.fault == fs::ReadFault::too_large)
        return std::unexpected(
            RosterCacheFault::unreadable(fmt::format("the roster cache is larger than {} bytes", cap_bytes)));
    // Tested before the general case, so a job without a stored roster is told apart from an I/O
    // failure.
    if (e.io.not_found()) return std::unexpected(RosterCacheFault::not_here());
    return std::unexpected(RosterCacheFault::could_not_be_read(e.io.message()));
}

RosterCacheRead read(const std::filesystem::path& roster_path, const SealingKey& key, std::string_view account,
                     JobId job) {
    auto bytes = ZEV_TRY(read_bounded(roster_path));
    // The account and job are those the caller expects, not ones taken from the file, so a roster
    // stored under the wrong name is refused.
    auto opened = zev::sealed::roster_cache::open(key, account, job, bytes);
    if (!opened) return std::unexpected(RosterCacheFault::from_open_error(opened.error()));
    return std::move(*opened);
}

// The callback in write goes through the same read and open steps itself, because it needs the
// digest and plain text errors. A change to how a temporary is checked belongs in both.
std::expected<CachedRoster, RosterCacheError> verify(const std::filesystem::path& temporary, const SealingKey& key,
                                                     std::string_view account, JobId job) {
    auto bytes = read_bounded(temporary);
    if (!bytes) return std::unexpected(RosterCacheError::unverified(bytes.error().message()));
    auto opened = zev::sealed::roster_cache::open(key, account, job, *bytes);
    if (!opened) return std::unexpected(RosterCacheError::unverified(opened.error().message()));
    return std::move(*opened);
}

std::expected<RosterCacheWrite, RosterCacheError> write(const std::filesystem::path& roster_path,
                                                        const CachedRoster& roster, const SealingKey& key,
                                                        const Nonce& nonce, bool skip_sync,
                                                        const DirectorySync& directory) {
    // Sealed before any file is touched, so a seal error leaves the stored roster as it was.
    auto text = zev::sealed::roster_cache::seal(key, nonce, roster);
    if (!text) return std::unexpected(RosterCacheError::seal(text.error()));
    // Temporary, full sync, read back and open, rename, directory sync: a
    // crash leaves the old roster or the new one, and never one that will
    // not open.
    auto published = locked_verified_write(
        roster_path, roster_path, *text, "the roster cache", skip_sync,
        [&](const std::filesystem::path& temporary) -> std::expected<roster::RosterDigest, std::string> {
            auto opened = read_bounded(temporary);
            if (!opened) return std::unexpected(opened.error().message());
            // Opens with the key just used and the roster's own account and job, which shows that
            // a later read with the same three can succeed.
            auto back = zev::sealed::roster_cache::open(key, roster.account, roster.job, *opened);
            if (!back) return std::unexpected(back.error().message());
            // The digest is taken from the reopened roster, so the caller learns what the file
            // holds and not merely what was passed in.
            return back->roster.digest();
        },
        [&](const roster::RosterDigest&) { fs::remove_temporary(refresh_held_beside(roster_path)); }, directory);
    if (!published) {
        // Each kind returns, so the line after this block runs only with a published value.
        switch (published.error().kind) {
            case PublishFault::Kind::closed:
                return std::unexpected(RosterCacheError::closed());
            case PublishFault::Kind::unverified:
                return std::unexpected(RosterCacheError::unverified(std::move(published.error().text)));
            case PublishFault::Kind::io:
                return std::unexpected(RosterCacheError::io(std::move(published.error().text)));
        }
    }
    return RosterCacheWrite{published->verified, published->durable};
}

bool marker_stands(const std::filesystem::path& roster_path) { return closing_marker_stands(roster_path); }

// Collects results instead of stopping, so a caller can go through several paths with the same two
// lists and one refusal does not keep the rest from being tried.
void unlink(const std::filesystem::path& path, std::vector<std::filesystem::path>& erased,
            std::vector<RosterCacheRefusal>& refusals) {
    // The leading :: is needed: without it the name would find this function and not the system
    // call.
    if (::unlink(path.c_str()) == 0) {
        erased.push_back(path);
        return;
    }
    // errno is copied at once, because a later library call may overwrite it.
    int code = errno;
    if (code == ENOENT) return;
    refusals.push_back(RosterCacheRefusal{path, fs::IoError::from_errno(code).message()});
}

}  // namespace zev::store::cache::roster_cache
