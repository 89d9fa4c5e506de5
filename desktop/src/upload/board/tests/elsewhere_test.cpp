/*
 * Checks what the board shows about accounts other than the one signed in. The tests write real
 * queue files and upload records into a temporary data directory, then ask which accounts have
 * work waiting and what their records say. Two caches are exercised: rows read for another
 * account, kept until a change under that account's folder or a forget, and typed logins, kept
 * until a forget.
 */
#include "desktop/src/upload/board/elsewhere.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::board {
namespace ZEV_TEST_FILE {

using fs::testing::TempDir;

struct DataDir {
    TempDir root;
    jobs::Where where = jobs::Where::under(root.path());
    ledger::Ledgers ledgers;
    void queue_of(const std::string& account, std::vector<std::int64_t> jobs) {
        std::vector<confirm::queue::Queued> entries;
        for (std::int64_t j : jobs) entries.push_back({JobId{j}, StudioId{1}, 0, 1});
        ASSERT_TRUE(confirm::queue::write(where, account, entries));
    }
    // Each Begun event counts as one press, so calling this again for the same job raises its
    // press by the number given. The append goes through a ledger of its own and not through the
    // ledgers member, so the code under test hears of it only by reading the disk.
    void begun(const std::string& account, std::int64_t job, int times) {
        const auto folder = where.scans / account / std::to_string(job);
        std::filesystem::create_directories(folder);
        std::vector<ledger::Event> events(times, ledger::Event{ledger::Event::Begun{1}});
        ASSERT_TRUE(ledger::UploadLedger(folder).append(events, 10));
    }
};

TEST(WaitingElsewhere, OtherAccountsWithQueuesInIdOrder) {
    DataDir d;
    d.queue_of("b-2", {1});
    d.queue_of("a_1", {2});
    d.queue_of("c", {3});
    // An account whose queue file holds no jobs does not count as waiting.
    d.queue_of("empty", {});
    // 64 characters is the longest account name accepted here; the 65-character folder below holds
    // a readable queue, so its name is the sole ground for leaving it out.
    d.queue_of(std::string(64, 'x'), {4});
    std::filesystem::create_directories(d.where.scans / std::string(65, 'y'));
    std::ofstream(d.where.scans / std::string(65, 'y') / "upload-queue.json") << R"({"version":1,"jobs":[[5,1,0,1]]})";
    std::filesystem::create_directories(d.where.scans / "with.dot");
    std::ofstream(d.where.scans / "with.dot" / "upload-queue.json") << R"({"version":1,"jobs":[[5,1,0,1]]})";
    // The folder name is acceptable here, but a queue file of version 2 is passed over.
    std::filesystem::create_directories(d.where.scans / "v2");
    std::ofstream(d.where.scans / "v2" / "upload-queue.json") << R"({"version":2,"jobs":[[5,1,0,1]]})";

    std::vector<std::string> accounts;
    // Account "c" is given as the signed-in one and drops out. The rest come back sorted although
    // "b-2" was written first.
    for (const auto& [account, queued] : board::waiting_elsewhere(d.where, std::string("c")))
        accounts.push_back(account);
    EXPECT_EQ(accounts, (std::vector<std::string>{"a_1", "b-2", std::string(64, 'x')}));
    EXPECT_EQ(board::waiting_elsewhere(d.where, std::nullopt).size(), 4u);
}

TEST(Elsewhere, KeepsItsReadingUntilTheAccountsFoldersChange) {
    DataDir d;
    d.begun("a_1", 12, 1);
    // Job 12 is queued twice and still gives one row, because rows are keyed by job.
    d.queue_of("a_1", {12, 12, 13});
    const auto queued = confirm::queue::read(d.where, "a_1").value();
    Elsewhere elsewhere;
    auto reads = elsewhere.rows(d.ledgers, d.where, "a_1", queued);
    ASSERT_EQ(reads.size(), 1u);  // job 13 has no record
    EXPECT_EQ(std::get<Read::Readable>(reads.at(JobId{12}).value).press, 1u);

    // The record is now at press 2 on disk, yet the kept reading still answers 1.
    d.begun("a_1", 12, 1);
    EXPECT_EQ(std::get<Read::Readable>(elsewhere.rows(d.ledgers, d.where, "a_1", queued).at(JobId{12}).value).press,
              1u);
    // A change under another account's folder leaves the reading for "a_1" in place.
    elsewhere.changed(d.where, {d.where.scans / "own" / "12"});
    EXPECT_EQ(std::get<Read::Readable>(elsewhere.rows(d.ledgers, d.where, "a_1", queued).at(JobId{12}).value).press,
              1u);
    // This path lies under "a_1", so the next call reads the record again and finds press 2.
    elsewhere.changed(d.where, {d.where.scans / "a_1" / "12"});
    EXPECT_EQ(std::get<Read::Readable>(elsewhere.rows(d.ledgers, d.where, "a_1", queued).at(JobId{12}).value).press,
              2u);

    d.begun("a_1", 12, 1);
    elsewhere.forget();
    EXPECT_EQ(std::get<Read::Readable>(elsewhere.rows(d.ledgers, d.where, "a_1", queued).at(JobId{12}).value).press,
              3u);
}

TEST(Logins, LookedUpOncePerAccountUntilForgotten) {
    Logins logins;
    int look_ups = 0;
    auto look_up = [&](const std::string& account) -> std::optional<std::string> {
        ++look_ups;
        if (account == "gone") return std::nullopt;
        return "typed@" + account;
    };
    EXPECT_EQ(logins.of("a", look_up), std::optional<std::string>("typed@a"));
    EXPECT_EQ(logins.of("a", look_up), std::optional<std::string>("typed@a"));
    // An account with no login is remembered too: four calls for two accounts make two look-ups.
    EXPECT_EQ(logins.of("gone", look_up), std::nullopt);
    EXPECT_EQ(logins.of("gone", look_up), std::nullopt);
    EXPECT_EQ(look_ups, 2);
    logins.forget();
    logins.of("a", look_up);
    EXPECT_EQ(look_ups, 3);
}

}  // namespace
}  // namespace zev::upload::board
