/*
 * Deletes a directory tree in two stages, a rename within the parent and then the slow removal, so
 * that an interruption leaves only a marked name behind. Each erase begins by sweeping such
 * leftovers from the parent. The marker in the name is the only link between the two: the sweep
 * finds its work by that text alone.
 */
#include "store/fs/erase.hpp"
#include "core/support/try.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace zev::fs {

std::filesystem::path erasing_name(const std::filesystem::path& dir, std::int64_t now_ms) {
    std::filesystem::path plain = dir;
    // A trailing slash leaves no filename: "/data/j/" becomes "/data/j", which at 1000 gives
    // "/data/j.erasing-1000".
    if (!plain.has_filename()) plain = plain.parent_path();
    return plain.parent_path() / (plain.filename().string() + ".erasing-" + std::to_string(now_ms));
}

IoResult<Erasure> erase_tree(const std::filesystem::path& dir, std::int64_t now_ms) {
    std::filesystem::path plain = dir;
    if (!plain.has_filename()) plain = plain.parent_path();
    std::filesystem::path parent = plain.parent_path();
    if (parent.empty()) parent = ".";
    sweep_erasing(parent);

    std::filesystem::path aside = erasing_name(plain, now_ms);
    // Two erases in one millisecond would share a name: step past a taken one.
    for (std::int64_t bump = 1; std::filesystem::symlink_status(aside).type() != std::filesystem::file_type::not_found;
         ++bump)
        aside = erasing_name(plain, now_ms + bump);
    if (std::rename(plain.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) return Erasure::absent;
        return std::unexpected(IoError::from_errno(errno));
    }
    // The rename must be durable before anything is deleted, or a crash could bring back the old
    // name over a partly emptied tree.
    ZEV_TRY(sync_directory(parent));
    std::error_code ec;
    std::filesystem::remove_all(aside, ec);
    if (ec) return std::unexpected(IoError::from_errno(ec.value()));
    return Erasure::removed;
}

void sweep_erasing(const std::filesystem::path& parent) {
    std::error_code ec;
    std::filesystem::directory_iterator it(parent, ec);
    if (ec) return;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (name.find(".erasing-") == std::string::npos) continue;
        std::error_code type_ec;
        // is_directory follows links, so a link to a directory needs the second test to be passed
        // over.
        if (!entry.is_directory(type_ec) || entry.is_symlink(type_ec)) continue;
        std::error_code remove_ec;
        std::filesystem::remove_all(entry.path(), remove_ec);
    }
}

}  // namespace zev::fs
