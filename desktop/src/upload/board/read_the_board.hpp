#pragma once

// The full reading of the uploads board for the signed-in login: at launch,
// after a sign-in and after a session restore.

#include <functional>
#include <optional>

#include "core/sealed/envelope.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "desktop/src/upload/confirm/read.hpp"

namespace zev::upload::board {

// What the full reading needs beside the board.
struct BoardNeeds {
    confirm::SignedIn& signed_in;
    ledger::Ledgers& ledgers;
    const jobs::Where& where;
    // The roster sealing key, or nothing when it cannot be had.
    std::function<std::optional<sealed::SealingKey>()> sealing_key;
    // Drops the kept reading of another login's queue.
    std::function<void()> forget_elsewhere;
};

// Reads every job folder of the signed-in login into the board (unless
// `force` is off and the board already holds that login), names the board,
// and wakes the record-change notifier once. Nobody signed in: nothing.
void read_the_board(Board& board, BoardNeeds& needs, bool force);

}  // namespace zev::upload::board
