/*
 * Follows a subject's name from a sealed roster file to the text shown on the board. A job's
 * upload record ties codes to subjects, the board lists the subjects of a press that still need
 * names, and name_the_board opens the roster with a key and stores what it finds for that press.
 * Naming then joins two maps, code to subject and subject to name, to turn codes into people. The
 * board tests call read_all for the account before they ask for names, since both the requests and
 * the names are looked up by account.
 */
#include "desktop/src/upload/board/names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "store/cache/roster_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "wire/records.hpp"

namespace zev::upload::board {
namespace ZEV_TEST_FILE {

using fs::testing::TempDir;

// Stands in for the signed-in state: a test sets held to choose the login, or resets it to have
// nobody signed in.
struct FakeSignedIn final : confirm::SignedIn {
    std::optional<std::string> held;
    std::optional<std::string> holding_login() override { return held; }
    std::optional<std::string> filed_login() override { return std::nullopt; }
};

// Builds a key of 32 equal bytes, so that different fill values give different keys. The fixture
// seals its roster with key_of(1), which makes key_of(2) a wrong key.
sealed::SealingKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes;
    bytes.fill(fill);
    return sealed::SealingKey(std::span<const std::uint8_t, 32>(bytes));
}

// A job whose record planned codes 70 and 90 for subjects 7 and 9, and a
// sealed roster naming subject 7 (padded) and subject 9 (blank).
struct Fixture {
    TempDir root;
    jobs::Where where = jobs::Where::under(root.path());
    ledger::Ledgers ledgers;
    Board board;
    FakeSignedIn who;

    // Writes the roster first and then makes press 1, so a test starts with a job that is ready to
    // be named.
    Fixture() {
        who.held = "acct";
        store::cache::roster_cache::CachedRoster cached;
        cached.account = "acct";
        cached.job = JobId{12};
        // Subject 8 is on the roster but in no planned code. It must not turn up among the names,
        // because only the subjects the record asks for are kept.
        cached.roster.subjects = {roster::Subject{SubjectId{7}, "  Ada ", "Lovelace", {}},
                                  roster::Subject{SubjectId{9}, " ", "", {}},
                                  roster::Subject{SubjectId{8}, "Not", "Asked", {}}};
        const auto path = where.rosters / "acct" / "12.roster";
        std::filesystem::create_directories(path.parent_path());
        sealed::Nonce nonce;
        nonce.fill(5);
        auto written = store::cache::roster_cache::write(path, cached, key_of(1), nonce, true);
        // This is an EXPECT because a fatal gtest assertion returns from its function and cannot
        // be used in a constructor. If the write fails, the constructor carries on.
        EXPECT_TRUE(written) << (written ? "" : written.error().message());
        press(1);
    }
    // Appends the given number of Begun events and one Planned after them, so the plan belongs to
    // the last of those presses. The board is then told to read the folder again, which is how a
    // later press reaches a board that has already been read.
    void press(int begun) {
        const auto folder = where.scans / "acct" / "12";
        std::filesystem::create_directories(folder);
        ledger::UploadLedger record(folder);
        ledger::Event::Planned planned;
        planned.subjects = {{provider::PasswordId{70}, SubjectId{7}}, {provider::PasswordId{90}, SubjectId{9}}};
        std::vector<ledger::Event> events(begun, ledger::Event{ledger::Event::Begun{1}});
        events.push_back(ledger::Event{planned});
        ASSERT_TRUE(record.append(events, 10));
        board.read_again(ledgers, where, {folder});
    }
};

TEST(BoardNames, NamedOffTheSealedRosterOncePerPress) {
    Fixture f;
    f.board.read_all(f.ledgers, f.where, "acct");
    // Before naming, one request stands for job 12 at press 1, with the subjects of both planned
    // codes.
    ASSERT_EQ(unnamed(f.board, "acct"), (std::vector<NamingRequest>{{JobId{12}, 1, {SubjectId{7}, SubjectId{9}}}}));
    name_the_board(f.board, f.where, f.who, key_of(1));
    auto held = people(f.board, "acct");
    ASSERT_TRUE(held.contains(JobId{12}));
    // Outer spaces are trimmed and the two parts joined, so "  Ada " and "Lovelace" give "Ada
    // Lovelace". Subject 9 has only blanks and is stored as an empty string, which keeps it
    // distinct from a subject with no entry.
    EXPECT_EQ(*held.at(JobId{12}),
              (std::map<SubjectId, std::string>{{SubjectId{7}, "Ada Lovelace"}, {SubjectId{9}, ""}}));
    EXPECT_TRUE(unnamed(f.board, "acct").empty());
    EXPECT_TRUE(people(f.board, "other").empty());

    // Names are held for one press. A new Begun puts the job back in the unnamed list even though
    // its subjects are the same.
    f.press(1);  // press 2: named again
    ASSERT_EQ(unnamed(f.board, "acct").size(), 1u);
    EXPECT_EQ(unnamed(f.board, "acct")[0].press, 2u);
}

TEST(BoardNames, WithoutAKeyOrWithTheWrongOneNobodyIsNamedAndNotAskedAgain) {
    // Both rounds end alike: an empty map is stored for the job, so at() finds an entry and the
    // job is no longer listed as unnamed. Without that stored result the roster would be tried
    // again on the next pass.
    for (bool with_key : {false, true}) {
        Fixture f;
        f.board.read_all(f.ledgers, f.where, "acct");
        name_the_board(f.board, f.where, f.who, with_key ? std::optional<sealed::SealingKey>(key_of(2)) : std::nullopt);
        EXPECT_TRUE(people(f.board, "acct").at(JobId{12})->empty());
        EXPECT_TRUE(unnamed(f.board, "acct").empty());
    }
    Fixture nobody;
    // With nobody signed in nothing is stored, not even an empty map, unlike the two cases above.
    nobody.who.held.reset();
    nobody.board.read_all(nobody.ledgers, nobody.where, "acct");
    name_the_board(nobody.board, nobody.where, nobody.who, key_of(1));
    EXPECT_TRUE(people(nobody.board, "acct").empty());
}

// A list of people is given only when each code in it leads to a subject and that subject to a
// name; otherwise the answer is nullopt, so a partial list is not taken for a full one.
TEST(Naming, NamesAListWholeOrNotAtAll) {
    Naming naming;
    // Code 3 leads to subject 30, which the names map below does not hold. That gives a code that
    // is known but has no name.
    naming.code_subjects = std::make_shared<const std::map<provider::PasswordId, SubjectId>>(
        std::map<provider::PasswordId, SubjectId>{{provider::PasswordId{1}, SubjectId{10}},
                                                  {provider::PasswordId{2}, SubjectId{20}},
                                                  {provider::PasswordId{3}, SubjectId{30}}});
    naming.names = std::make_shared<const std::map<SubjectId, std::string>>(
        std::map<SubjectId, std::string>{{SubjectId{10}, "Ada"}, {SubjectId{20}, "Bob"}});
    // The result follows the order of the codes and keeps repeats: 2, 1, 2 gives Bob, Ada, Bob.
    const std::vector<provider::PasswordId> both{provider::PasswordId{2}, provider::PasswordId{1},
                                                 provider::PasswordId{2}};
    EXPECT_EQ(naming.people(both), (std::vector<std::string>{"Bob", "Ada", "Bob"}));
    const std::vector<provider::PasswordId> unnamed_one{provider::PasswordId{1}, provider::PasswordId{3}};
    EXPECT_EQ(naming.people(unnamed_one), std::nullopt);
    // Code 4 breaks off one step earlier than code 3 did, at the code to subject map, with the
    // same answer.
    const std::vector<provider::PasswordId> unknown{provider::PasswordId{4}};
    EXPECT_EQ(naming.people(unknown), std::nullopt);
    // No codes gives an empty list and not nullopt: there was nobody to name, so nothing failed.
    EXPECT_EQ(naming.people({}), std::vector<std::string>{});
    naming.names = nullptr;
    const std::vector<provider::PasswordId> one{provider::PasswordId{1}};
    EXPECT_EQ(naming.people(one), std::nullopt);
}

TEST(Naming, FixesNameEveryoneTheyCanAndNullTheRest) {
    // The codes cover the possible outcomes. 70 leads to "Ada Lovelace", 90 to a subject whose
    // name is blank, and 80 to a subject with no name entry. Code 60, used below, leads to no
    // subject.
    const Naming naming{std::make_shared<const std::map<provider::PasswordId, SubjectId>>(
                            std::map<provider::PasswordId, SubjectId>{{provider::PasswordId{70}, SubjectId{7}},
                                                                      {provider::PasswordId{80}, SubjectId{8}},
                                                                      {provider::PasswordId{90}, SubjectId{9}}}),
                        std::make_shared<const std::map<SubjectId, std::string>>(
                            std::map<SubjectId, std::string>{{SubjectId{7}, "Ada Lovelace"}, {SubjectId{9}, ""}})};
    const provider::PhotoId photo = *provider::PhotoId::parse("0123abcd-0000-0000-0000-000000000000");
    const auto entry = [&](ledger::Fix fix, ledger::FixAbout about, std::uint64_t since) {
        return ledger::ToFix{"f.jpg", photo, "Ada 1.jpg", std::move(fix), std::move(about), since};
    };
    using ledger::Fix;
    using ledger::Wrong;
    struct Case {
        ledger::ToFix entry;
        std::string_view fix;
    };
    // In a move or a code replacement each side is named by itself: from 60 to 70 gives null and
    // "Ada Lovelace", and 90 gives "" and not null, since its name is known to be blank. The lists
    // in a deletion follow the whole-or-nothing rule, so wanting code 80 makes "wanted" null while
    // "filed" is still named.
    const Case cases[] = {
        {entry(Fix{Fix::Move{provider::PasswordId{60}, provider::PasswordId{70}}}, {}, 1),
         R"({"fix":"move","from":null,"to":"Ada Lovelace"})"},
        {entry(Fix{Fix::ReplaceCode{provider::PasswordId{90}, provider::PasswordId{80}}}, {}, 1),
         R"({"fix":"replace-code","from":"","to":null})"},
        {entry(Fix{Fix::Delete{Wrong::filed_under_somebody_else}},
               {{provider::PasswordId{70}}, {provider::PasswordId{80}}, false, {}, {}}, 1),
         R"({"fix":"delete","why":{"wrong":"filed-under-somebody-else","filed":["Ada Lovelace"],"wanted":null}})"},
        {entry(Fix{Fix::Delete{Wrong::in_another_album}},
               {{provider::PasswordId{70}}, {}, false, "Class A", std::nullopt}, 1),
         R"({"fix":"delete","why":{"wrong":"in-another-album","album":"Class A","belongsIn":null}})"},
        {entry(Fix{Fix::Delete{Wrong::no_longer_delivered}}, {{}, {}, true, {}, {}}, 1),
         R"({"fix":"delete","why":{"wrong":"no-longer-delivered","filed":[],"group":true}})"},
        {entry(Fix{Fix::Delete{Wrong::kind_changed}},
               {{provider::PasswordId{90}}, {provider::PasswordId{70}, provider::PasswordId{70}}, false, {}, {}}, 1),
         R"({"fix":"delete","why":{"wrong":"kind-changed","filed":[""],"wanted":["Ada Lovelace","Ada Lovelace"]}})"},
        {entry(Fix{Fix::MaybeDuplicate{}}, {}, 5'000'000'000), R"({"fix":"maybe-duplicate"})"},
    };
    for (const Case& c : cases) {
        const auto shown = naming.fixes(std::span(&c.entry, 1));
        ASSERT_EQ(shown.size(), 1u);
        // Comparing the written text also pins the key order and which keys are left out, such as
        // "group" when it is false.
        EXPECT_EQ(json::write_compact(wire::to_json(shown[0].fix)), c.fix);
        EXPECT_EQ(shown[0].frame, "f.jpg");
        EXPECT_EQ(shown[0].photo, photo.text());
        EXPECT_EQ(shown[0].name, "Ada 1.jpg");
        // The count is narrowed to 32 bits by capping it: 5,000,000,000 is shown as 4,294,967,295
        // and does not wrap round.
        EXPECT_EQ(shown[0].listed, c.entry.since == 1 ? 1u : 4294967295u);
    }
    // A Naming with neither map set still answers an empty list with an empty list.
    EXPECT_TRUE(Naming{}.fixes({}).empty());
}

}  // namespace
}  // namespace zev::upload::board
