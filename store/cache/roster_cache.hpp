#pragma once

// A job's sealed roster cache on disk, `<account folder>/<job>.roster`, and
// the names of every file beside it (each the roster path with a suffix
// appended). Writes are atomic and verified under the job's lock
// (`<job>.roster.lock`); reads take no lock and rely on the rename.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/sealed/roster_cache.hpp"
#include "store/cache/cache_fault.hpp"
#include "store/cache/verified_write.hpp"

namespace zev::store::cache::roster_cache {

using zev::sealed::roster_cache::CachedRoster;
using zev::sealed::roster_cache::Nonce;
using zev::sealed::roster_cache::SealError;
using zev::sealed::roster_cache::SealingKey;

inline constexpr std::uint64_t cap_bytes = 4194304;

struct RosterCacheWrite {
    roster::RosterDigest digest;  // of the roster as read back from the temporary
    bool durable = false;
};

struct RosterCacheWords {
    static constexpr CacheFaultWords words{"the roster cache", "no roster has been pulled for this job on this device",
                                           true, "3"};
};
static_assert(zev::sealed::roster_cache::version == 3, "the roster cache's words name the version it reads");

// Why a roster cache could not be read: "no roster has been pulled for this
// job on this device", "the roster cache could not be read: {}", the carried
// text, "the roster cache is version {}; this build reads 3", "the roster
// cache holds account {}'s job {}, which was not the one asked for", "the
// roster cache was not sealed under this key", "the roster cache key is all
// zero"
using RosterCacheFault = CacheFault<RosterCacheWords>;

// Opened, or the fault.
using RosterCacheRead = std::expected<CachedRoster, RosterCacheFault>;

// Why a roster write (or a reopen) did nothing.
class RosterCacheError {
public:
    enum class Kind : std::uint8_t { io, seal, unverified, closed };
    static RosterCacheError io(std::string text) { return RosterCacheError(Kind::io, std::move(text)); }
    static RosterCacheError seal(SealError error) { return RosterCacheError(Kind::seal, error.message()); }
    static RosterCacheError unverified(std::string text) { return RosterCacheError(Kind::unverified, std::move(text)); }
    static RosterCacheError closed() { return RosterCacheError(Kind::closed, {}); }
    Kind kind() const { return kind_; }
    // "the roster cache could not be written: {}", the seal error's text,
    // "the roster cache was written and would not open again ({}), so it was
    // not published", "this job was closed on this device, so its roster was
    // not published"
    std::string message() const;

private:
    RosterCacheError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// One file an erase could not remove.
struct RosterCacheRefusal {
    std::filesystem::path path;
    std::string reason;
    friend bool operator==(const RosterCacheRefusal&, const RosterCacheRefusal&) = default;
};

// `<account folder>/<job in decimal>.roster`.
std::filesystem::path roster_path(const std::filesystem::path& account_folder, JobId job);
// The roster path with ".refresh-held" appended.
std::filesystem::path refresh_held_beside(const std::filesystem::path& roster_path);

// Seals and publishes the roster: atomic, verified, under the job's lock,
// refused while the closing marker stands; removes the refresh-held marker.
std::expected<RosterCacheWrite, RosterCacheError> write(const std::filesystem::path& roster_path,
                                                        const CachedRoster& roster, const SealingKey& key,
                                                        const Nonce& nonce, bool skip_sync,
                                                        const DirectorySync& directory = system_directory_sync());

// The file's bytes, at most 4194304: not_here, could_not_be_read or
// unreadable ("the roster cache is larger than 4194304 bytes").
std::expected<std::string, RosterCacheFault> read_bounded(const std::filesystem::path& path);

// read_bounded, then open; open errors fold into faults.
RosterCacheRead read(const std::filesystem::path& roster_path, const SealingKey& key, std::string_view account,
                     JobId job);

// Reads a written temporary back and opens it; any fault or open error is
// `unverified` carrying its text.
std::expected<CachedRoster, RosterCacheError> verify(const std::filesystem::path& temporary, const SealingKey& key,
                                                     std::string_view account, JobId job);

// Removes the temporaries interrupted roster and access-code writes left
// beside the roster path, under the job's lock: every writer holds that lock
// for as long as its temporary exists, so each one found then was left by a
// write that died. The walk-up annex's belong to its own writer. With none
// there nothing is touched (no lock file is made); answers how many went.
fs::IoResult<std::size_t> sweep_temporaries(const std::filesystem::path& roster_path);

// Whether the job's closing marker stands; one that cannot be examined counts
// as standing.
bool marker_stands(const std::filesystem::path& roster_path);

// Removes `path`: appended to `erased` when removed, passed over when absent,
// a refusal with the error's text otherwise.
void unlink(const std::filesystem::path& path, std::vector<std::filesystem::path>& erased,
            std::vector<RosterCacheRefusal>& refusals);

}  // namespace zev::store::cache::roster_cache
