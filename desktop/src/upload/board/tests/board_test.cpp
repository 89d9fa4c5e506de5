/*
 * Tests how the board picks, stores and replaces job readings, over real folders in a temporary
 * directory. `DataDir` lays out rosters and upload records, and the tests then read them through
 * `read_all` and `read_again` or store made-up readings under numbers they took themselves.
 * Results are checked through `rows`, and through `with_held` where the names matter, since rows
 * do not show them.
 */
#include "desktop/src/upload/board/board.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::board {
namespace ZEV_TEST_FILE {

using fs::testing::TempDir;

// A data directory with job folders under Scans/<login> and roster caches
// under Rosters/<login>.
struct DataDir {
    // Declared before `where`, which is built from its path; members are initialized in
    // declaration order.
    TempDir root;
    jobs::Where where = jobs::Where::under(root.path());
    ledger::Ledgers ledgers;

    std::filesystem::path folder(std::string_view login, std::string_view name) const {
        return where.scans / std::string(login) / std::string(name);
    }
    // The roster's content is a placeholder: these tests need only the file to be there. With
    // `closing` an empty marker is put beside it, such as `15.roster.closing`.
    void roster(std::string_view login, std::int64_t job, bool closing = false) const {
        const auto path = where.rosters / std::string(login) / (std::to_string(job) + ".roster");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "sealed";
        if (closing) std::ofstream(path.string() + ".closing");
    }
    // Each `Begun` event raises the press by one, and a second call appends to the same record, so
    // 1 and then 1 more reads as press 2.
    void begun(std::string_view login, std::string_view name, int times) {
        ledger::UploadLedger record(folder(login, name));
        std::filesystem::create_directories(folder(login, name));
        std::vector<ledger::Event> events(times, ledger::Event{ledger::Event::Begun{1}});
        ASSERT_TRUE(record.append(events, 10));
    }
    // Replaces the record's whole text, so a test can give it lines the ledger would not write.
    void raw(std::string_view login, std::string_view name, std::string_view text) const {
        std::filesystem::create_directories(folder(login, name));
        std::ofstream(folder(login, name) / ledger::record_file) << text;
    }
};

// Throws on an unreadable reading, which fails the test that expected a press.
std::uint32_t press_of(const Read& r) { return std::get<Read::Readable>(r.value).press; }

TEST(BoardJobOf, ReadsDecimalFolderNames) {
    struct Case {
        std::string_view name;
        std::optional<std::int64_t> job;
    };
    // A sign and leading zeros are accepted, so several folder names can mean one job. The row of
    // twenty nines does not fit a signed 64-bit number and gives no job.
    const Case cases[] = {{"12", 12},
                          {"+12", 12},
                          {"012", 12},
                          {"-3", -3},
                          {"", std::nullopt},
                          {"+", std::nullopt},
                          {"12a", std::nullopt},
                          {"1.5", std::nullopt},
                          {"abc", std::nullopt},
                          {"99999999999999999999", std::nullopt},
                          {"\xff", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = board::job_of(std::filesystem::path("/s/acct") / std::string(c.name));
        if (c.name.empty()) job = board::job_of("/s/acct/");
        EXPECT_EQ(job.has_value(), c.job.has_value());
        // The expectation above does not end the test, so the values are compared only when both
        // exist.
        if (job && c.job) {
            EXPECT_EQ(job->value, *c.job);
        }
    }
}

TEST(BoardReadAll, ReadsDrawnJobsOnly) {
    DataDir d;
    d.roster("acct", 12);
    d.begun("acct", "12", 3);
    d.raw("acct", "+12", "");  // stands for job 12: the folder "12" is read
    d.roster("acct", 13);
    d.raw("acct", "13", "{not json\n");  // a complete line that does not read
    d.roster("acct", 14);
    d.raw("acct", "14", "");  // no begun run: nothing to show
    d.roster("acct", 15, /*closing=*/true);
    d.begun("acct", "15", 1);
    d.begun("acct", "16", 1);  // no roster
    std::filesystem::create_directories(d.where.rosters / "acct" / "17.roster");
    d.begun("acct", "17", 1);  // a roster that is a folder
    d.begun("acct", "abc", 1);

    Board board;
    board.read_all(d.ledgers, d.where, "acct");
    const auto rows = board.rows("acct");
    // Only 12 and 13 are left. A record that will not read still gets a row, while 14 to 17 and
    // `abc` get none.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(press_of(rows.at(JobId{12})), 3u);
    EXPECT_TRUE(std::holds_alternative<Read::Unreadable>(rows.at(JobId{13}).value));
    EXPECT_TRUE(board.rows("other").empty());
    EXPECT_EQ(board.account(), std::optional<std::string>("acct"));
}

TEST(BoardReadAgain, UpdatesChangedFoldersOfTheHeldLoginOnly) {
    DataDir d;
    d.roster("acct", 12);
    d.begun("acct", "12", 1);
    d.roster("acct", 20);
    Board board;
    board.read_all(d.ledgers, d.where, "acct");
    // Puts names in by hand, so the last check can show that they leave together with the job.
    board.with_held(
        [](Held& h) { h.names[JobId{12}] = {1, std::make_shared<const std::map<SubjectId, std::string>>()}; });

    d.begun("acct", "12", 1);
    d.begun("acct", "20", 2);
    // The same job number under another login: its press 5 must not replace the 2 expected for
    // `acct`.
    d.begun("other", "12", 5);
    board.read_again(d.ledgers, d.where, {d.folder("acct", "12"), d.folder("acct", "20"), d.folder("other", "12")});
    auto rows = board.rows("acct");
    EXPECT_EQ(press_of(rows.at(JobId{12})), 2u);
    EXPECT_EQ(press_of(rows.at(JobId{20})), 2u);

    // A closing marker empties the job and its names go with it.
    std::ofstream((d.where.rosters / "acct" / "12.roster").string() + ".closing").close();
    // The record itself has not changed; the marker alone is enough to remove the row.
    board.read_again(d.ledgers, d.where, {d.folder("acct", "12")});
    EXPECT_FALSE(board.rows("acct").contains(JobId{12}));
    EXPECT_FALSE(board.with_held([](Held& h) { return h.names.contains(JobId{12}); }));
}

TEST(BoardReadings, TheLaterNumberWinsWhateverStoresLast) {
    DataDir d;
    Board board;
    board.read_all(d.ledgers, d.where, "acct");         // reading 1
    const std::uint64_t full = board.take_number();     // 2: a full reading begins
    const std::uint64_t partial = board.take_number();  // 3: a partial one begins after it
    auto readable = [](std::uint32_t press) {
        Read::Readable r;
        r.code_subjects = std::make_shared<const std::map<provider::PasswordId, SubjectId>>();
        r.press = press;
        return Read{r};
    };
    // Reading 3 is stored before reading 2. Job 1 keeps press 30 because 3 is later than 2, and
    // job 2, which reading 3 did not cover, takes 20 from the full one.
    board.store_again(partial, "acct", {{JobId{1}, readable(30)}});
    board.store_all(full, "acct", {{JobId{1}, readable(20)}, {JobId{2}, readable(20)}});
    auto rows = board.rows("acct");
    EXPECT_EQ(press_of(rows.at(JobId{1})), 30u);
    EXPECT_EQ(press_of(rows.at(JobId{2})), 20u);

    // A partial reading whose login was replaced before it stored changes nothing.
    const std::uint64_t stale = board.take_number();
    // The stale partial holds number 4 and this full reading for `b` takes 5, so the store that
    // follows is both older and for a login no longer held.
    board.store_all(board.take_number(), "b", {});
    board.store_again(stale, "acct", {{JobId{1}, readable(99)}});
    EXPECT_TRUE(board.rows("acct").empty());
    EXPECT_TRUE(board.rows("b").empty());
}

TEST(BoardReadAll, AnotherLoginDropsEverythingHeld) {
    DataDir d;
    d.roster("a", 1);
    d.begun("a", "1", 1);
    Board board;
    board.read_all(d.ledgers, d.where, "a");
    // The null map is enough here, as only the entry's presence is checked.
    board.with_held([](Held& h) { h.names[JobId{1}] = {1, nullptr}; });
    // `b` has no folders at all, and an empty reading must still push out what was held for `a`.
    board.read_all(d.ledgers, d.where, "b");
    EXPECT_TRUE(board.rows("a").empty());
    EXPECT_TRUE(board.with_held([](Held& h) { return h.names.empty() && h.readings.empty(); }));
}

}  // namespace
}  // namespace zev::upload::board
