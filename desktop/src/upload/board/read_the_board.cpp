/*
 * Refreshes the readings if needed, then the names, then wakes the listeners, so they find both in
 * place.
 */
#include "desktop/src/upload/board/read_the_board.hpp"

#include "desktop/src/upload/board/names.hpp"

namespace zev::upload::board {

void read_the_board(Board& board, BoardNeeds& needs, bool force) {
    const std::optional<std::string> login = whose(needs.signed_in);
    if (!login) return;
    if (force || board.account() != login) {
        if (needs.forget_elsewhere) needs.forget_elsewhere();
        board.read_all(needs.ledgers, needs.where, *login);
    }
    // Runs even when the reading was skipped, so names still lacking are filled in.
    name_the_board(board, needs.where, needs.signed_in, needs.sealing_key ? needs.sealing_key() : std::nullopt);
    needs.ledgers.changes().wake();
}

}  // namespace zev::upload::board
