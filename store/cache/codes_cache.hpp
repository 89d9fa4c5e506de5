#pragma once

// A job's sealed access-code cache on disk, the roster path with ".codes"
// appended. It shares the roster's folder, lock and closing marker.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/domain/ids.hpp"
#include "core/sealed/codes_cache.hpp"
#include "store/cache/cache_fault.hpp"
#include "store/cache/verified_write.hpp"

namespace zev::store::cache::codes_cache {

using zev::sealed::codes_cache::CachedCodes;
using zev::sealed::codes_cache::Nonce;
using zev::sealed::codes_cache::SealError;
using zev::sealed::codes_cache::SealingKey;

inline constexpr std::uint64_t cap_bytes = 1048576;

struct CodesCacheWords {
    static constexpr CacheFaultWords words{"the codes cache", "there is no codes cache here", false, {}};
};

// Why the store could not read the cache: "there is no codes cache here",
// "the codes cache could not be read: {}", "the codes cache is unreadable:
// {}", "the codes cache is version {}, which this build does not read", "the
// codes cache holds account {}'s job {}, which was not the one asked for",
// "the codes cache was not sealed under this key", "the codes cache key is
// all zero"
using CodesCacheFault = CacheFault<CodesCacheWords>;

// The opened codes, or the fault.
using CodesCacheRead = std::expected<CachedCodes, CodesCacheFault>;

// Why a write did nothing; no sentence of its own is shown to anyone.
struct CodesCacheError {
    enum class Kind : std::uint8_t { seal, closed, io, unverified };
    Kind kind;
    std::string text;  // the seal error's, I/O error's or verifier's text
};

struct CodesWritten {
    std::uint32_t codes = 0;  // the count as read back
    bool durable = false;
};

// `<account folder>/<job>.roster.codes`.
std::filesystem::path codes_path(const std::filesystem::path& account_folder, JobId job);

// The file's bytes, at most 1048576: not_here, could_not_be_read or
// unreadable ("the codes cache is larger than 1048576 bytes").
std::expected<std::string, CodesCacheFault> read_bounded(const std::filesystem::path& path);

// read_bounded at codes_path, then open; open errors fold into faults.
CodesCacheRead read(const std::filesystem::path& account_folder, const SealingKey& key, std::string_view account,
                    JobId job);

// Seals the codes and publishes them: atomic, verified, under the job's roster
// lock, refused while the closing marker stands. The codes' account and job
// name the file.
std::expected<CodesWritten, CodesCacheError> write(const std::filesystem::path& account_folder,
                                                   const CachedCodes& codes, const SealingKey& key, const Nonce& nonce,
                                                   bool skip_sync,
                                                   const DirectorySync& directory = system_directory_sync());

// Reads a written temporary back and opens it; failure is `unverified` with
// the fault's or open error's message.
std::expected<CachedCodes, CodesCacheError> verify(const std::filesystem::path& path, const SealingKey& key,
                                                   std::string_view account, JobId job);

}  // namespace zev::store::cache::codes_cache
