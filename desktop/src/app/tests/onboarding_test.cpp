// Tips, the guide and the welcome marker through the command table and the
// menu's presses: defaults where nothing is kept or the file will not read,
// the stored form, retiring that always answers the tip retired, the guide's
// event after every recording, and the answers where no data directory is.
#include "desktop/src/onboarding/onboarding.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/src/app/tests/support/back.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {
namespace ZEV_TEST_FILE {

using namespace zev::onboarding;

using fs::testing::slurp;
using fs::testing::spit;

using testing::Back;

// The answer's JSON text; a refusal as "refused".
std::string said(Back& back, std::string command, std::string_view payload = "{}") {
    // The refusal's own text is dropped, so a test can tell that a command was refused but not
    // why. The word "refused" is not valid JSON and cannot be mistaken for an answer.
    const ipc::Answer answer = back.call(std::move(command), payload);
    return answer.ok ? answer.json : "refused";
}

TEST(Tips, KeptInTheirOrderAndReadBackOrElseTheDefault) {
    fs::testing::TempDir dir;
    Back back;
    // The commands reach this object through the managed state. A Back that manages none gets the
    // defaults checked in the last test.
    back.state->manage(std::make_shared<Onboarding>(dir.path()));
    EXPECT_EQ(said(back, "tips"), R"({"hidden":false,"retired":[]})");
    EXPECT_EQ(said(back, "retire_tip", R"({"tip":"finish"})"), R"({"hidden":false,"retired":["finish"]})");
    // Retired second but listed first: the names come out in the order of the set of Tip values,
    // not in the order of retiring. Retiring "folder" once more adds no second entry.
    EXPECT_EQ(said(back, "retire_tip", R"({"tip":"folder"})"), R"({"hidden":false,"retired":["folder","finish"]})");
    EXPECT_EQ(said(back, "retire_tip", R"({"tip":"folder"})"), R"({"hidden":false,"retired":["folder","finish"]})");
    EXPECT_EQ(slurp(dir.path() / "Tips"), R"({"hidden":false,"retired":["folder","finish"]})");
    // An argument that names no tip is refused, not answered with the default: names match by
    // case, and a number is no name.
    EXPECT_EQ(said(back, "retire_tip", R"({"tip":"Folder"})"), "refused");
    EXPECT_EQ(said(back, "retire_tip", R"({"tip":3})"), "refused");

    // What a file holds, as read.
    struct Case {
        const char* text;
        const char* read;
    };
    // The first two texts are read: a repeated tip counts once, and spacing, key order and an
    // unknown key do no harm. Each of the others falls back to the default as a whole, so
    // {"hidden":true} without "retired" reads as not hidden instead of keeping the half that was
    // there.
    const Case cases[] = {
        {R"({"hidden":true,"retired":["matched","matched"]})", R"({"hidden":true,"retired":["matched"]})"},
        {R"( {"later":1,"retired":["attention"],"hidden":false} )", R"({"hidden":false,"retired":["attention"]})"},
        {R"({"hidden":true})", R"({"hidden":false,"retired":[]})"},
        {R"({"hidden":true,"retired":["a-later-tip"]})", R"({"hidden":false,"retired":[]})"},
        {R"({"hidden":true,"hidden":true,"retired":[]})", R"({"hidden":false,"retired":[]})"},
        {R"({"hidden":1,"retired":[]})", R"({"hidden":false,"retired":[]})"},
        {R"({"hidden":true,"retired":[]} x)", R"({"hidden":false,"retired":[]})"},
        {R"([true,[]])", R"({"hidden":false,"retired":[]})"},
        {"", R"({"hidden":false,"retired":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same Onboarding answers for every text, so this also holds it to reading the file at
        // each call and not remembering an earlier state.
        spit(dir.path() / "Tips", c.text);
        EXPECT_EQ(said(back, "tips"), c.read);
    }
}

TEST(Tips, MenuPressesTurnTipsAroundAndResetBringsThemBack) {
    fs::testing::TempDir dir;
    Onboarding o(dir.path());
    EXPECT_EQ(o.reset_tips_pressed(), tips::Kept{}) << "nothing to delete is success";
    o.retire(Tip::correction);
    EXPECT_TRUE(o.toggle_tips().hidden);
    const tips::Kept on = o.toggle_tips();
    EXPECT_FALSE(on.hidden);
    EXPECT_EQ(on.retired, std::set<Tip>{Tip::correction}) << "switching tips off and on keeps the retired ones";
    // Hidden again before the reset, so the reset has both a true flag and a retired tip to clear.
    EXPECT_TRUE(o.toggle_tips().hidden);
    EXPECT_EQ(o.reset_tips_pressed(), tips::Kept{});
    // A reset removes the file; it does not write the default into it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Tips"));
}

TEST(Tips, AFailedWriteStillAnswersTheTipRetiredAndChangesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
    fs::testing::TempDir dir;
    Onboarding o(dir.path());
    o.retire(Tip::folder);
    // Mode 0500 still lets Tips be read but lets no name be created, renamed or removed in the
    // folder. The checks below are EXPECT, which carries on after a failure, so the mode is always
    // put back at the end.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    const tips::Kept answered = o.retire(Tip::matched);
    EXPECT_EQ(answered.retired, (std::set<Tip>{Tip::folder, Tip::matched}));
    // The answer above was the kept set plus the new tip; a fresh read finds only what reached the
    // file.
    EXPECT_EQ(o.tips().retired, std::set<Tip>{Tip::folder});
    EXPECT_FALSE(o.toggle_tips().hidden) << "a failed press shows what the file holds";
    ::chmod(dir.path().c_str(), 0700);
}

TEST(Onboarding, WhereNothingCanBeWrittenTheAnswersStillHold) {
    // As root a read-only folder does not refuse, so the data directory is a
    // path under a file: no write can reach it.
    fs::testing::TempDir dir;
    spit(dir.path() / "file", "x");
    Onboarding o(dir.path() / "file" / "data");
    EXPECT_EQ(o.retire(Tip::attention).retired, std::set<Tip>{Tip::attention});
    EXPECT_EQ(o.tips(), tips::Kept{});
    // Unlike retire, which answers as though the write had worked, this reports the failure with
    // an empty optional.
    EXPECT_FALSE(o.show_tips(false).has_value());
    EXPECT_EQ(o.guide(), guide::Guide{});
    EXPECT_EQ(o.record(guide::Flag::declined), guide::Guide{}) << "the record as the file still holds it";
    EXPECT_FALSE(o.welcome_continued().has_value());
    EXPECT_TRUE(o.welcome_owed());
}

TEST(Guide, RecordingsAreAnnouncedAndFlagsOnlyEverTurnOn) {
    fs::testing::TempDir dir;
    Back back;
    back.state->manage(std::make_shared<Onboarding>(dir.path()));
    EXPECT_EQ(said(back, "guide"), R"({"opened":false,"finished":false,"declined":false})");
    // A missing flag reads as false here, whereas Tips needs both of its keys.
    spit(dir.path() / "Guide", R"({"opened":true})");
    EXPECT_EQ(said(back, "guide"), R"({"opened":true,"finished":false,"declined":false})");
    EXPECT_EQ(said(back, "decline_practice"), "null");
    EXPECT_EQ(said(back, "decline_practice"), "null");
    const std::pair<std::string, std::string> changed{"guide-changed",
                                                      R"({"guide":{"opened":true,"finished":false,"declined":true}})"};
    // Two recordings give two equal events, though the second changed no flag. Reading the guide
    // announces nothing.
    EXPECT_EQ(back.events, (std::vector{changed, changed}));
    EXPECT_EQ(slurp(dir.path() / "Guide"), R"({"opened":true,"finished":false,"declined":true})");

    // One bad value, a repeated key or text after the object discards the whole file, so "opened"
    // given twice as true still reads as false.
    for (const char* unreadable :
         {R"({"opened":null})", R"({"opened":true,"opened":true})", R"({"opened":1})", "{} x"}) {
        SCOPED_TRACE(unreadable);
        spit(dir.path() / "Guide", unreadable);
        EXPECT_EQ(said(back, "guide"), R"({"opened":false,"finished":false,"declined":false})");
    }
}

TEST(Welcome, OwedUntilContinuedAndAnythingOfTheMarkersNameCounts) {
    fs::testing::TempDir dir;
    Back back;
    // The "data" folder does not exist yet, so continuing has to create it along with the marker.
    back.state->manage(std::make_shared<Onboarding>(dir.path() / "data"));
    EXPECT_EQ(said(back, "welcome_owed"), "true");
    EXPECT_EQ(said(back, "welcome_continued"), "null");
    EXPECT_EQ(said(back, "welcome_owed"), "false");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "data" / "WelcomeSeen"));

    Onboarding other(dir.path() / "other");
    // Here a folder bears the marker's name: the name being taken is enough, whatever its type.
    std::filesystem::create_directories(dir.path() / "other" / "WelcomeSeen");
    EXPECT_FALSE(other.welcome_owed());
}

TEST(Onboarding, WithoutADataDirectoryEachCommandAnswersItsDefault) {
    Back back;
    EXPECT_EQ(said(back, "tips"), R"({"hidden":false,"retired":[]})");
    EXPECT_EQ(said(back, "retire_tip", R"({"tip":"matched"})"), R"({"hidden":false,"retired":["matched"]})");
    // With no directory the welcome is not owed, while with one that cannot be written it stays
    // owed.
    EXPECT_EQ(said(back, "welcome_owed"), "false");
    EXPECT_EQ(said(back, "welcome_continued"), "null");
    EXPECT_EQ(said(back, "guide"), R"({"opened":false,"finished":false,"declined":false})");
    EXPECT_EQ(said(back, "decline_practice"), "null");
    // The decline above was answered "null", as a recorded one is, but nothing was recorded and so
    // nothing is announced.
    EXPECT_TRUE(back.events.empty());
}

}  // namespace
}  // namespace zev::app
