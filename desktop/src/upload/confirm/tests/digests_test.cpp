/*
 * Writes photo states with remember_paths and reads them back with remembered, which drops a state
 * once the photo, its catalog entry or the prefix no longer matches. The fixture lays out a photo
 * folder and a scan folder under one root, and the tests change the photos, the catalog or the
 * stored JSON between the write and the read. The instant handed to remember_paths decides whether
 * a stamp is stored beside a state. A state without a stamp is not given back, so tests that
 * expect frames pass `later`.
 */
#include "desktop/src/upload/confirm/digests.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/json/strict.hpp"
#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/files.hpp"

namespace zev::upload::confirm {
namespace ZEV_TEST_FILE {

// The file's identity stamp now.
std::optional<scan_dir::FileStamp> stamp_now(const std::filesystem::path& path) {
    struct stat status{};
    // A file that cannot be statted has no stamp, which compares unequal to any stamp taken
    // earlier.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return scan_dir::FileStamp::read(path, status);
}

// Holds two ten-byte photos, a.jpg and b.jpg, and a scan folder beside them. Tests start without a
// catalog and call bind_catalog when they need one.
class DigestsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        root =
            std::filesystem::temp_directory_path() / ("zev-digests-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left under the same name.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(folder());
        std::filesystem::create_directories(root / "scan");
        for (const char* name : {"a.jpg", "b.jpg"}) testing::write_file(folder() / name, testing::Bytes(10, 'x'));
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path folder() const { return root / "day"; }
    scan_dir::ScanDir dir() const { return scan_dir::ScanDir::at(root / "scan"); }
    std::filesystem::path file() const { return dir().file(digests_file); }
    std::filesystem::path aside() const { return dir().file(digests_unreadable_file); }

    // Size and modification time come from the disk, so the state fits the photo as it is now; the
    // photo must exist, as the stamp is dereferenced. The SHA-256 and the size and CRC pairs are
    // made up, so a matching read shows they were carried through the file and not worked out
    // again.
    Remembered state_of(const std::string& name, naming::Sent sent = naming::Sent{ledger::SizeCrc{8, 1}}) {
        auto stamp = stamp_of(folder() / name);
        return Remembered{stamp->size, stamp->modified,
                          naming::FrameNow{std::string(64, 'a'), sent, ledger::SizeCrc{10, 2}}};
    }
    // One frame carries sent bytes and the other a refusal, so both written forms of "sent" are
    // covered.
    RememberedFiles states() {
        return {{"a.jpg", state_of("a.jpg")},
                {"b.jpg", state_of("b.jpg", naming::Sent{ledger::Refusal::code_remains})}};
    }

    // Writes a catalog naming both photos. The arguments touch b.jpg only: whether it is held, and
    // a path to use in place of the one in the folder, where an empty path means the folder's own.
    void bind_catalog(bool b_held = false, std::filesystem::path b_path = {}) {
        scan::Catalog catalog;
        catalog.roots = {folder()};
        catalog.first_folder = folder();
        catalog.sources["a.jpg"] = scan::Source{folder() / "a.jpg", "a.jpg", "", false, true, std::nullopt};
        catalog.sources["b.jpg"] =
            scan::Source{b_path.empty() ? folder() / "b.jpg" : b_path, "b.jpg", "", b_held, true, std::nullopt};
        // A failed assertion here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(catalog.keep(dir()));
    }
    void write_text(std::string_view text) { ASSERT_TRUE(fs::atomic_write(file(), text)); }
    // The file must exist and be readable within the limit of 1 MiB, as the result is dereferenced
    // unchecked.
    std::string text() { return *fs::read_whole(file(), 1 << 20); }

    std::filesystem::path root;
    // An instant well after the photos were written, as states worked out
    // by a survey run a while after the photos were copied in are.
    const struct timespec later{::zev::ledger::read_begins().tv_sec + 10, 0};
};

TEST_F(DigestsFile, RoundTripsWithAndWithoutACatalog) {
    for (bool catalog : {false, true}) {
        SCOPED_TRACE(catalog);
        if (catalog) bind_catalog();
        // The second pass writes over the first pass's file, so one test covers both forms.
        ASSERT_TRUE(remember_paths(dir(), folder(), {"a.jpg", "b.jpg"}, states(), "CODE=", {}, later));
        auto kept = json::parse(text());
        ASSERT_TRUE(kept);
        // "logical" is null exactly when no catalog was bound.
        EXPECT_EQ(kept->find("frames")->items()[0].find("logical")->is_null(), !catalog);
        // Pins the order of the keys and the rule number as well as their values.
        EXPECT_TRUE(text().starts_with(R"({"version":1,"rule":4,"prefix":"CODE=","frames":[{"logical":)"));
        EXPECT_NE(text().find(R"("sent":{"refused":"code-remains"})"), std::string::npos);
        EXPECT_NE(text().find(R"("sent":{"bytes":{"size":8,"crc":1}})"), std::string::npos);
        EXPECT_EQ(remembered(dir(), folder(), "CODE="), states());
    }
}

// Three filters meet here: a.jpg has a state but is not asked for, c.jpg is asked for but has no
// modification time, and b.jpg is written with the path given for it.
TEST_F(DigestsFile, KeepsOnlyTheFramesAskedForAndTheirGivenPaths) {
    std::filesystem::create_directories(root / "elsewhere");
    testing::write_file(root / "elsewhere" / "b.jpg", testing::Bytes(10, 'x'));
    RememberedFiles s = states();
    // The modification time is that of the copy elsewhere, since that is the file the path handed
    // to remember_paths points at.
    s["b.jpg"] = Remembered{10, stamp_of(root / "elsewhere" / "b.jpg")->modified, s["b.jpg"].now};
    s["c.jpg"] = Remembered{10, std::nullopt, s["a.jpg"].now};  // no modification time: left out
    ASSERT_TRUE(remember_paths(dir(), folder(), {"b.jpg", "c.jpg"}, s,
                               "CODE=", {{"b.jpg", root / "elsewhere" / "b.jpg"}}, later));
    EXPECT_EQ(text().find("a.jpg"), std::string::npos);
    EXPECT_EQ(text().find("c.jpg"), std::string::npos);
    EXPECT_NE(text().find((root / "elsewhere" / "b.jpg").string()), std::string::npos);
    EXPECT_TRUE(remembered(dir(), folder(), "CODE=").empty());  // not under the folder
}

// Each step spoils one thing a state depends on and expects that frame to be missing from the next
// read.
TEST_F(DigestsFile, ForgetsFilesThatChangedMovedOrAreHeld) {
    bind_catalog();
    ASSERT_TRUE(remember_paths(dir(), folder(), {"a.jpg", "b.jpg"}, states(), "CODE=", {}, later));
    // a.jpg is touched after writing: its identity stamp changes (written
    // again until it does, as a change the file system's clock has not yet
    // moved past shows none).
    const std::optional<scan_dir::FileStamp> written = stamp_now(folder() / "a.jpg");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The first write is the loop's initializer; after that it sleeps a millisecond and writes
    // again for as long as the stamp equals the old one. The new bytes keep the length of ten, so
    // the size alone cannot show the change.
    for (testing::write_file(folder() / "a.jpg", testing::Bytes(10, 'y'));
         stamp_now(folder() / "a.jpg") == written && std::chrono::steady_clock::now() < give_up;
         testing::write_file(folder() / "a.jpg", testing::Bytes(10, 'y')))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Tells a timeout after 60 seconds apart from a real failure of the read below.
    ASSERT_NE(stamp_now(folder() / "a.jpg"), written);
    // The one left is b.jpg, which nobody touched.
    EXPECT_EQ(remembered(dir(), folder(), "CODE=").size(), 1u);

    bind_catalog(true);  // b.jpg held
    // a.jpg is already stale from the step above, so holding b.jpg leaves nothing.
    EXPECT_TRUE(remembered(dir(), folder(), "CODE=").empty());
    bind_catalog(false, root / "other" / "b.jpg");  // the catalog's path differs
    EXPECT_TRUE(remembered(dir(), folder(), "CODE=").empty());

    // Worked out moments after the photo was written: the photo may change
    // again and keep its stamp, so none is kept beside its state.
    bind_catalog();
    ASSERT_TRUE(remember_paths(dir(), folder(), {"b.jpg"}, states(), "CODE=", {}, ::zev::ledger::read_begins()));
    EXPECT_NE(text().find(R"("stamp":null)"), std::string::npos);
    // The catalog was put back before this write, so the missing stamp is what drops b.jpg, not a
    // held flag or a differing path.
    EXPECT_TRUE(remembered(dir(), folder(), "CODE=").empty());

    // Touched before writing: written without a stamp, and never remembered.
    bind_catalog();
    RememberedFiles s = states();
    // The photo on disk has 10 bytes, so a state of 11 describes a file that is no longer there.
    s["b.jpg"].size = 11;
    ASSERT_TRUE(remember_paths(dir(), folder(), {"b.jpg"}, s, "CODE=", {}, later));
    EXPECT_NE(text().find(R"("stamp":null)"), std::string::npos);
    EXPECT_TRUE(remembered(dir(), folder(), "CODE=").empty());
}

TEST_F(DigestsFile, AFileOfAnotherRuleOrPrefixStaysAndOneThatWillNotReadIsSetAside) {
    ASSERT_TRUE(remember_paths(dir(), folder(), {"a.jpg"}, states(), std::nullopt, {}, later));
    // A prefix that differs is not damage: the read gives nothing back but leaves the file, and
    // the next line still reads it with its own prefix.
    EXPECT_TRUE(remembered(dir(), folder(), "CODE=").empty());  // null prefix read with "CODE="
    EXPECT_EQ(remembered(dir(), folder(), std::nullopt).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(file()));

    struct Case {
        std::string text;
        bool set_aside;
    };
    // A missing or different rule leaves the file in place. Another version, trailing text, a
    // repeated key, no frames, an incomplete frame or an empty file moves it aside.
    const Case cases[] = {
        {R"({"version":1,"rule":3,"prefix":"CODE=","frames":[]})", false},
        {R"({"version":1,"prefix":"CODE=","frames":[]})", false},
        {R"({"version":2,"rule":4,"prefix":"CODE=","frames":[]})", true},
        {R"({"version":1,"rule":4,"prefix":"CODE=","frames":[]} x)", true},
        {R"({"version":1,"version":1,"rule":4,"prefix":"CODE=","frames":[]})", true},
        {R"({"version":1,"rule":4,"prefix":"CODE="})", true},
        {R"({"version":1,"rule":4,"prefix":"CODE=","frames":[{"logical":null,"path":"/x"}]})", true},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Removes the file the case before may have set aside, which would otherwise satisfy the
        // check below.
        std::filesystem::remove(aside());
        write_text(c.text);
        EXPECT_TRUE(remembered(dir(), folder(), "CODE=").empty());
        EXPECT_EQ(std::filesystem::exists(aside()), c.set_aside);
        // The file is moved, not copied: after the read exactly one of the two names exists.
        EXPECT_EQ(std::filesystem::exists(file()), !c.set_aside);
    }
    std::filesystem::remove(file());
    EXPECT_TRUE(remembered(dir(), folder(), "CODE=").empty());
}

TEST_F(DigestsFile, OfTwoRecordsForOneFrameTheLaterWins) {
    ASSERT_TRUE(remember_paths(dir(), folder(), {"a.jpg"}, states(), "CODE=", {}, later));
    std::string t = text();
    // Cuts the single frame record out of the JSON. With the bracket at 10 and the closing brace
    // at 50, substr(11, 40) takes positions 11 to 50, both braces included.
    std::size_t open = t.find("[{");
    std::size_t close = t.rfind("}]");
    std::string first = t.substr(open + 1, close - open);
    std::string second = first;
    // The record must hold the made-up hash, or replace throws for a position past the end.
    second.replace(second.find(std::string(64, 'a')), 64, std::string(64, 'b'));
    write_text(t.substr(0, open + 1) + first + "," + second + "]}");
    auto kept = remembered(dir(), folder(), "CODE=");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.at("a.jpg").now.sha256, std::string(64, 'b'));
}

}  // namespace
}  // namespace zev::upload::confirm
