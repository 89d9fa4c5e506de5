/*
 * Drives the operator's presses (move, confirm, undo) against a scan directory on disk, with
 * matching replaced by a fixed table. `Job` lays down the scan file, the index and one hidden
 * photo; its helpers run a press and give the answer and the decisions file as text, so that both
 * can be compared exactly. The table does not follow the decisions: a photo moved to someone is
 * still drawn where it was until a test edits `drawn`. Tests that press more than once therefore
 * depend on what the earlier presses left in the file.
 */
#include "desktop/src/decisions/moves.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <thread>

#include <sys/resource.h>

#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::decisions {

namespace disk = scan::disk;
using scan::Decision;
using scan::HiddenLine;
using scan::Index;
using scan::Logical;
using scan::PhotoRow;
using scan::ScanFile;
using scan::WireGroup;

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using fs::testing::slurp;
using fs::testing::spit;
using fs::testing::TempDir;

// One fixed instant for the presses, so that answers and written lines can be compared as whole
// text.
constexpr std::int64_t now = 1'700'000'000'000;

SubjectRef person(std::int64_t id) { return SubjectRef(SubjectId{id}); }
WireGroup group(std::int64_t anchor, std::string_view field) {
    // `value()` throws on a field name that `try_from` does not accept, so a mistyped name fails
    // the test at once.
    return WireGroup{SubjectId{anchor}, DimensionField::try_from(field).value()};
}

// Matching as a fixed table: rows "subject:N", groups by key, one view.
class FakeFiling final : public Filing {
public:
    std::map<std::string, WireGroup> groups;  // key to group; empty: no names open
    // A photo without an entry, such as p3, is filed nowhere, and its lines carry an empty `from`.
    std::map<std::string, Filed> drawn;
    CodeReadiness codes;

    std::optional<SubjectRef> reference_of(std::string_view row_key) const override {
        // "subject:" is 8 characters, so "subject:5" leaves "5" and names person 5. Another prefix
        // names nobody; a remainder that does not start with a number makes `stoll` throw.
        if (!row_key.starts_with("subject:")) return std::nullopt;
        return person(std::stoll(std::string(row_key.substr(8))));
    }
    std::optional<WireGroup> group_for_key(std::string_view key) const override {
        const auto found = groups.find(std::string(key));
        if (found == groups.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> key_of(const WireGroup& g) const override {
        // Searches the table backwards by value; if two keys held the same group, the first in key
        // order would answer.
        for (const auto& [key, known] : groups)
            if (known == g) return key;
        return std::nullopt;
    }
    CodeReadiness readiness(const Logical&) const override { return codes; }
    std::map<std::string, Filed> view(const Logical&, const clock::Calibrated&,
                                      const std::vector<Decision>&) const override {
        return drawn;
    }
};

// A scan directory with photos p1, p2, p3 and hidden h.
struct Job {
    TempDir temp;
    // Declared after `temp`, whose path it is built from: members are initialised in the order
    // they are declared, and destroyed in reverse.
    ScanDir dir = ScanDir::at(temp.path() / "scan");
    FakeFiling filing;
    Decisions decisions;

    Job() {
        // A move is refused with "no-folder" when the scan file is gone, so each job starts with
        // one.
        ScanFile file;
        file.folder = temp.path() / "photos";
        EXPECT_TRUE(disk::write_scan_file(dir, file).has_value());
        Index rows;
        for (const char* id : {"p1", "p2", "p3", "h"}) {
            PhotoRow row;
            row.id = id;
            rows.emplace(id, row);
        }
        EXPECT_TRUE(disk::compact(dir, rows).has_value());
        // h is in the index like the others; only this line makes it hidden, which lets a test
        // tell a hidden photo from one that was never indexed.
        EXPECT_TRUE(disk::append_hidden(dir, {HiddenLine{"h", true, 1}}).has_value());
        // p1 is filed under person 7 by matching and also stands under 7; p2 is filed under a
        // group and nobody. Between them they give the lines a filled `from` and a `from_group`.
        filing.drawn["p1"] = Filed{{person(7)}, std::nullopt, {person(7)}};
        filing.drawn["p2"] = Filed{{}, group(9, "Class"), {}};
        filing.groups.emplace("g-class-9", group(9, "Class"));
        // No photo is filed under this group, so moving p2 here changes its group from 9 to 4.
        filing.groups.emplace("g-class-4", group(4, "Class"));
    }
    std::string file() const { return slurp(dir.file(scan_dir::decisions_jsonl)); }
    Moved move(std::vector<std::string> photos, std::optional<MoveTarget> to, std::int64_t at = now) {
        return decisions.move_photos(dir, photos, to, clock::Phones{}, filing, at);
    }
    std::string answer(const Moved& m) const { return json::write_compact(write_json(m)); }
    std::string answer(const Undone& u) const { return json::write_compact(write_json(u)); }
};

MoveTarget name(std::string key) { return MoveTarget{MoveTarget::Kind::name, std::move(key)}; }
MoveTarget group_key(std::string key) { return MoveTarget{MoveTarget::Kind::group, std::move(key)}; }

TEST(OperatorMoves, PressesWriteOneLinePerPhotoWithOneInstant) {
    struct Case {
        const char* name;
        std::vector<std::string> photos;
        std::optional<MoveTarget> to;
        const char* lines;
    };
    const Case cases[] = {
        {"to a person",
         {"p1", "p3"},
         name("subject:5"),
         R"({"photo":"p1","to":{"type":"issued","subject_id":5},"from":[{"type":"issued","subject_id":7}],"at_ms":1700000000000})"
         "\n"
         R"({"photo":"p3","to":{"type":"issued","subject_id":5},"from":[],"at_ms":1700000000000})"
         "\n"},
        {"remove name",
         {"p1"},
         std::nullopt,
         R"({"photo":"p1","to":null,"from":[{"type":"issued","subject_id":7}],"at_ms":1700000000000})"
         "\n"},
        {"to the group it is filed under keeps its own naming",
         {"p2"},
         group_key("g-class-9"),
         R"({"photo":"p2","to":{"type":"group","anchor":9,"field":"Class"},"from":[],"from_group":{"type":"group","anchor":9,"field":"Class"},"at_ms":1700000000000})"
         "\n"},
        {"to another group",
         {"p2"},
         group_key("g-class-4"),
         R"({"photo":"p2","to":{"type":"group","anchor":4,"field":"Class"},"from":[],"from_group":{"type":"group","anchor":9,"field":"Class"},"at_ms":1700000000000})"
         "\n"},
        {"a photo named twice is written twice",
         {"p3", "p3"},
         name("subject:5"),
         R"({"photo":"p3","to":{"type":"issued","subject_id":5},"from":[],"at_ms":1700000000000})"
         "\n"
         R"({"photo":"p3","to":{"type":"issued","subject_id":5},"from":[],"at_ms":1700000000000})"
         "\n"},
    };
    // A fresh job for each case: a second press on the same photo at `now` would be stamped one
    // millisecond later and its text would no longer match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        const Moved moved = job.move(c.photos, c.to);
        // The count follows the photos as named, duplicates included: {"p3", "p3"} answers 2 and
        // writes two lines.
        EXPECT_EQ(job.answer(moved), R"({"outcome":"moved","detail":{"count":)" + std::to_string(c.photos.size()) +
                                         R"(,"atMs":1700000000000}})");
        // Comparing the whole file pins the order of lines and fields, and that `from_group`
        // appears only for a photo filed under a group.
        EXPECT_EQ(job.file(), c.lines);
    }
}

TEST(OperatorMoves, RefusalsComeInOrderAndWriteNothing) {
    struct Case {
        const char* name;
        std::function<void(Job&)> setup;
        std::vector<std::string> photos;
        std::optional<MoveTarget> to;
        const char* answer;
    };
    const auto detail = [](const char* d) { return std::string(R"({"outcome":"refused","detail":)") + d + "}"; };
    // Some cases have two things wrong at once, to fix the order of the checks. With a broken
    // index, a group that is gone is still answered first, while the unknown photo "nope" gives
    // way to "could-not-be-read". Of two missing photos the first named is reported, and unread
    // codes refuse even a press with no photos.
    const Case cases[] = {
        {"unknown row", [](Job&) {}, {"p1"}, name("walk-up:x"), R"({"refusal":"nobody-there"})"},
        {"no scan file",
         [](Job& j) { std::filesystem::remove(j.dir.file(scan_dir::scan_json)); },
         {"p1"},
         name("subject:5"),
         R"({"refusal":"no-folder"})"},
        {"group gone comes before an unreadable index",
         [](Job& j) { spit(j.dir.file(scan_dir::photos_jsonl), "{broken\n"); },
         {"p1"},
         group_key("g-gone"),
         R"({"refusal":"group-gone"})"},
        {"unreadable index",
         [](Job& j) { spit(j.dir.file(scan_dir::photos_jsonl), "{broken\n"); },
         {"nope"},
         name("subject:5"),
         R"({"refusal":"could-not-be-read"})"},
        {"missing photo",
         [](Job&) {},
         {"p1", "nope", "also-nope"},
         name("subject:5"),
         R"({"refusal":"no-such-photo","photo":"nope"})"},
        {"hidden photo", [](Job&) {}, {"h"}, std::nullopt, R"({"refusal":"no-such-photo","photo":"h"})"},
        {"unreadable decisions",
         [](Job& j) { spit(j.dir.file(scan_dir::decisions_jsonl), "{broken\n"); },
         {"p1"},
         name("subject:5"),
         R"({"refusal":"could-not-be-read"})"},
        {"codes not read",
         [](Job& j) { j.filing.codes = CodeReadiness{0, 0, 2, 5}; },
         {},
         name("subject:5"),
         R"({"refusal":"codes-not-read","codes":{"notRead":0,"unresolved":0,"stale":2,"unreadable":5}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        c.setup(job);
        // Taken after the setup, which may itself have put broken text in the decisions file; a
        // refusal must leave even that untouched.
        const std::string before = job.file();
        EXPECT_EQ(job.answer(job.move(c.photos, c.to)), detail(c.answer));
        EXPECT_EQ(job.file(), before);
    }

    // Unreadable photo headers alone refuse nothing, and an empty press writes nothing.
    Job job;
    // The counts are not read, unresolved, stale and unreadable, in that order. The table's {0, 0,
    // 2, 5} is refused over its 2 stale codes; here only the last count is above zero.
    job.filing.codes = CodeReadiness{0, 0, 0, 3};
    EXPECT_EQ(job.answer(job.move({}, std::nullopt)),
              R"({"outcome":"moved","detail":{"count":0,"atMs":1700000000000}})");
    EXPECT_EQ(job.file(), "");
}

TEST(OperatorMoves, ConfirmationsStandOnlyWhereThePhotoIsDrawnAlone) {
    Job job;
    // p1 is drawn under person 7 and nobody else, so the confirmation stands. Its line has 7 both
    // as `to` and in `from`, and `confirmed` tells it from a move.
    EXPECT_EQ(job.answer(job.decisions.confirm_photo(job.dir, "p1", "subject:7", clock::Phones{}, job.filing, now)),
              R"({"outcome":"moved","detail":{"count":1,"atMs":1700000000000}})");
    EXPECT_EQ(
        job.file(),
        R"({"photo":"p1","to":{"type":"issued","subject_id":7},"from":[{"type":"issued","subject_id":7}],"at_ms":1700000000000,"confirmed":true})"
        "\n");
    const std::string before = job.file();
    // With a second person on the photo, confirming 7 would no longer describe what is drawn, and
    // the press is refused as "changed".
    job.filing.drawn["p1"].subjects = {person(7), person(8)};
    EXPECT_EQ(job.answer(job.decisions.confirm_photo(job.dir, "p1", "subject:7", clock::Phones{}, job.filing, now)),
              R"({"outcome":"refused","detail":{"refusal":"changed"}})");
    // p3 is drawn under nobody, which refuses in the same way as being drawn under two.
    EXPECT_EQ(job.answer(job.decisions.confirm_photo(job.dir, "p3", "subject:7", clock::Phones{}, job.filing, now)),
              R"({"outcome":"refused","detail":{"refusal":"changed"}})");
    // p3 would also be refused as "changed"; the answer shows that the row key is looked up first.
    EXPECT_EQ(job.answer(job.decisions.confirm_photo(job.dir, "p3", "nobody", clock::Phones{}, job.filing, now)),
              R"({"outcome":"refused","detail":{"refusal":"nobody-there"}})");
    EXPECT_EQ(job.file(), before);
}

TEST(OperatorMoves, EveryPressIsLaterThanEveryEarlierWordOnItsPhotos) {
    Job job;
    const auto at = [&](const Moved& m) { return std::get<Moved::Done>(m.value).at_ms; };
    EXPECT_EQ(at(job.move({"p1"}, name("subject:5"))), now);
    EXPECT_EQ(at(job.move({"p1"}, name("subject:6"))), now + 1);  // within the same millisecond
    // p3 has no earlier line, so it gets the plain clock time although p1 already stands at `now`
    // + 1.
    EXPECT_EQ(at(job.move({"p3"}, name("subject:6"))), now);      // other photos do not count
    // A last word in the future (the clock stepped back since): one past it.
    EXPECT_EQ(at(job.move({"p1", "p3"}, std::nullopt, now - 60'000)), now + 2);
}

TEST(OperatorMoves, AFailedAppendIsCouldNotBeKeptAndTheFileStillReads) {
    Job job;
    job.move({"p1"}, name("subject:5"));
    const std::string before = job.file();
    // Let the file grow by a few bytes only: the press's one append tears.
    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that the code under test can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Ten bytes are less than one line, so not even the first of the two photos fits. Only the
    // soft limit is lowered, since a process may raise that again up to the hard limit.
    tight.rlim_cur = before.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const Moved moved = job.move({"p1", "p3"}, name("subject:6"));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler belong to the whole process, so both are put back before the
    // checks below, where an ASSERT could leave the test early.
    std::signal(SIGXFSZ, old_handler);

    const auto* refusal = std::get_if<MoveRefusal>(&moved.value);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->word, MoveRefusal::Word::could_not_be_kept);
    EXPECT_FALSE(refusal->why.empty());
    const auto lines = disk::read_decisions(job.dir);
    ASSERT_TRUE(lines.has_value()) << lines.error().message();
    // Only the first press counts: the torn bytes at the end are neither read as a decision nor
    // make the file unreadable.
    EXPECT_EQ(lines->size(), 1u);
    // The next press mends the torn tail first.
    job.move({"p3"}, name("subject:6"));
    // The first press and this one. Without the mending, the new line would be joined to the torn
    // bytes and neither could be read.
    EXPECT_EQ(disk::read_decisions(job.dir).value().size(), 2u);
}

TEST(OperatorUndo, TakesBackOnlyAPressThatStillStandsAlone) {
    struct Case {
        const char* name;
        const char* photo;
        std::function<std::int64_t(Job&)> press;  // makes the presses, answers the instant to undo
        const char* answer;
        bool writes;
    };
    // An undo needs the photo's last word to be the press of exactly that instant, with no earlier
    // decision beneath it. Two cases look alike and differ: p1 is already drawn under person 7, so
    // a move to 7 answers "superseded", while a confirmation of 7 can be taken back. Taking a name
    // off has a refusal of its own.
    const Case cases[] = {
        {"a move", "p3", [](Job& j) { return std::get<Moved::Done>(j.move({"p3"}, name("subject:5")).value).at_ms; },
         R"({"outcome":"undone"})", true},
        {"a confirmation", "p1",
         [](Job& j) {
             return std::get<Moved::Done>(
                        j.decisions.confirm_photo(j.dir, "p1", "subject:7", clock::Phones{}, j.filing, now).value)
                 .at_ms;
         },
         R"({"outcome":"undone"})", true},
        {"remove name", "p3", [](Job& j) { return std::get<Moved::Done>(j.move({"p3"}, std::nullopt).value).at_ms; },
         R"({"outcome":"refused","detail":{"refusal":"took-the-name-off"}})", false},
        {"one millisecond off", "p3",
         [](Job& j) { return std::get<Moved::Done>(j.move({"p3"}, name("subject:5")).value).at_ms + 1; },
         R"({"outcome":"refused","detail":{"refusal":"superseded"}})", false},
        {"a later move came after", "p3",
         [](Job& j) {
             // The instant of the first press is kept and undone after the second, so it is no
             // longer the last word on p3.
             const auto first = std::get<Moved::Done>(j.move({"p3"}, name("subject:5")).value).at_ms;
             j.move({"p3"}, name("subject:6"));
             return first;
         },
         R"({"outcome":"refused","detail":{"refusal":"superseded"}})", false},
        {"made over an earlier decision", "p3",
         [](Job& j) {
             // Here the last press itself is undone, and it is refused because an earlier decision
             // lies under it.
             j.move({"p3"}, name("subject:5"));
             return std::get<Moved::Done>(j.move({"p3"}, name("subject:6")).value).at_ms;
         },
         R"({"outcome":"refused","detail":{"refusal":"superseded"}})", false},
        {"a move that put the photo back", "p1",
         [](Job& j) { return std::get<Moved::Done>(j.move({"p1"}, name("subject:7")).value).at_ms; },
         R"({"outcome":"refused","detail":{"refusal":"superseded"}})", false},
        {"no press at all", "p3", [](Job&) { return now; },
         R"({"outcome":"refused","detail":{"refusal":"superseded"}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        const std::int64_t at = c.press(job);
        // Read after the presses, so that a difference later on can only come from the undo.
        const std::string before = job.file();
        EXPECT_EQ(job.answer(job.decisions.undo_move(job.dir, c.photo, at, now + 100)), c.answer);
        EXPECT_EQ(job.file() != before, c.writes);
    }
}

TEST(OperatorUndo, AnUndoneOrRemovedPressStaysSoAndFilesAreChecked) {
    Job job;
    const auto at = std::get<Moved::Done>(job.move({"p3"}, name("subject:5")).value).at_ms;
    EXPECT_EQ(job.answer(job.decisions.undo_move(job.dir, "p3", at, now + 5)), R"({"outcome":"undone"})");
    // An undo appends a line and removes none. It repeats the `to` of the press, names that person
    // in `from` as well, carries its own instant (`now` + 5) and is marked `withdrawn`.
    EXPECT_TRUE(job.file().ends_with(
        R"({"photo":"p3","to":{"type":"issued","subject_id":5},"from":[{"type":"issued","subject_id":5}],"at_ms":1700000000005,"withdrawn":true})"
        "\n"));
    // The withdrawn line is now the last word on p3, so the same press cannot be undone twice.
    EXPECT_EQ(job.answer(job.decisions.undo_move(job.dir, "p3", at, now + 6)),
              R"({"outcome":"refused","detail":{"refusal":"superseded"}})");

    spit(job.dir.file(scan_dir::decisions_jsonl), "{broken\n");
    EXPECT_EQ(job.answer(job.decisions.undo_move(job.dir, "p3", at, now)),
              R"({"outcome":"refused","detail":{"refusal":"could-not-be-read"}})");
    // The decisions file is still broken at this point, so "no-folder" shows that the scan file is
    // checked before the decisions are read.
    std::filesystem::remove(job.dir.file(scan_dir::scan_json));
    EXPECT_EQ(job.answer(job.decisions.undo_move(job.dir, "p3", at, now)),
              R"({"outcome":"refused","detail":{"refusal":"no-folder"}})");
}

TEST(OperatorMoves, PressesFromTwoThreadsKeepLinesWholeAndInstantsApart) {
    Job job;
    auto presses = [&job](int n) {
        // The keys run from 100 to 114 in one thread and from 200 to 214 in the other. The presses
        // all pass the same `now`, so their instants differ only if each press sees the lines of
        // those before it.
        for (int i = 0; i < 15; ++i) job.move({"p1", "p3"}, name("subject:" + std::to_string(n * 100 + i)));
    };
    std::thread a(presses, 1);
    std::thread b(presses, 2);
    a.join();
    b.join();
    const auto lines = disk::read_decisions(job.dir);
    ASSERT_TRUE(lines.has_value());
    // Two threads, 15 presses each and two photos a press make 60 lines; a lost or torn line would
    // change the count or fail the read.
    ASSERT_EQ(lines->size(), 60u);
    std::map<std::string, std::set<std::int64_t>> instants;
    for (const Decision& d : *lines) instants[d.photo].insert(d.at_ms);
    // Each photo is in all 30 presses. Two presses that both read the file before either wrote
    // would share an instant and leave fewer than 30 in the set.
    EXPECT_EQ(instants["p1"].size(), 30u);
    EXPECT_EQ(instants["p3"].size(), 30u);
}

TEST(OperatorArguments, TargetsAndPressesReadStrictly) {
    struct Case {
        const char* text;
        const char* refusal;  // empty: reads
    };
    // Members may come in either order and unknown ones are passed over, but a repeated `kind`, a
    // missing member or a value of the wrong type is refused.
    const Case targets[] = {
        {R"({"kind":"name","key":"subject:5"})", ""},
        {R"({"key":"g","kind":"group","extra":1})", ""},
        {R"("subject:5")", R"(invalid type: string "subject:5", expected internally tagged enum MoveTargetDto)"},
        {R"(["name","k"])", "invalid type: sequence, expected internally tagged enum MoveTargetDto"},
        {R"({"key":"k"})", "missing field `kind`"},
        {R"({"kind":"name"})", "missing field `key`"},
        {R"({"kind":"name","kind":"group","key":"k"})", "duplicate field `kind`"},
        {R"({"kind":"person","key":"k"})", "unknown variant `person`, expected `name` or `group`"},
        {R"({"kind":"name","key":5})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : targets) {
        SCOPED_TRACE(c.text);
        const auto read = json::read_document(c.text, read_move_target);
        // A text that reads gives the empty string, which is what an empty `refusal` in the table
        // stands for.
        EXPECT_EQ(read ? std::string() : read.error().message(), c.refusal);
    }
    EXPECT_EQ(json::read_document(R"({"key":"g","kind":"group"})", read_move_target).value(),
              (MoveTarget{MoveTarget::Kind::group, "g"}));

    // A negative instant is a valid i64 and reads; a number in quotes or with a fraction is
    // refused rather than converted.
    const Case presses[] = {
        {R"({"photo":"p1","atMs":-5})", ""},
        {R"({"photo":"p1"})", "missing field `atMs`"},
        {R"({"photo":"p1","atMs":"5"})", R"(invalid type: string "5", expected i64)"},
        {R"({"photo":"p1","atMs":1.5})", "invalid type: floating point `1.5`, expected i64"},
    };
    for (const auto& c : presses) {
        SCOPED_TRACE(c.text);
        const auto read = json::read_document(c.text, read_press);
        EXPECT_EQ(read ? std::string() : read.error().message(), c.refusal);
    }
    // The sign survives the reading: -5 comes back as -5.
    EXPECT_EQ(json::read_document(R"({"photo":"p1","atMs":-5})", read_press).value(), (PressRef{"p1", -5}));
}

}  // namespace
}  // namespace zev::decisions
