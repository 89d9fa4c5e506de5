#pragma once

// A job's walk-up annex on disk, the roster path with ".annex" appended:
// found, read with a 1 MiB cap and opened. This application never writes an
// annex; it only sweeps the temporaries an interrupted write left beside it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/annex/annex.hpp"
#include "core/domain/ids.hpp"
#include "store/cache/cache_fault.hpp"

namespace zev::store::cache::annex {

using zev::annex::Annex;

inline constexpr std::uint64_t cap_bytes = 1048576;

struct AnnexWords {
    static constexpr CacheFaultWords words{"the walk-up annex", "there is no walk-up annex here", false, {}};
};

// Why the store could not give an opened annex: "there is no walk-up annex
// here", "the walk-up annex could not be read: {}", "the walk-up annex is
// unreadable: {}", "the walk-up annex is version {}, which this build does
// not read", "the walk-up annex holds account {}'s job {}, which was not the
// one asked for", "the walk-up annex was not sealed under this key", "the
// walk-up annex key is all zero"
using AnnexFault = CacheFault<AnnexWords>;

// `<roster path>.annex`.
std::filesystem::path annex_path(const std::filesystem::path& roster_path);
// The 64 temporaries (attempts 0 to 63), then the annex itself.
std::vector<std::filesystem::path> annex_paths(const std::filesystem::path& roster_path);

// The file's bytes, at most 1048576: not_here, could_not_be_read, or
// unreadable ("the walk-up annex is larger than 1048576 bytes").
std::expected<std::string, AnnexFault> read_bounded(const std::filesystem::path& annex_path);

// Reads and opens the job's annex; open errors fold into faults.
std::expected<Annex, AnnexFault> read(const std::filesystem::path& roster_path, const sealed::SealingKey& key,
                                      std::string_view account, JobId job);

// Removes every temporary beside the annex, silently passing over names that
// are absent or will not go; never touches the annex. The caller holds the
// job's write lock.
void sweep_temporaries_under_lock(const std::filesystem::path& roster_path);

}  // namespace zev::store::cache::annex
