/*
 * Deletes a job's "peers" directory and the lock file beside it while holding that store's journal
 * lock, and reports the result as a kind plus, for refusals, the error text.
 */
#include "store/peers/removal.hpp"

#include <system_error>

#include "store/fs/files.hpp"

namespace zev::peers {

store::retention::PeersRemoval remove_peers_store(const std::filesystem::path& job_directory) {
    using Removal = store::retention::PeersRemoval;
    const auto store = job_directory / "peers";
    const auto lock_file = fs::lock_path(store);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as present.
    const bool had_store = std::filesystem::exists(std::filesystem::symlink_status(store, ec));
    const bool had_lock = std::filesystem::exists(std::filesystem::symlink_status(lock_file, ec));
    if (!had_store && !had_lock) return {Removal::Kind::absent, {}};

    auto lock = fs::hold_journal_lock(store);
    if (!lock) return {Removal::Kind::refused, lock.error().message()};
    if (!*lock) return {Removal::Kind::held, {}};
    // remove_all treats a missing directory as success, so a leftover lock file alone is still
    // cleared below.
    std::filesystem::remove_all(store, ec);
    if (ec) return {Removal::Kind::refused, ec.message()};
    std::filesystem::remove(lock_file, ec);
    if (ec) return {Removal::Kind::refused, ec.message()};
    return {Removal::Kind::removed, {}};
}

}  // namespace zev::peers
