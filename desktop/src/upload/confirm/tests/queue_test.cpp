/*
 * Covers the two files a press leaves behind: the account's queue of jobs, through read, write and
 * press, and a job's confirmed upload in its scan folder, through keep, kept and forget. The two
 * treat damage differently. A queue that does not parse is an error from read, and press moves it
 * aside and starts a new one, while a damaged confirmed upload reads as none without an error.
 * Exact file text is compared in places, so key order, indentation and the missing final newline
 * are part of what is checked.
 */
#include "desktop/src/upload/confirm/queue.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::confirm::queue {
namespace ZEV_TEST_FILE {

using fs::testing::slurp;
using fs::testing::TempDir;

roster::Upload rules() {
    roster::Upload u;
    u.album_fields = {"Group", "Teacher"};
    u.separator = " - ";
    u.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
    u.name_limit = 120;
    u.max_subjects = 50;
    return u;
}

// Writes in binary, so the bytes on disk are exactly those given, and closes the file at the end
// of the statement, before any read that follows.
void put(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Mixes the variants the file format has to carry: an individual and a group frame, JPEG and PNG,
// one password and two, and a photographer with and without the last value.
Prepared sample() {
    Prepared p;
    p.folder = "/photos/Picture Day";
    p.upload.job = JobId{42};
    p.upload.scheme = {"Group"};
    p.upload.one_album = "Picture Day";
    p.upload.frames = {
        provider::UploadFrame{"a.jpg",
                              "Class 4A",
                              provider::PhotoKind::individual,
                              provider::PhotoFormat::jpeg,
                              {provider::PasswordId{7}},
                              1},
        provider::UploadFrame{"g.png",
                              "Class 4A",
                              provider::PhotoKind::group,
                              provider::PhotoFormat::png,
                              {provider::PasswordId{7}, provider::PasswordId{8}},
                              2},
    };
    p.upload.raws = {"r.CR3"};
    // Listed with g.png first, while the written file has the paths ascending.
    p.paths = {{"g.png", "/photos/Picture Day/g.png"}, {"a.jpg", "/photos/Picture Day/a.jpg"}};
    p.press = 3;
    usage::JobUsage u;
    u.cameras = 2;
    u.photos = 9;
    u.photographers = {usage::PhotographerUsage{"p1", 1, 2, 3, 4, std::nullopt},
                       usage::PhotographerUsage{"p2", 5, 6, 7, 8, 1500}};
    // The 11 is written as "studio_id", beside the usage counts.
    p.usage = Counted{11, u};
    return p;
}

// A fresh temporary root for each test or case. `root` comes first because `where` is built from
// its path.
struct Layout {
    TempDir root;
    jobs::Where where = jobs::Where::under(root.path());
    std::filesystem::path file() const { return where.scans / "acct" / std::string(queue_json); }
};

TEST(UploadQueue, MissingAndEmptyReadAsEmptyAndWritesRoundTrip) {
    Layout l;
    // An account without a queue file is an empty queue, not an error.
    EXPECT_EQ(read(l.where, "acct").value(), std::vector<Queued>{});
    // A negative time and an absent press number must both survive the trip.
    std::vector<Queued> entries{{JobId{1}, StudioId{5}, 1000, 1}, {JobId{2}, StudioId{5}, -3, std::nullopt}};
    ASSERT_TRUE(write(l.where, "acct", entries));
    EXPECT_EQ(read(l.where, "acct").value(), entries);
    // Pins the text byte for byte: two-space indent, an absent press written as null and no
    // newline at the end.
    EXPECT_EQ(slurp(l.file()),
              "{\n  \"version\": 1,\n  \"jobs\": [\n    {\n      \"job\": 1,\n      \"studio\": 5,\n"
              "      \"pressed_at_ms\": 1000,\n      \"press\": 1\n    },\n    {\n      \"job\": 2,\n"
              "      \"studio\": 5,\n      \"pressed_at_ms\": -3,\n      \"press\": null\n    }\n  ]\n}");
    put(l.file(), R"({"version":1,"jobs":[]})");
    EXPECT_EQ(read(l.where, "acct").value(), std::vector<Queued>{});
}

TEST(UploadQueue, FilesThatDoNotReadAreErrorsOfTheirKind) {
    struct Case {
        std::string_view text;
        DiskError::Kind kind;
        std::string_view message;  // empty: not checked
    };
    // Text that stops too early, empty included, is unexpected_end. Text that is complete but
    // wrong is invalid_data, whether through its version, a missing or repeated field, or anything
    // after the closing brace.
    const Case cases[] = {
        {"", DiskError::Kind::unexpected_end, ""},
        {R"({"version":1,"jobs":[)", DiskError::Kind::unexpected_end, ""},
        {R"({"version":2,"jobs":[]})", DiskError::Kind::invalid_data, "a queue of another format"},
        {R"({"jobs":[]})", DiskError::Kind::invalid_data, "missing field `version`"},
        {R"({"version":1,"jobs":[{"job":1,"job":2,"studio":1,"pressed_at_ms":0}]})", DiskError::Kind::invalid_data,
         "duplicate field `job`"},
        {R"({"version":1,"jobs":[]} x)", DiskError::Kind::invalid_data, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Layout l;
        put(l.file(), c.text);
        auto read_back = read(l.where, "acct");
        ASSERT_FALSE(read_back);
        EXPECT_EQ(read_back.error().kind(), c.kind);
        if (!c.message.empty()) {
            EXPECT_EQ(read_back.error().message(), c.message);
        }
    }
}

TEST(UploadQueue, EntriesReadLenientlyInBothForms) {
    Layout l;
    // The version may come last, an unknown key is skipped and a missing press reads as none. An
    // entry may also be an array taken by position: [6,7,8,9] is job 6, studio 7, pressed at 8,
    // press 9.
    put(l.file(), R"({"jobs":[{"job":3,"studio":4,"pressed_at_ms":5,"extra":true},[6,7,8,9]],"version":1})");
    EXPECT_EQ(read(l.where, "acct").value(),
              (std::vector<Queued>{{JobId{3}, StudioId{4}, 5, std::nullopt}, {JobId{6}, StudioId{7}, 8, 9}}));
}

TEST(UploadQueue, AnAccountThatCannotNameAFolderIsRefused) {
    Layout l;
    // The account becomes one folder name under the scans folder: an empty one would mean that
    // folder itself, ".." its parent and "a/b" a folder two levels down. Reading and writing both
    // refuse them.
    for (std::string_view account : {"", "..", "a/b"}) {
        SCOPED_TRACE(account);
        EXPECT_FALSE(read(l.where, account));
        EXPECT_FALSE(write(l.where, account, {}));
    }
}

TEST(UploadQueuePress, ReplacesInPlaceOrAppends) {
    Layout l;
    std::vector<Queued> entries{
        {JobId{1}, StudioId{5}, 10, 1}, {JobId{2}, StudioId{5}, 20, 1}, {JobId{3}, StudioId{5}, 30, 1}};
    ASSERT_TRUE(write(l.where, "acct", entries));
    // Job 2 is already queued, so its whole entry is replaced, studio and time included, and it
    // stays second.
    ASSERT_TRUE(press(l.where, "acct", Queued{JobId{2}, StudioId{9}, 99, 2}, 100));
    // Job 4 is not queued yet and goes to the end.
    ASSERT_TRUE(press(l.where, "acct", Queued{JobId{4}, StudioId{5}, 40, std::nullopt}, 101));
    EXPECT_EQ(read(l.where, "acct").value(), (std::vector<Queued>{{JobId{1}, StudioId{5}, 10, 1},
                                                                  {JobId{2}, StudioId{9}, 99, 2},
                                                                  {JobId{3}, StudioId{5}, 30, 1},
                                                                  {JobId{4}, StudioId{5}, 40, std::nullopt}}));
}

TEST(UploadQueuePress, AnUnreadableQueueIsSetAsideAndWrittenAgain) {
    // A cut-off text, a version that is not known and text that is not JSON at all are handled
    // alike.
    for (std::string_view bad : {"{\"version\":1,\"jobs\":[", "{\"version\":2,\"jobs\":[]}", "garbage"}) {
        SCOPED_TRACE(bad);
        Layout l;
        put(l.file(), bad);
        ASSERT_FALSE(read(l.where, "acct"));
        // The last argument becomes the suffix of the name the old file is moved to, here
        // ".unreadable-1234".
        ASSERT_TRUE(press(l.where, "acct", Queued{JobId{8}, StudioId{1}, 5, 1}, 1234));
        EXPECT_EQ(read(l.where, "acct").value(), (std::vector<Queued>{{JobId{8}, StudioId{1}, 5, 1}}));
        std::filesystem::path aside = l.file();
        // The += adds to the file name itself, where /= would start a new path component.
        aside += ".unreadable-1234";
        // The old text is kept unchanged under its new name.
        EXPECT_EQ(slurp(aside), bad);
    }
}

TEST(ConfirmedUploadFile, KeptJsonRoundTripsByteForByte) {
    TempDir root;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(root / "acct" / "42");
    const Prepared p = sample();
    ASSERT_TRUE(keep(dir, p));
    const std::string written = slurp(dir.file(confirmed_json));
    auto back = kept(dir, rules());
    ASSERT_TRUE(back);
    // There are two levels: the outer result tells whether the read failed, the inner optional
    // whether there is a usable upload.
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, p);
    // Writing what was read must give the same bytes, which also catches a value that compares
    // equal but prints differently.
    ASSERT_TRUE(keep(dir, **back));
    EXPECT_EQ(slurp(dir.file(confirmed_json)), written);
    // Keys in their order; paths ascending; an individual frame has no "kind".
    EXPECT_TRUE(written.starts_with("{\n  \"paths\": {\n    \"a.jpg\": \"/photos/Picture Day/a.jpg\",\n    \"g.png\""));
    EXPECT_NE(written.find("\"version\": 1,\n  \"folder\": \"/photos/Picture Day\",\n  \"upload\": {"),
              std::string::npos);
    EXPECT_NE(written.find("\"press\": 3,\n  \"usage\": {\n    \"studio_id\": 11,"), std::string::npos);
    // The individual frame is written without its kind, so a frame that names none must read back
    // as individual for the comparison above to hold.
    EXPECT_EQ(written.find("\"kind\": \"individual\""), std::string::npos);
    EXPECT_NE(written.find("\"kind\": \"group\""), std::string::npos);
    EXPECT_FALSE(written.ends_with("\n"));
}

TEST(ConfirmedUploadFile, DamagedFilesReadAsNone) {
    TempDir root;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(root / "42");
    // A file that was never written gives the same answer as a damaged one.
    EXPECT_EQ(kept(dir, rules()).value(), std::nullopt);
    ASSERT_TRUE(keep(dir, sample()));
    const std::string good = slurp(dir.file(confirmed_json));
    std::string v2 = good;
    // The 12 is the length of the text searched for, quotes included; the 26 below is counted the
    // same way.
    v2.replace(v2.find("\"version\": 1"), 12, "\"version\": 2");
    std::string blank_album = good;
    blank_album.replace(blank_album.find("\"one_album\": \"Picture Day\""), 26, "\"one_album\": \"  \"");
    // An empty file, one cut in half, another version and an album name of spaces only.
    for (const std::string& text : {std::string(), good.substr(0, good.size() / 2), v2, blank_album}) {
        put(dir.file(confirmed_json), text);
        EXPECT_EQ(kept(dir, rules()).value(), std::nullopt);
    }
}

TEST(ConfirmedUploadFile, UsageCountsReadLeniently) {
    TempDir root;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(root / "42");
    Prepared p = sample();
    ASSERT_TRUE(keep(dir, p));
    const std::string good = slurp(dir.file(confirmed_json));
    // "usage" is the last key, so cutting here and adding a value and a closing brace gives a
    // complete document again.
    const std::size_t at = good.find("\"usage\": {");
    // None of these is a usable count, down to a negative number of cameras.
    for (std::string_view usage :
         {"\"text\"", "{}", "[1]", "null", "{\"studio_id\": 1, \"usage\": {\"cameras\": -1}}"}) {
        SCOPED_TRACE(usage);
        put(dir.file(confirmed_json), good.substr(0, at) + "\"usage\": " + std::string(usage) + "\n}");
        auto back = kept(dir, rules()).value();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->usage, std::nullopt);
        // Bad counts cost only the counts; the upload itself is still read in full.
        EXPECT_EQ(back->upload, p.upload);
    }
    // Broken JSON is an error, while well-formed JSON of the wrong shape is a success that holds
    // none.
    EXPECT_EQ(counts_or_none(std::string_view("{")).has_value(), false);
    EXPECT_EQ(counts_or_none(std::string_view("[1, {\"cameras\":1}]")).value(), std::nullopt);
}

TEST(ConfirmedUploadFile, APathThatIsNotUtf8IsNotKeptAndTheOldFileStays) {
    TempDir root;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(root / "42");
    ASSERT_TRUE(keep(dir, sample()));
    const std::string before = slurp(dir.file(confirmed_json));
    Prepared bad = sample();
    // The byte 0xff occurs in no valid UTF-8 text. The escape ends at the dot, which is not a hex
    // digit.
    bad.paths["a.jpg"] = std::filesystem::path(std::string("/photos/\xff.jpg"));
    auto kept_bad = keep(dir, bad);
    ASSERT_FALSE(kept_bad);
    EXPECT_EQ(kept_bad.error().kind(), DiskError::Kind::invalid_data);
    // The refused write leaves the earlier file byte for byte as it was.
    EXPECT_EQ(slurp(dir.file(confirmed_json)), before);
}

TEST(ConfirmedUploadFile, ForgetRemovesAndAMissingFileIsSuccess) {
    TempDir root;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(root / "42");
    ASSERT_TRUE(keep(dir, sample()));
    EXPECT_TRUE(forget(dir));
    EXPECT_FALSE(std::filesystem::exists(dir.file(confirmed_json)));
    // The second call finds nothing to remove and still succeeds, so callers need not check first.
    EXPECT_TRUE(forget(dir));
}

}  // namespace
}  // namespace zev::upload::confirm::queue
