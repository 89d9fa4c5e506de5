/*
 * Checks `seen_of`, which turns a `board::UploadsShown` into the plainer `ViewSeen`. One test
 * passes eight rows with different standings through it and compares them by position. The other
 * takes a table of queue values, gives each a fresh view and compares the state, the signed-out
 * flag and, for stopped queues, the stop reason.
 */
#include "desktop/src/upload_life/seen.hpp"

#include <gtest/gtest.h>

namespace zev::upload::life {
namespace ZEV_TEST_FILE {

// The name is derived from the job, so job 3 is called "Job 3". The checks rebuild the same string
// from the row's position instead of keeping a second list of names.
board::UploadRow row(std::int64_t job, std::uint32_t press, board::RowShown standing) {
    board::UploadRow r;
    r.job = JobId{job};
    r.name = "Job " + std::to_string(job);
    r.press = press;
    r.standing = std::move(standing);
    return r;
}

TEST(ViewSeen, RowsKeepTheirOrderAndWhatTheNoticesRead) {
    board::UploadsShown shown;
    shown.queue = engine::Queue{engine::Queue::Running{JobId{2}}};
    board::RowShown::Uploading uploading;
    uploading.shown.filled = 990'000;
    board::RowShown::Ended ended;
    // Only the list lengths matter here, so the entries stay default-built. The three sizes differ
    // (2, 1, 3) so that swapped counts would fail the comparison below.
    ended.to_fix.resize(2);
    ended.not_uploaded.resize(1);
    ended.unconfirmed.resize(3);
    board::RowShown::Stopped stopped;
    // 12,350,000,000 does not fit in 32 bits, so narrowing the needed bytes on the way would show
    // up in the check.
    stopped.remedy = ledger::Remedy::free_space(12'350'000'000, 5);
    board::RowShown::Stopped for_everyone;
    for_everyone.remedy = ledger::Remedy::album_for_everyone({"A", "B"});
    // Jobs run from 1 to 8 in list order, so index i must come back holding job i + 1. That is
    // what proves the order was kept.
    shown.rows = {row(1, 1, {board::RowShown::Waiting{}}),
                  row(2, 4, {uploading}),
                  row(3, 1, {ended}),
                  row(4, 2, {stopped}),
                  row(5, 1, {for_everyone}),
                  row(6, 1, {board::RowShown::Discarded{}}),
                  row(7, 1, {board::RowShown::Interrupted{}}),
                  row(8, 1, {board::RowShown::Unreadable{}})};

    const ViewSeen seen = seen_of(shown);
    EXPECT_EQ(seen.queue.state, QueueSeen::State::running);
    // This has to be an ASSERT: the lines below index up to `rows[7]`, which must not be reached
    // with a shorter list.
    ASSERT_EQ(seen.rows.size(), 8u);
    for (std::size_t i = 0; i < seen.rows.size(); ++i) {
        EXPECT_EQ(seen.rows[i].job, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(seen.rows[i].name, "Job " + std::to_string(i + 1));
    }
    EXPECT_EQ(seen.rows[1].press, 4u);
    EXPECT_TRUE(std::holds_alternative<StandingSeen::Waiting>(seen.rows[0].standing.arm));
    // `std::get` throws when another alternative is held, so a wrong standing fails here too, not
    // only a wrong number.
    EXPECT_EQ(std::get<StandingSeen::Uploading>(seen.rows[1].standing.arm).filled, 990'000u);
    const auto& e = std::get<StandingSeen::Ended>(seen.rows[2].standing.arm);
    EXPECT_EQ(std::tuple(e.to_fix, e.not_uploaded, e.unconfirmed), std::tuple(2u, 1u, 3u));
    const auto& room = std::get<StandingSeen::Stopped>(seen.rows[3].standing.arm).remedy;
    EXPECT_EQ(room.kind, RemedySeen::Kind::free_space);
    EXPECT_EQ(std::pair(room.needed, room.free), std::pair(std::uint64_t{12'350'000'000}, std::uint64_t{5}));
    const auto& everyone = std::get<StandingSeen::Stopped>(seen.rows[4].standing.arm).remedy;
    EXPECT_EQ(everyone.kind, RemedySeen::Kind::album_for_everyone);
    EXPECT_EQ(everyone.albums, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(std::holds_alternative<StandingSeen::Discarded>(seen.rows[5].standing.arm));
    EXPECT_TRUE(std::holds_alternative<StandingSeen::Interrupted>(seen.rows[6].standing.arm));
    EXPECT_TRUE(std::holds_alternative<StandingSeen::Unreadable>(seen.rows[7].standing.arm));
}

TEST(ViewSeen, QueueStatesAndWhyTheyWait) {
    using Q = engine::Queue;
    struct Case {
        Q queue;
        QueueSeen::State state;
        bool signed_out;
        // Compared only for stopped queues. The idle and paused cases put `not_kept` here merely
        // to fill the field.
        QueueSeen::Stop stop;
    };
    // The two paused cases differ only in their reason: `SignedOut` must raise the flag and
    // `NotListed` must not.
    const Case cases[] = {
        {Q{Q::Idle{}}, QueueSeen::State::idle, false, QueueSeen::Stop::not_kept},
        {Q{Q::Paused{ledger::Pause::SignedOut{}}}, QueueSeen::State::paused, true, QueueSeen::Stop::not_kept},
        {Q{Q::Paused{ledger::Pause::NotListed{}}}, QueueSeen::State::paused, false, QueueSeen::Stop::not_kept},
        {Q{Q::Stopped{ledger::QueueStop::LoginRefused{}}}, QueueSeen::State::stopped, false,
         QueueSeen::Stop::login_refused},
        {Q{Q::Stopped{ledger::QueueStop::Unreachable{}}}, QueueSeen::State::stopped, false,
         QueueSeen::Stop::unreachable},
        {Q{Q::Stopped{ledger::QueueStop::NotKept{"disk"}}}, QueueSeen::State::stopped, false,
         QueueSeen::Stop::not_kept},
    };
    for (const auto& c : cases) {
        board::UploadsShown shown;
        shown.queue = c.queue;
        const QueueSeen seen = seen_of(shown).queue;
        EXPECT_EQ(seen.state, c.state);
        EXPECT_EQ(seen.paused_signed_out, c.signed_out);
        if (c.state == QueueSeen::State::stopped) {
            EXPECT_EQ(seen.stop, c.stop);
        }
    }
}

}  // namespace
}  // namespace zev::upload::life
