#pragma once

// The reply of Clear on the uploads view (the set-aside reply is the upload
// record's `SetAside`); Stop on a row and marking photos to fix as done
// answer as the engine's replies (engine/replies.hpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "desktop/src/upload/engine/replies.hpp"
#include "provider/values.hpp"
#include "wire/types.hpp"

namespace zev::upload::board {

// Asks the record of every job on the board's rows for the login to clear
// itself, in ascending job order, through `clear` (the engine's, which takes
// the time for each job as it writes); answers how many did (saturating).
// Nobody signed in: 0.
std::uint32_t clear_uploads(const Board& board, const std::optional<std::string>& login,
                            const std::function<bool(const std::string& login, JobId job)>& clear);

}  // namespace zev::upload::board
