/*
 * Covers the board's answers to the page's requests, and the pass that brings the board up to
 * date. Replies turn into fixed outcome words, and the handlers take the login as an optional plus
 * a callback that does the work, so the tests can see whether and how often the callback ran.
 * read_the_board is checked for when it goes to disk, when it forgets kept logins and when it
 * wakes whoever waits for changes.
 */
#include "desktop/src/upload/board/replies.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/src/upload/board/read_the_board.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::board {
namespace ZEV_TEST_FILE {

using fs::testing::TempDir;

const std::string photo = "0123abcd-0000-0000-0000-000000000000";

// The login is whatever the test puts in held; leaving it unset means nobody is signed in.
struct FakeSignedIn final : confirm::SignedIn {
    std::optional<std::string> held;
    std::optional<std::string> holding_login() override { return held; }
    std::optional<std::string> filed_login() override { return std::nullopt; }
};

struct DataDir {
    TempDir root;
    jobs::Where where = jobs::Where::under(root.path());
    ledger::Ledgers ledgers;
    // Gives a job both a roster file and an upload record. The roster's content is plain text that
    // cannot be opened as a sealed roster; these tests need the file to exist and take no names
    // from it.
    void job(std::int64_t id, std::vector<ledger::Event> events) {
        const auto path = where.rosters / "acct" / (std::to_string(id) + ".roster");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "sealed";
        const auto folder = where.scans / "acct" / std::to_string(id);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(ledger::UploadLedger(folder).append(events, 10));
    }
};

TEST(BoardReplies, WordsAndFixKeys) {
    const std::pair<engine::replies::Stopping, std::string_view> stops[] = {
        {engine::replies::Stopping::stopped, "stopped"},
        {engine::replies::Stopping::pressed_again, "pressed-again"},
        {engine::replies::Stopping::already_ended, "already-ended"},
        {engine::replies::Stopping::stopping, "stopping"},
        {engine::replies::Stopping::no_login, "no-login"},
        {engine::replies::Stopping::not_kept, "not-kept"}};
    // The words are what the page compares against, so renaming an enumerator must not change
    // them.
    for (auto [o, word] : stops) EXPECT_EQ(engine::replies::write_json(o)["outcome"], std::string(word));
    const std::pair<engine::replies::Marked, std::string_view> marks[] = {
        {engine::replies::Marked::marked, "marked"},
        {engine::replies::Marked::not_a_photo, "not-a-photo"},
        {engine::replies::Marked::no_login, "no-login"},
        {engine::replies::Marked::not_kept, "not-kept"}};
    for (auto [o, word] : marks)
        EXPECT_EQ(json::write_compact(engine::replies::write_json(o)), R"({"outcome":")" + std::string(word) + "\"}");
    // A key can arrive as a pair, frame first and photo second, or as an object whose members may
    // come in either order.
    EXPECT_EQ(json::read_document(R"(["a.jpg","p"])", engine::replies::read_fix_key).value(),
              (engine::replies::FixKey{"a.jpg", "p"}));
    EXPECT_EQ(json::read_document(R"({"photo":"p","frame":"a.jpg"})", engine::replies::read_fix_key).value(),
              (engine::replies::FixKey{"a.jpg", "p"}));
    // Both forms need the photo as well as the frame; a key with the frame alone does not read.
    EXPECT_FALSE(json::read_document(R"(["a.jpg"])", engine::replies::read_fix_key));
    EXPECT_FALSE(json::read_document(R"({"frame":"a.jpg"})", engine::replies::read_fix_key));
}

TEST(BoardReplies, MarkingChecksEveryPhotoBeforeTheLogin) {
    int marked = 0;
    auto mark = [&](const std::string&, const std::vector<std::pair<std::string, provider::PhotoId>>& photos) {
        marked += static_cast<int>(photos.size());
        return true;
    };
    // The good photo comes first on purpose: if photos were marked as they were checked, it would
    // be marked before the bad one was found.
    const std::vector<engine::replies::FixKey> mixed{{"a.jpg", photo}, {"b.jpg", "not a photo"}};
    // With no login and a bad photo at once, the photo decides the answer, which shows the order
    // of the two checks.
    EXPECT_EQ(mark_fixes_done(std::nullopt, mixed, mark), engine::replies::Marked::not_a_photo);
    EXPECT_EQ(mark_fixes_done("acct", mixed, mark), engine::replies::Marked::not_a_photo);
    EXPECT_EQ(marked, 0);
    const std::vector<engine::replies::FixKey> good{{"a.jpg", photo}};
    EXPECT_EQ(mark_fixes_done(std::nullopt, good, mark), engine::replies::Marked::no_login);
    EXPECT_EQ(mark_fixes_done("acct", good, mark), engine::replies::Marked::marked);
    EXPECT_EQ(marked, 1);
    // A callback that answers false means that the mark could not be kept, which is reported apart
    // from the refusals made before it is called.
    EXPECT_EQ(mark_fixes_done("acct", good, [](auto&, auto&) { return false; }), engine::replies::Marked::not_kept);
    // The callback would answer stopped, so getting no_login shows that its answer is not used
    // without a login.
    EXPECT_EQ(engine::replies::stop_upload(std::nullopt,
                                           [](const std::string&) { return engine::replies::Stopping::stopped; }),
              engine::replies::Stopping::no_login);
    EXPECT_EQ(engine::replies::stop_upload("acct",
                                           [](const std::string&) { return engine::replies::Stopping::pressed_again; }),
              engine::replies::Stopping::pressed_again);
}

TEST(BoardReplies, ClearCountsTheRecordsThatCleared) {
    DataDir d;
    const ledger::Event begun{ledger::Event::Begun{1}};
    const ledger::Event ended{ledger::Event::Ended{}};
    // Jobs 1 and 2 have ended and can be cleared, job 3 is cleared already, and job 4 is still in
    // progress.
    d.job(1, {begun, ended});
    d.job(2, {begun, ended});
    d.job(3, {begun, ended, ledger::Event{ledger::Event::Cleared{}}});
    d.job(4, {begun});
    Board board;
    board.read_all(d.ledgers, d.where, "acct");
    std::vector<JobId> asked;
    // The result of clear has two layers: whether the call worked at all, and whether it cleared
    // something. Both must hold for the job to count, and the first must be tested before the
    // second is read.
    const auto clear = [&](const std::string& login, JobId job) {
        asked.push_back(job);
        auto done = d.ledgers.of(d.where.scans / login / std::to_string(job.value))->clear(50);
        return done && *done;
    };
    EXPECT_EQ(clear_uploads(board, std::nullopt, clear), 0u);
    EXPECT_TRUE(asked.empty());
    // The callback is asked about the four jobs in id order, but the answer is 2, because jobs 3
    // and 4 had nothing to clear.
    EXPECT_EQ(clear_uploads(board, std::string("acct"), clear), 2u);
    EXPECT_EQ(asked, (std::vector<JobId>{JobId{1}, JobId{2}, JobId{3}, JobId{4}}));
    // The first pass wrote its clearing into the records, so a second pass finds nothing left and
    // counts 0.
    EXPECT_EQ(clear_uploads(board, std::string("acct"), clear), 0u);
}

TEST(ReadTheBoard, ReadsOnlyWhenForcedOrNewAndAlwaysNamesAndWakes) {
    DataDir d;
    d.job(1, {ledger::Event{ledger::Event::Begun{1}}});
    FakeSignedIn who;
    int forgotten = 0;
    // The first callback supplies the key and gives none here; the second is called when a pass
    // reads the folders.
    BoardNeeds needs{who, d.ledgers, d.where, [] { return std::nullopt; }, [&] { ++forgotten; }};
    Board board;
    read_the_board(board, needs, true);  // nobody signed in
    EXPECT_EQ(board.account(), std::nullopt);
    // A wait of zero only polls, so a pass that raised no change shows up at once and does not
    // hang the test.
    EXPECT_EQ(d.ledgers.changes().next_for(std::chrono::milliseconds(0)), std::nullopt);

    who.held = "acct";
    read_the_board(board, needs, true);
    EXPECT_EQ(board.rows("acct").size(), 1u);
    EXPECT_EQ(forgotten, 1);
    EXPECT_TRUE(d.ledgers.changes().next_for(std::chrono::milliseconds(0)).has_value());
    // Named with no key: an empty names map is stored for the job.
    d.job(2, {ledger::Event{ledger::Event::Begun{1}}});
    read_the_board(board, needs, false);  // holds this login already: no folder read
    // Job 2 is on disk by now, but an unforced pass for a login the board already holds does not
    // look for it. The waiting side is woken all the same.
    EXPECT_EQ(board.rows("acct").size(), 1u);
    EXPECT_EQ(forgotten, 1);
    EXPECT_TRUE(d.ledgers.changes().next_for(std::chrono::milliseconds(0)).has_value());
    read_the_board(board, needs, true);
    EXPECT_EQ(board.rows("acct").size(), 2u);
}

}  // namespace
}  // namespace zev::upload::board
