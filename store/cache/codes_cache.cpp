/*
 * Seals a job's access codes into a file beside its roster and opens them again. A read goes from
 * path to size-limited bytes to opened codes, and each failure on the way becomes a
 * CodesCacheFault. A write seals in memory first, then hands the text to locked_verified_write
 * with a callback that opens the temporary through verify, using the same key, account and job.
 */
#include "store/cache/codes_cache.hpp"

#include <fmt/format.h>

#include "store/cache/roster_cache.hpp"
#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"
#include "core/support/try.hpp"

namespace zev::store::cache::codes_cache {

// Appends to the file name with +=, not /, so job 7 gives "7.roster.codes" in the account folder.
// sweep_temporaries in the roster cache builds this suffix by itself, so the two must change
// together.
std::filesystem::path codes_path(const std::filesystem::path& account_folder, JobId job) {
    std::filesystem::path path = roster_cache::roster_path(account_folder, job);
    path += ".codes";
    return path;
}

std::expected<std::string, CodesCacheFault> read_bounded(const std::filesystem::path& path) {
    auto bytes = fs::read_whole(path, cap_bytes);
    if (bytes) return std::move(*bytes);
    const fs::ReadError& e = bytes.error();
    if (e.fault == fs::ReadFault::too_large)
        return std::unexpected(
            CodesCacheFault::unreadable(fmt::format("the codes cache is larger than {} bytes", cap_bytes)));
    // Absence gets its own fault, so a caller can tell that nothing is cached from a read that
    // failed.
    if (e.io.not_found()) return std::unexpected(CodesCacheFault::not_here());
    return std::unexpected(CodesCacheFault::could_not_be_read(e.io.message()));
}

CodesCacheRead read(const std::filesystem::path& account_folder, const SealingKey& key, std::string_view account,
                    JobId job) {
    auto bytes = ZEV_TRY(read_bounded(codes_path(account_folder, job)));
    // The account and job asked for go in with the key, so a file holding another job's codes is a
    // fault even when its name fits.
    auto opened = zev::sealed::codes_cache::open(key, account, job, bytes);
    if (!opened) return std::unexpected(CodesCacheFault::from_open_error(opened.error()));
    return std::move(*opened);
}

// Takes a full path, because the temporary it checks does not yet sit at codes_path. Read faults
// and open errors both become unverified, and only their text is kept.
std::expected<CachedCodes, CodesCacheError> verify(const std::filesystem::path& path, const SealingKey& key,
                                                   std::string_view account, JobId job) {
    auto bytes = read_bounded(path);
    if (!bytes) return std::unexpected(CodesCacheError{CodesCacheError::Kind::unverified, bytes.error().message()});
    auto opened = zev::sealed::codes_cache::open(key, account, job, *bytes);
    if (!opened) return std::unexpected(CodesCacheError{CodesCacheError::Kind::unverified, opened.error().message()});
    return std::move(*opened);
}

std::expected<CodesWritten, CodesCacheError> write(const std::filesystem::path& account_folder,
                                                   const CachedCodes& codes, const SealingKey& key, const Nonce& nonce,
                                                   bool skip_sync, const DirectorySync& directory) {
    // Sealing comes before the publishing step, so a seal error returns with the stored file
    // untouched.
    auto text = zev::sealed::codes_cache::seal(key, nonce, codes);
    if (!text) return std::unexpected(CodesCacheError{CodesCacheError::Kind::seal, text.error().message()});
    const std::filesystem::path target = codes_path(account_folder, codes.job);
    // The first path is the file to replace; this one names the lock and closing marker, so codes
    // and roster writes of one job exclude each other.
    const std::filesystem::path roster = roster_cache::roster_path(account_folder, codes.job);
    // Temporary, full sync, read back and open, rename, directory sync, all
    // under the job's roster lock.
    auto published = locked_verified_write(
        target, roster, *text, "the codes cache", skip_sync,
        [&](const std::filesystem::path& temporary) -> std::expected<std::uint32_t, std::string> {
            auto back = verify(temporary, key, codes.account, codes.job);
            if (!back) return std::unexpected(std::move(back.error().text));
            // The count comes from the codes as reopened, not from the argument, and reaches the
            // caller as published->verified.
            return zev::sealed::codes_cache::count(back->codes);
        },
        [](std::uint32_t) {}, directory);
    if (!published) {
        switch (published.error().kind) {
            case PublishFault::Kind::closed:
                return std::unexpected(CodesCacheError{CodesCacheError::Kind::closed, {}});
            case PublishFault::Kind::unverified:
                return std::unexpected(CodesCacheError{CodesCacheError::Kind::unverified, published.error().text});
            case PublishFault::Kind::io:
                return std::unexpected(CodesCacheError{CodesCacheError::Kind::io, published.error().text});
        }
    }
    return CodesWritten{published->verified, published->durable};
}

}  // namespace zev::store::cache::codes_cache
