/*
 * Names a job's annex from its roster path, reads and opens it, and clears temporaries beside it.
 * read goes from path to bounded bytes to opened annex and stops at the first fault. The sweep
 * takes its names from annex_paths, so both agree on them.
 */
#include "store/cache/annex.hpp"

#include <fmt/format.h>

#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"
#include "core/support/try.hpp"

namespace zev::store::cache::annex {

std::filesystem::path annex_path(const std::filesystem::path& roster_path) {
    std::filesystem::path path = roster_path;
    // += extends the file name itself, where /= would add a directory level: "a/7.x" becomes
    // "a/7.x.annex".
    path += ".annex";
    return path;
}

std::vector<std::filesystem::path> annex_paths(const std::filesystem::path& roster_path) {
    const std::filesystem::path annex = annex_path(roster_path);
    std::vector<std::filesystem::path> paths;
    paths.reserve(temporary_names + 1);
    for (std::uint32_t attempt = 0; attempt < temporary_names; ++attempt)
        paths.push_back(fs::temporary_beside(annex, attempt));
    paths.push_back(annex);
    return paths;
}

std::expected<std::string, AnnexFault> read_bounded(const std::filesystem::path& annex_path) {
    auto bytes = fs::read_whole(annex_path, cap_bytes);
    if (bytes) return std::move(*bytes);
    const fs::ReadError& e = bytes.error();
    // Tested before the I/O error, so an oversized file is reported as unreadable and not as a
    // failed read.
    if (e.fault == fs::ReadFault::too_large)
        return std::unexpected(
            AnnexFault::unreadable(fmt::format("the walk-up annex is larger than {} bytes", cap_bytes)));
    if (e.io.not_found()) return std::unexpected(AnnexFault::not_here());
    return std::unexpected(AnnexFault::could_not_be_read(e.io.message()));
}

std::expected<Annex, AnnexFault> read(const std::filesystem::path& roster_path, const sealed::SealingKey& key,
                                      std::string_view account, JobId job) {
    // ZEV_TRY returns a read fault to the caller unchanged.
    auto bytes = ZEV_TRY(read_bounded(annex_path(roster_path)));
    auto opened = zev::annex::open(key, account, job, bytes);
    if (!opened) return std::unexpected(AnnexFault::from_open_error(opened.error()));
    return std::move(*opened);
}

void sweep_temporaries_under_lock(const std::filesystem::path& roster_path) {
    const std::filesystem::path annex = annex_path(roster_path);
    for (const std::filesystem::path& path : annex_paths(roster_path)) {
        // annex_paths ends with the annex itself, so this test is what keeps the sweep from
        // deleting it.
        if (path != annex) fs::remove_temporary(path);
    }
}

}  // namespace zev::store::cache::annex
