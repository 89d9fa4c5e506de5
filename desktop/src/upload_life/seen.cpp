/*
 * Reduces the board's uploads view to the plain values that notices and progress are worked out
 * from. `seen_of` converts the queue once and then each row in the order shown, visiting the
 * variants of the engine, the ledger and the board.
 */
#include "desktop/src/upload_life/seen.hpp"

namespace zev::upload::life {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. There is no catch-all
// arm, so a new alternative in a visited variant stops the build until it is handled here.
template <class... F>
struct Arms : F... {
    using F::operator()...;
};

QueueSeen queue_of(const engine::Queue& queue) {
    using Q = engine::Queue;
    return std::visit(
        Arms{
            [](const Q::Idle&) { return QueueSeen{QueueSeen::State::idle}; },
            [](const Q::Running&) { return QueueSeen{QueueSeen::State::running}; },
            [](const Q::Paused& paused) {
                QueueSeen seen{QueueSeen::State::paused};
                // Other reasons for a pause are not told apart; they leave the flag false.
                seen.paused_signed_out = std::holds_alternative<ledger::Pause::SignedOut>(paused.pause.value);
                return seen;
            },
            [](const Q::Stopped& stopped) {
                QueueSeen seen{QueueSeen::State::stopped};
                seen.stop = std::visit(
                    Arms{
                        [](const ledger::QueueStop::LoginRefused&) { return QueueSeen::Stop::login_refused; },
                        [](const ledger::QueueStop::Unreachable&) { return QueueSeen::Stop::unreachable; },
                        [](const ledger::QueueStop::NotKept&) { return QueueSeen::Stop::not_kept; },
                    },
                    stopped.stop.value);
                return seen;
            },
        },
        queue.value);
}

StandingSeen standing_of(const board::RowShown& row) {
    using R = board::RowShown;
    using S = StandingSeen;
    return std::visit(
        Arms{
            [](const R::Waiting&) { return S{S::Waiting{}}; },
            [](const R::Uploading& up) { return S{S::Uploading{up.shown.filled}}; },
            [](const R::Ended& ended) {
                // Only the sizes of the lists are kept. All three fields have the same type and
                // are filled by position, so swapping two would still compile: 3 to fix and 1
                // unconfirmed must give {3, 0, 1}.
                return S{S::Ended{ended.to_fix.size(), ended.not_uploaded.size(), ended.unconfirmed.size()}};
            },
            [](const R::Stopped& stopped) { return S{S::Stopped{stopped.remedy}}; },
            [](const R::Discarded&) { return S{S::Discarded{}}; },
            [](const R::Interrupted&) { return S{S::Interrupted{}}; },
            [](const R::Unreadable&) { return S{S::Unreadable{}}; },
        },
        row.value);
}

}  // namespace

ViewSeen seen_of(const board::UploadsShown& shown) {
    ViewSeen seen{queue_of(shown.queue), {}};
    seen.rows.reserve(shown.rows.size());
    for (const board::UploadRow& row : shown.rows)
        seen.rows.push_back(RowSeen{row.job.value, row.press, row.name, standing_of(row.standing)});
    return seen;
}

}  // namespace zev::upload::life
