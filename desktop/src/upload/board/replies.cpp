/*
 * Hands each job on the login's rows to the caller's `clear` and counts the successes.
 */
#include "desktop/src/upload/board/replies.hpp"

#include <limits>

#include "store/fs/paths.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::upload::board {

std::uint32_t clear_uploads(const Board& board, const std::optional<std::string>& login,
                            const std::function<bool(const std::string& login, JobId job)>& clear) {
    if (!login || !fs::is_safe_component(*login)) return 0;
    std::uint32_t cleared = 0;
    for (const auto& [job, read] : board.rows(*login)) {
        // A false answer only leaves the job uncounted; the loop goes on to the next.
        if (clear(*login, job)) cleared = sat::next(cleared);
    }
    return cleared;
}

}  // namespace zev::upload::board
