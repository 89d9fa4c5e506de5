/*
 * Runs real walks over temporary folders and checks what the scan catalog stores about each photo
 * file. Job is the shared fixture: it makes a folder and a scan directory, writes the scan file
 * and a first catalog, and walks through one cache kept in memory, while its readers go back to
 * the disk, so tests compare what was truly written. Two fakes let a test set ledger rows, a
 * ledger failure or a busy upload between walks. A test that needs a file to keep its stamp must
 * wait until the folder has settled before it walks. The later groups use the same fixture for
 * projecting rows onto photos, checking a finished scan, viewing and changing folders, and turning
 * photo ids into paths.
 */
#include "desktop/src/scan/sources.hpp"

#include "core/text/sha256.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

#include <botan/hex.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "desktop/src/scan/catalog_cache.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/src/scan_dir/mounts.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "wire/records.hpp"

namespace zev::scan {

using scan_dir::FileStamp;
using scan_dir::path_status;
using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using zev::fs::testing::spit;

// The file's stamp as a walk would take it now.
std::optional<FileStamp> stamp_now(const std::filesystem::path& path) {
    // `stat` follows links, so a link gives the stamp of its target. A path with no status gives
    // none instead of failing the test here.
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileStamp::read(path, status);
}

// Writes the file again until its stamp differs from the one it had: a
// change the file system's clock has not yet moved past shows none.
void rewrite_past_its_stamp(const std::filesystem::path& file, std::string_view text) {
    // Taken before the first write, so that the loop compares with the state an earlier walk saw
    // and not with its own writes.
    const std::optional<FileStamp> seen = stamp_now(file);
    // The limit turns a stamp that never moves into a failed expectation instead of an endless
    // loop; the steady clock keeps it true when the wall clock is set.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The first write happens before the first comparison, then each turn sleeps 1 ms and writes
    // again. With a clock tick of 4 ms, a first write inside the old tick is repeated about four
    // times before the stamp differs.
    for (spit(file, text); stamp_now(file) == seen && std::chrono::steady_clock::now() < give_up; spit(file, text))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(stamp_now(file), seen);
}

using testing::FixtureDir;

// Lets a walk or a digest run to its end. The opposite, a function that returns false, is what
// stops the check at the end of CheckTable.
const KeepGoing always = [] { return true; };

// Answers from public fields, so a test can change what the ledger says between two walks of the
// same job.
class FakeLedger final : public WriteLedger {
public:
    // Keyed by the file's full path as text, with the digests before and after the write as the
    // value; a key relative to the folder would match no file.
    LedgerRows rows;
    // While this is set each reading of the ledger fails with this text and `rows` is not looked
    // at.
    std::optional<std::string> refusal;
    std::expected<LedgerRows, std::string> latest_rows(const ScanDir&) const override {
        if (refusal) return std::unexpected(*refusal);
        return rows;
    }
};

class FakeUpload final : public UploadRecord {
public:
    // Set to true, it makes removing a folder and reviewing a changed photo refuse; walks in these
    // tests run with it false.
    bool holding = false;
    std::vector<std::string> frames;
    std::optional<Kept> keeps(const ScanDir&, std::optional<UploadLeft>) const override { return std::nullopt; }
    bool holds(const ScanDir&) const override { return holding; }
    DiskResult<std::vector<std::string>> frame_ids(const ScanDir&) const override { return frames; }
};

// A job bound to the folder P, with its scan directory beside it.
struct Job {
    // Must stay the first member: `dir` and `first` are built from it in declaration order, and it
    // is destroyed after them, once nothing uses the folder any more.
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "scan");
    std::filesystem::path first = tmp / "P";
    FakeLedger ledger;
    FakeUpload upload;
    // Shared by the walks of one job, so a second walk starts from the catalog the first one held.
    // Tests of the cache itself pass their own to `walk_through`.
    CatalogCache cache;

    // Leaves a job that can be walked at once: the folder exists, the scan file names it, and a
    // catalog without sources is on disk. The scan file comes from the same object the catalog is
    // made of, so both name the same first folder.
    Job() {
        std::filesystem::create_directories(first);
        ScanFile file;
        file.folder = first;
        file.first_scan = true;
        EXPECT_TRUE(disk::write_scan_file(dir, file));
        EXPECT_TRUE(Catalog::of(dir, file).value().keep(dir));
    }
    // Needs a scan file that reads. The walks use `value_or` instead, so a removed scan file
    // reaches them as an empty one and they can report it.
    ScanFile scan_file() const { return *disk::read_scan_file(dir); }
    // Reads the disk, not the cache. The outer value is whether reading worked, the inner one
    // whether there is a catalog at all; a test that expects either to be missing must call
    // `Catalog::read` itself.
    Catalog catalog() const { return Catalog::read(dir).value().value(); }
    // Changes the catalog file behind the cache's back, so the next walk through the cache must
    // notice the new text. The folder need not exist yet; some tests attach it first and make it
    // later, or never.
    void attach(const std::filesystem::path& folder) {
        Catalog c = catalog();
        c.add(folder);
        EXPECT_TRUE(c.keep(dir));
    }
    // Walks as the scan service does, through the catalog kept in memory
    // from the walk before: the file it leaves is what the tests read.
    DiskResult<std::optional<Walked>> walk(const FolderWalk& folder_walk = walk::walk_while) {
        return walk_through(cache, folder_walk);
    }
    // Walks the catalog read from the file.
    DiskResult<std::optional<Walked>> walk_from_file() {
        // Starts from the file alone, with nothing held in memory, which makes it the yardstick
        // for what a walk through the cache should leave behind.
        Catalog c = Catalog::of(dir, disk::read_scan_file(dir).value_or(ScanFile{})).value();
        return c.walk(dir, walk::walk_while, always, ledger, upload);
    }
    DiskResult<std::optional<Walked>> walk_through(CatalogCache& cache,
                                                   const FolderWalk& folder_walk = walk::walk_while) {
        // The parameter hides the member of the same name, so a test can walk this job through a
        // cache of its own. The scan file is read again for each walk.
        return cache.walk(dir, disk::read_scan_file(dir).value_or(ScanFile{}), folder_walk, always, ledger, upload);
    }
    // The raw text, so that spacing and the order of digests count too; comparing two `Catalog`
    // values would miss such differences.
    std::string stored() const { return zev::fs::testing::slurp(dir.file(scan_dir::sources_json)); }
    // For walks that must succeed and find a root. The result has two layers: an error, or an
    // empty optional when no root could be walked. The error text is only asked for when the
    // expectation fails.
    Walked walked() {
        auto w = walk();
        EXPECT_TRUE(w) << w.error().message();
        EXPECT_TRUE(*w);
        return **w;
    }
    // Reads the file at the moment of the call, so a test that needs the digest of old content
    // must call it before overwriting the file.
    std::string digest_of(const std::filesystem::path& p) const { return sources::digest(p, always).value(); }
};

TEST(CatalogWalk, FirstWalkNamesAndDigestsEveryFile) {
    Job job;
    spit(job.first / "Day 1/IMG_1.JPG", "one");
    spit(job.first / "IMG_2.JPG", "two");
    // Without this wait the walk would keep the digests but no stamps, and the stamp expected
    // below would be missing.
    ASSERT_TRUE(testing::wait_until_settled(job.first));
    Walked w = job.walked();
    ASSERT_EQ(w.candidates.size(), 2u);
    // Candidates come in path order, not in the order written or by depth: "Day 1" sorts before
    // "IMG_2.JPG".
    EXPECT_EQ(w.candidates[0].id, "Day 1/IMG_1.JPG");
    Catalog c = job.catalog();
    EXPECT_EQ(c.revision, 1u);
    const Source& s = c.sources.at("IMG_2.JPG");
    EXPECT_EQ(s.photo, "IMG_2.JPG");
    EXPECT_EQ(s.digest, job.digest_of(job.first / "IMG_2.JPG"));
    EXPECT_TRUE(s.available);
    EXPECT_TRUE(s.stamp);
    // A photo holds a set of digests that all count as its content; a new photo starts with just
    // the one of its file.
    EXPECT_EQ(c.equivalents.at("IMG_2.JPG"), std::set<std::string>{s.digest});

    // A walk without a scan file must fail before it writes, so the catalog read afterwards still
    // equals the one from the first walk.
    std::filesystem::remove(job.dir.file("scan.json"));
    EXPECT_EQ(job.walk().error().message(), "no scan");
    EXPECT_EQ(job.catalog(), c);
}

TEST(CatalogWalk, NamesThatAreNotUtf8ArePassedOverAndCounted) {
    Job job;
    spit(job.first / "IMG_1.JPG", "one");
    spit(job.first / "Day 1/IMG_2.JPG", "two");
    // The byte E9 would open a longer UTF-8 sequence, but a plain "." follows it, so the name is
    // not valid UTF-8.
    spit(job.first / std::string("Caf\xE9.JPG"), "latin-1 name");
    spit(job.first / std::string("Tag \xE9t\xE9") / "IMG_3.JPG", "in a latin-1 folder");
    Walked w = job.walked();
    ASSERT_EQ(w.candidates.size(), 2u);
    EXPECT_EQ(w.candidates[0].id, "Day 1/IMG_2.JPG");
    EXPECT_EQ(w.candidates[1].id, "IMG_1.JPG");
    // One for the file and one for the folder. The photo inside that folder adds nothing of its
    // own, as the folder is not entered.
    EXPECT_EQ(w.unreadable_dirs, 2u);
    EXPECT_EQ(job.catalog().sources.size(), 2u);
}

TEST(CatalogWalk, AContentStampIsTheDigestWithoutReadingTheFileAgain) {
    // On a card's file system the walk's stamp is the SHA-256 of the bytes it
    // read: that is the digest, not a second (or third) read of the file.
    Job job;
    spit(job.first / "IMG_1.JPG", "the bytes the walk read");
    // Taken before the walk, because the walk below overwrites the file and this digest could not
    // be computed afterwards.
    const std::string walked_digest = job.digest_of(job.first / "IMG_1.JPG");
    // Runs the real walk and then swaps each candidate's stamp for a content stamp, which imitates
    // a card without needing one mounted.
    FolderWalk on_a_card = [&](const std::filesystem::path& root, const KeepGoing& keep_going) {
        auto walked = walk::walk_while(root, keep_going);
        for (Candidate& c : (**walked).candidates) {
            FileStamp::Content content;
            // The 64 hex digits become the 32 bytes that the stamp holds.
            const std::vector<std::uint8_t> sha = Botan::hex_decode(walked_digest);
            std::copy(sha.begin(), sha.end(), content.sha256.begin());
            c.stamp = FileStamp{content};
        }
        // Written after the walk read it: a later read would see other bytes.
        spit(job.first / "IMG_1.JPG", "bytes written after the walk");
        return walked;
    };
    ASSERT_TRUE(*job.walk(on_a_card));
    // Any second read would have given the digest of the later bytes, so equality here shows that
    // the stamp itself was used.
    EXPECT_EQ(job.catalog().sources.at("IMG_1.JPG").digest, walked_digest);
}

TEST(CatalogWalk, UnchangedFileIsNotReadAgain) {
    Job job;
    spit(job.first / "a.jpg", "one");
    // An unsettled file would be stored without a stamp and read again on the next walk, which
    // would undo the digest planted below.
    ASSERT_TRUE(testing::wait_until_settled(job.first));
    job.walked();
    // The stored digest stands for the file while its stamp matches: a file
    // read again would replace this made-up digest with its real one.
    Catalog c = job.catalog();
    // As long as a real digest, 64 hex digits, but not that of the file's content, so it survives
    // only if the file is not read.
    c.sources.at("a.jpg").digest = std::string(64, 'e');
    ASSERT_TRUE(c.keep(job.dir));
    job.walked();
    EXPECT_EQ(job.catalog().sources.at("a.jpg").digest, std::string(64, 'e'));
    EXPECT_EQ(job.catalog().revision, 2u);
}

// A file changed moments before its read may change again within the same
// tick of a coarse file-system clock and keep its stamp: its digest is kept
// without one, so every walk reads it again until it has settled; from then
// on the digest stands for it while the stamp holds.
TEST(CatalogWalk, AFileChangedMomentsBeforeItsReadKeepsItsDigestWithoutAStamp) {
    Job job;
    spit(job.first / "a.jpg", "one");
    const std::string one = job.digest_of(job.first / "a.jpg");
    // Plants a false digest and walks once: if it is still there afterwards the file was not read,
    // if the true one is back it was. A failed assertion leaves only this lambda, so the test goes
    // on to its next check.
    const auto walk_with_planted = [&] {
        Catalog c = job.catalog();
        c.sources.at("a.jpg").digest = std::string(64, 'e');
        ASSERT_TRUE(c.keep(job.dir));
        job.walked();
    };
    // There is no wait before this walk on purpose: the file was written just now and has to count
    // as unsettled.
    job.walked();
    EXPECT_EQ(job.catalog().sources.at("a.jpg").digest, one);
    EXPECT_FALSE(job.catalog().sources.at("a.jpg").stamp);
    walk_with_planted();
    EXPECT_EQ(job.catalog().sources.at("a.jpg").digest, one) << "an unsettled file was not read again";
    EXPECT_FALSE(job.catalog().sources.at("a.jpg").stamp);

    ASSERT_TRUE(testing::wait_until_settled(job.first));
    // This walk still reads the file, since no stamp is stored yet, and is the first that may keep
    // one. Only the walk after it can rely on the stamp.
    job.walked();
    EXPECT_TRUE(job.catalog().sources.at("a.jpg").stamp);
    walk_with_planted();
    EXPECT_EQ(job.catalog().sources.at("a.jpg").digest, std::string(64, 'e'));
}

TEST(CatalogWalk, CopiesMovesAndEdits) {
    Job job;
    spit(job.first / "a.jpg", "one");
    spit(job.first / "b.jpg", "two");
    job.walked();
    const std::string one = job.digest_of(job.first / "a.jpg");

    // A copy in a second folder joins the photo of its content.
    spit(job.tmp / "Q/Day 1/a.jpg", "one");
    job.attach(job.tmp / "Q");
    // A move within the first folder keeps the photo id by content.
    std::filesystem::create_directories(job.first / "moved");
    // Only the path changes. The content "two" is still known under photo b.jpg, and that is how
    // the file is recognised at its new place.
    std::filesystem::rename(job.first / "b.jpg", job.first / "moved/b2.jpg");
    job.walked();
    Catalog c = job.catalog();
    // A source outside the first folder is named by the SHA-256 of its full path, followed by its
    // parent folder and file name. Two files called "Day 1/a.jpg" under different roots therefore
    // get different names.
    const std::string copy_name = "@" + text::sha256::hex_of((job.tmp / "Q/Day 1/a.jpg").string()) + "/Day 1/a.jpg";
    ASSERT_TRUE(c.sources.contains(copy_name));
    EXPECT_EQ(c.sources.at(copy_name).photo, "a.jpg");
    EXPECT_FALSE(c.sources.contains("b.jpg"));
    // The source's name follows the path while the photo id stays, so a photo can be called b.jpg
    // with no source of that name left.
    EXPECT_EQ(c.sources.at("moved/b2.jpg").photo, "b.jpg");

    // An edit of a photo with one file: its new digest is the only one.
    spit(job.first / "moved/b2.jpg", "two, edited");
    job.walked();
    c = job.catalog();
    EXPECT_FALSE(c.sources.at("moved/b2.jpg").held);
    // The digest of "two" has gone from the set. With a single file there is no other copy to
    // disagree, so the edit is taken over at once and nothing is held.
    EXPECT_EQ(c.equivalents.at("b.jpg"), std::set<std::string>{job.digest_of(job.first / "moved/b2.jpg")});
    EXPECT_EQ(c.equivalents.at("a.jpg"), std::set<std::string>{one});
}

TEST(CatalogWalk, SplitsOfASharedPhotoAreReleasedOnlyWhenAllCopiesAgree) {
    Job job;
    // Same content in both files, so the second joins the photo of the first and the two share the
    // id a.jpg.
    spit(job.first / "a.jpg", "one");
    spit(job.first / "copy/a.jpg", "one");
    job.walked();
    ASSERT_EQ(job.catalog().sources.at("copy/a.jpg").photo, "a.jpg");

    // Each copy gets content that matches neither the old digest nor the other copy, so both stay
    // held until they agree or someone reviews them.
    spit(job.first / "a.jpg", "one, edited");
    spit(job.first / "copy/a.jpg", "one, edited otherwise");
    job.walked();
    Catalog c = job.catalog();
    EXPECT_TRUE(c.sources.at("a.jpg").held);
    EXPECT_TRUE(c.sources.at("copy/a.jpg").held);

    // Two copies edited alike are released in the walk that met the edit,
    // with their new content as the photo's only digest.
    Job agreeing;
    spit(agreeing.first / "a.jpg", "one");
    spit(agreeing.first / "copy/a.jpg", "one");
    agreeing.walked();
    spit(agreeing.first / "a.jpg", "same edit");
    spit(agreeing.first / "copy/a.jpg", "same edit");
    agreeing.walked();
    c = agreeing.catalog();
    EXPECT_FALSE(c.sources.at("a.jpg").held);
    EXPECT_FALSE(c.sources.at("copy/a.jpg").held);
    EXPECT_EQ(c.equivalents.at("a.jpg"), std::set<std::string>{agreeing.digest_of(agreeing.first / "a.jpg")});
}

TEST(CatalogWalk, LedgerWritesAreNotChanges) {
    Job job;
    spit(job.first / "a.jpg", "before");
    job.walked();
    const std::string before = job.digest_of(job.first / "a.jpg");
    spit(job.first / "a.jpg", "after the codes went in");
    const std::string after = job.digest_of(job.first / "a.jpg");
    // The row says that this path went from the first digest to the second through the program's
    // own write. The walk then keeps both digests, where a plain edit of a single file would have
    // dropped the old one.
    job.ledger.rows[(job.first / "a.jpg").string()] = {before, after};
    job.walked();
    Catalog c = job.catalog();
    EXPECT_FALSE(c.sources.at("a.jpg").held);
    EXPECT_EQ(c.equivalents.at("a.jpg"), (std::set<std::string>{before, after}));

    // A ledger that cannot be read fails the whole walk with the ledger's own text, instead of
    // being taken as a ledger without rows.
    job.ledger.refusal = "the photo write ledger will not read";
    EXPECT_EQ(job.walk().error().message(), "the photo write ledger will not read");
}

TEST(CatalogWalk, NamesTakenByHiddenOrOtherPhotos) {
    Job job;
    // Hides the id new.jpg before any file of that name exists, so the id is already taken when
    // the file turns up.
    ASSERT_TRUE(disk::append_hidden(job.dir, {HiddenLine{"new.jpg", true, 1}}));
    spit(job.first / "new.jpg", "fresh content");
    job.walked();
    Catalog c = job.catalog();
    const std::string d = job.digest_of(job.first / "new.jpg");
    // The replacement id is built from the digest of the content, unlike the name of a source in a
    // second folder, which uses the digest of its path.
    EXPECT_EQ(c.sources.at("new.jpg").photo, "@" + d + "/new.jpg");
}

// Files are named hidden or otherwise referenced first, then known, then
// new, each group in path order, which is not the text's order where a name
// holds a byte below "/".
TEST(CatalogWalk, FilesAreNamedReferencedKnownThenNewEachInPathOrder) {
    Job job;
    // Each file holds its own name as content, so no two are alike and none joins another's photo.
    for (const char* name : {"a/c.jpg", "a-b.jpg", "a.b/z.jpg", "b.jpg"}) spit(job.first / name, name);
    ASSERT_TRUE(testing::wait_until_settled(job.first));
    job.walked();
    // Moves a.b/z.jpg from the known files into the first group. The two files written next are
    // the only new ones.
    ASSERT_TRUE(disk::append_hidden(job.dir, {HiddenLine{"a.b/z.jpg", true, 1}}));
    for (const char* name : {"a+.jpg", "a/0.jpg"}) spit(job.first / name, name);
    ASSERT_TRUE(testing::wait_until_settled(job.first));
    std::vector<std::string> named;
    for (const Candidate& c : job.walked().candidates) named.push_back(c.id);
    // First the hidden a.b/z.jpg, then the known a/c.jpg, a-b.jpg and b.jpg, then the new a/0.jpg
    // and a+.jpg. As text, "a-b.jpg" would come before "a/c.jpg", since "-" is a lower byte than
    // "/"; as paths, the folder "a" is compared first and wins.
    EXPECT_EQ(named, (std::vector<std::string>{"a.b/z.jpg", "a/c.jpg", "a-b.jpg", "b.jpg", "a/0.jpg", "a+.jpg"}));
}

TEST(CatalogWalk, IncompleteRootsKeepTheirSources) {
    Job job;
    spit(job.first / "a.jpg", "one");
    spit(job.first / "b.jpg", "two");
    spit(job.tmp / "Q/q.jpg", "three");
    job.attach(job.tmp / "Q");
    job.walked();
    // The first root is still listed in full, so a file missing there is truly gone and its source
    // is dropped, unlike those of the root below.
    std::filesystem::remove(job.first / "b.jpg");
    // The second root's walk could not list one of its folders.
    FolderWalk partly = [&](const std::filesystem::path& root, const KeepGoing& keep_going) {
        if (root == job.tmp / "Q") {
            Walked w;
            // No candidates but one unreadable folder: the root counts as walked, only not
            // completely, so its known files may still be there.
            w.unreadable_dirs = 1;
            return fs::IoResult<std::optional<Walked>>(std::optional<Walked>(w));
        }
        return walk::walk_while(root, keep_going);
    };
    Walked w = **job.walk(partly);
    EXPECT_EQ(w.unreadable_dirs, 1u);
    Catalog c = job.catalog();
    EXPECT_FALSE(c.sources.contains("b.jpg"));
    const std::string q = "@" + text::sha256::hex_of((job.tmp / "Q/q.jpg").string()) + "/Q/q.jpg";
    ASSERT_TRUE(c.sources.contains(q));
    // The source stays with its photo but is marked as not available, so a folder that could not
    // be listed for a moment loses no history.
    EXPECT_FALSE(c.sources.at(q).available);

    // With no root walkable at all the walk gives none and writes nothing.
    Job lost;
    std::filesystem::remove_all(lost.first);
    const Catalog untouched = lost.catalog();
    auto none = lost.walk();
    ASSERT_TRUE(none);
    // Not an error: the result is there but holds no walk, and callers have to tell the two apart.
    EXPECT_FALSE(*none);
    EXPECT_EQ(lost.catalog(), untouched);
}

TEST(CatalogWalk, SymlinkedRootAndFilesChangingDuringTheWalk) {
    Job job;
    spit(job.tmp / "real/a.jpg", "one");
    std::filesystem::create_symlink(job.tmp / "real", job.tmp / "alias");
    // The root itself is a link, so each path under it passes through one. The walk refuses this
    // as a whole rather than leaving the files out.
    job.attach(job.tmp / "alias");
    auto refused = job.walk();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "A source path changed during the scan.");

    Job busy;
    spit(busy.first / "a.jpg", "one");
    // Lets the real walk list the file and then rewrites it, so the stamp the catalog takes
    // afterwards no longer matches the one in the listing.
    FolderWalk then_touch = [&](const std::filesystem::path& root, const KeepGoing& keep_going) {
        auto walked = walk::walk_while(root, keep_going);
        rewrite_past_its_stamp(busy.first / "a.jpg", "one, still being written");
        return walked;
    };
    busy.walked();
    Walked w = **busy.walk(then_touch);
    ASSERT_EQ(w.candidates.size(), 1u);
    Source s = busy.catalog().sources.at("a.jpg");
    // Without a stamp the next walk must read the file again, which picks up whatever the writer
    // left in the end. The file itself still counts as there.
    EXPECT_FALSE(s.stamp);
    EXPECT_TRUE(s.available);
}

// Enough files for the looks to be taken on several threads: a file
// rewritten after the folder walk keeps no stamp, and a folder turned into a
// link stops the walk.
TEST(CatalogWalk, ManyFilesChangingDuringTheWalk) {
    Job job;
    for (int i = 0; i < 300; ++i)
        spit(job.first / ("Day " + std::to_string(i % 3)) / ("IMG_" + std::to_string(i) + ".JPG"), std::to_string(i));
    // Needed for the count of stamps below: a file that had not settled would lose its stamp for a
    // reason that has nothing to do with this test.
    ASSERT_TRUE(testing::wait_until_settled(job.first));
    job.walked();
    // Exists because 100 % 3 is 1, which puts number 100 into "Day 1".
    const std::filesystem::path busy = job.first / "Day 1/IMG_100.JPG";
    FolderWalk then_touch = [&](const std::filesystem::path& root, const KeepGoing& keep_going) {
        auto walked = walk::walk_while(root, keep_going);
        rewrite_past_its_stamp(busy, "rewritten");
        return walked;
    };
    Walked w = **job.walk(then_touch);
    EXPECT_EQ(w.candidates.size(), 300u);
    Catalog c = job.catalog();
    EXPECT_FALSE(c.sources.at("Day 1/IMG_100.JPG").stamp);
    // All 300 files but the rewritten one: a change to one file must not cost the others their
    // stamps.
    EXPECT_EQ(std::count_if(c.sources.begin(), c.sources.end(), [](const auto& s) { return s.second.stamp; }), 299);

    FolderWalk then_link = [&](const std::filesystem::path& root, const KeepGoing& keep_going) {
        auto walked = walk::walk_while(root, keep_going);
        // The same files stay reachable under the same paths with the same bytes. Only the link in
        // between is new, so reading contents alone could not notice the swap.
        std::filesystem::rename(job.first / "Day 2", job.tmp / "Day 2 moved");
        std::filesystem::create_directory_symlink(job.tmp / "Day 2 moved", job.first / "Day 2");
        return walked;
    };
    const std::string before = job.stored();
    auto refused = job.walk(then_link);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "A source path changed during the scan.");
    // The refusal comes before anything is written, so the stored text is the same byte for byte.
    EXPECT_EQ(job.stored(), before);
}

TEST(CatalogCache, ACatalogWrittenByAnotherIsReadAgain) {
    Job job;
    spit(job.first / "a.jpg", "one");
    ASSERT_TRUE(testing::wait_until_settled(job.first));
    CatalogCache cache;
    ASSERT_TRUE(job.walk_through(cache));
    const std::string first = job.stored();
    ASSERT_TRUE(job.walk_through(cache));
    // A second walk that finds nothing new leaves the text as it was.
    EXPECT_EQ(job.stored(), first);
    EXPECT_EQ(*cache.read(job.dir).value(), job.catalog());

    // Rewritten outside the cache with a text of the same length.
    Catalog c = job.catalog();
    c.sources.at("a.jpg").digest = std::string(64, 'e');
    ASSERT_TRUE(c.keep(job.dir));
    // Comparing the size of the file would miss this rewrite, and a stale answer would still show
    // the real digest.
    EXPECT_EQ(cache.read(job.dir).value()->sources.at("a.jpg").digest, std::string(64, 'e'));
    ASSERT_TRUE(job.walk_through(cache));
    // The stamp still matches the file, so the walk keeps the planted digest. That shows it went
    // on from the rewritten catalog and not from the one held before.
    EXPECT_EQ(job.catalog().sources.at("a.jpg").digest, std::string(64, 'e'));
    EXPECT_EQ(*cache.read(job.dir).value(), job.catalog());
    EXPECT_EQ(job.catalog().revision, 2u);

    // Gone, and then back.
    std::filesystem::remove(job.dir.file(scan_dir::sources_json));
    // A missing file is no error but a null catalog, even though this cache held one a moment ago.
    EXPECT_EQ(cache.read(job.dir).value(), nullptr);
    // Unlike `read`, this makes a catalog when there is none on disk, with the scan's folder as
    // its only root.
    EXPECT_EQ(cache.of(job.dir, job.scan_file()).value()->roots, std::vector{job.first});
}

TEST(CatalogCache, AWalkWhoseWriteFailedIsNotHeld) {
    Job job;
    spit(job.first / "a.jpg", "one");
    CatalogCache cache;
    ASSERT_TRUE(job.walk_through(cache));
    const Catalog before = job.catalog();
    spit(job.first / "b.jpg", "two");
    // The atomic write's temporary cannot be made.
    const std::filesystem::path blocker = job.dir.file(std::string(scan_dir::sources_json) + ".writing");
    std::filesystem::create_directory(blocker);
    EXPECT_FALSE(job.walk_through(cache));
    std::filesystem::remove(blocker);
    // The failed walk had already found b.jpg. Had the cache kept that result, later walks would
    // see nothing to write and the file would never learn of it.
    EXPECT_EQ(*cache.read(job.dir).value(), before);

    ASSERT_TRUE(job.walk_through(cache));
    EXPECT_TRUE(job.catalog().sources.contains("b.jpg"));
    // One step and not two: the walk that failed has not used up a revision.
    EXPECT_EQ(job.catalog().revision, before.revision + 1);
    EXPECT_EQ(*cache.read(job.dir).value(), job.catalog());
}

// A cache that holds nothing yet (a process's first scan) answers the roots
// before it has made the catalog, and its walk leaves the file as a walk of
// the catalog read from the file does: left as it stands when it holds the
// writer's own text, written again otherwise; a file that will not read is
// refused as reading it is.
TEST(CatalogCache, AFirstReadWalksAsTheFileReads) {
    Job job;
    spit(job.first / "a.jpg", "one");
    spit(job.first / "b.jpg", "two");
    // This folder is never made. It still has to appear among the roots below, while the walk
    // finds just the two files of the first folder.
    job.attach(job.tmp / "Q");
    job.walked();
    Catalog c = job.catalog();
    // A second digest gives the stored list an order that can be swapped below; with one there
    // would be nothing to turn round.
    c.equivalents.at("a.jpg").insert(std::string(64, '0'));
    ASSERT_TRUE(c.keep(job.dir));
    const std::string written = job.stored();
    // The two neighbours as they stand in the stored text. The set is sorted, so its first element
    // is the smaller digest and its last the larger.
    const std::string digests =
        '"' + *c.equivalents.at("a.jpg").begin() + "\",\"" + *c.equivalents.at("a.jpg").rbegin() + '"';
    std::string swapped = written;
    // Same meaning, other text. If the writer stopped putting the digests side by side in this
    // form, `find` would give no position and `replace` would throw, so the case cannot pass
    // unnoticed.
    swapped.replace(swapped.find(digests), digests.size(),
                    '"' + *c.equivalents.at("a.jpg").rbegin() + "\",\"" + *c.equivalents.at("a.jpg").begin() + '"');
    std::string spaced = written;
    // 11 is the length of the searched text: eight letters, two quotes and a colon. Only a blank
    // is added, so the JSON means the same.
    spaced.replace(spaced.find(R"("revision":)"), 11, R"("revision": )");
    struct Case {
        std::string_view what;
        std::string text;
    };
    const Case cases[] = {{"as written", written}, {"digests out of order", swapped}, {"spaced", spaced}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        spit(job.dir.file(scan_dir::sources_json), k.text);
        ASSERT_TRUE(job.walk_from_file());
        const std::string expected = job.stored();
        // True on both sides for the writer's own text and false on both for the other two, which
        // the walk has to write out again.
        EXPECT_EQ(expected == k.text, k.what == "as written");

        // Put back because the walk from the file may have just rewritten it; both ways must start
        // from the same text.
        spit(job.dir.file(scan_dir::sources_json), k.text);
        CatalogCache fresh;
        // Asked first, while the cache is still empty, so that the walk after it runs from the
        // state in which only the roots have been answered.
        EXPECT_EQ(fresh.roots(job.dir, job.scan_file()).value(), (std::vector{job.first, job.tmp / "Q"}));
        auto walked = job.walk_through(fresh);
        ASSERT_TRUE(walked && *walked);
        EXPECT_EQ((*walked)->candidates.size(), 2u);
        EXPECT_EQ(job.stored(), expected);
        EXPECT_EQ(*fresh.read(job.dir).value(), job.catalog());
    }

    // Half of the JSON text cannot be parsed. The cache must give the same message as a direct
    // reading, and must not pass the file off as a missing catalog.
    spit(job.dir.file(scan_dir::sources_json), written.substr(0, written.size() / 2));
    CatalogCache fresh;
    const auto refused = fresh.roots(job.dir, job.scan_file());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), Catalog::read(job.dir).error().message());
    EXPECT_FALSE(job.walk_through(fresh));
}

// Whatever a walk through the held catalog changes reaches the file: the
// catalog read from the file and walked again finds nothing to write.
TEST(CatalogCache, EveryChangeOfAWalkReachesTheFile) {
    Job job;
    spit(job.first / "a.jpg", "one");
    spit(job.first / "b.jpg", "two");
    spit(job.first / "shared/c.jpg", "three");
    spit(job.first / "shared/copy/c.jpg", "three");
    spit(job.tmp / "Q/q.jpg", "four");
    job.attach(job.tmp / "Q");
    job.walked();
    job.walked();
    struct Step {
        std::string_view what;
        std::function<void()> act;
    };
    // The order matters, as each step starts from what the one before left: the split is settled
    // only after it was made, new.jpg must be added before it is written to, and the second root
    // comes back under its old name.
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"touched alike", [&] { spit(job.first / "a.jpg", "one"); }},
        {"edited", [&] { spit(job.first / "a.jpg", "one, edited"); }},
        {"added", [&] { spit(job.first / "new.jpg", "five"); }},
        {"copied", [&] { spit(job.first / "again/b.jpg", "two"); }},
        {"removed", [&] { std::filesystem::remove(job.first / "b.jpg"); }},
        {"a shared photo split",
         [&] {
             spit(job.first / "shared/c.jpg", "three, edited");
             // Both copies differ from the stored content and from each other, which holds them.
             spit(job.first / "shared/copy/c.jpg", "three, edited otherwise");
         }},
        {"the split settled", [&] { spit(job.first / "shared/c.jpg", "three, edited otherwise"); }},
        {"written by the photo write pass",
         [&] {
             // Must be read before the next write, as the ledger row needs the digest of the
             // content that is about to go.
             const std::string before = job.digest_of(job.first / "new.jpg");
             spit(job.first / "new.jpg", "five, with codes");
             job.ledger.rows[(job.first / "new.jpg").string()] = {before, job.digest_of(job.first / "new.jpg")};
         }},
        {"a second root gone", [&] { std::filesystem::rename(job.tmp / "Q", job.tmp / "Q gone"); }},
        {"and back", [&] { std::filesystem::rename(job.tmp / "Q gone", job.tmp / "Q"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const std::string before = job.stored();
        job.walked();
        const std::string through_cache = job.stored();
        // Only here is the file expected to stay the same through the cache; the other steps are
        // free to write.
        if (step.what == "nothing") {
            EXPECT_EQ(through_cache, before);
        }
        auto again = job.walk_from_file();
        ASSERT_TRUE(again && *again);
        // Had the cache kept a change to itself, this walk would find it and write, and the two
        // texts would differ.
        EXPECT_EQ(job.stored(), through_cache);
    }
}

// Builds a row for a file. Without `meta_ok` it has no metadata, as for a photo that would not
// read; without `decoded` the code state stays at its default. The two are independent, so a row
// can have a code but no metadata.
PhotoRow physical(std::string id, bool meta_ok, bool decoded) {
    PhotoRow r;
    r.id = std::move(id);
    if (meta_ok) r.meta = photo::PhotoMeta{"m", "b", 1, false, 1, std::nullopt, std::nullopt};
    if (decoded) r.code = CodeState{CodeState::Decoded{5, "0001", photo::qr::Rung::native}};
    r.read_by = 2;
    return r;
}

TEST(Projection, TieBreakTable) {
    struct Case {
        std::string name;
        bool a_file, a_meta, a_decoded;
        bool b_file, b_meta, b_decoded;
        std::string winner;
    };
    // The rules in order of weight: a file on disk, then metadata, then a decoded code, then the
    // smaller key. In the second case a has both metadata and a code and still loses to b, because
    // only b exists; in the fourth b's metadata outweighs a's code.
    const Case cases[] = {
        {"both alike: smaller key", true, true, false, true, true, false, "a"},
        {"a missing on disk", false, true, true, true, true, false, "b"},
        {"b decoded", true, true, false, true, true, true, "b"},
        {"b reads, a not", true, false, true, true, true, false, "b"},
        {"neither is a file", false, true, false, false, true, true, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        Catalog cat = job.catalog();
        cat.sources["a"] = Source{job.first / "a", "p", "d", false, true, std::nullopt};
        cat.sources["b"] = Source{job.first / "b", "p", "d", false, true, std::nullopt};
        // A held source under a photo of its own: it is on disk and has a good row, so being held
        // is the only thing that can keep it out.
        cat.sources["held"] = Source{job.first / "held", "q", "d", true, true, std::nullopt};
        ASSERT_TRUE(cat.keep(job.dir));
        if (c.a_file) spit(job.first / "a", "x");
        if (c.b_file) spit(job.first / "b", "x");
        spit(job.first / "held", "x");
        Index rows = {{"a", physical("a", c.a_meta, c.a_decoded)},
                      {"b", physical("b", c.b_meta, c.b_decoded)},
                      {"held", physical("held", true, true)},
                      {"stray", physical("stray", true, true)}};
        Index projected = sources::project(job.dir, rows).value();
        ASSERT_EQ(projected.size(), 1u);
        // The projected row takes the photo's id and remembers in `physical_id` which file it came
        // from.
        EXPECT_EQ(projected.at("p").physical_id, c.winner);
        EXPECT_EQ(projected.at("p").id, "p");
    }
}

TEST(Projection, PhotoIndexLeavesHiddenPhotosOut) {
    Job job;
    spit(job.first / "a.jpg", "one");
    spit(job.first / "b.jpg", "two");
    job.walked();
    ASSERT_TRUE(
        disk::compact(job.dir, {{"a.jpg", physical("a.jpg", true, false)}, {"b.jpg", physical("b.jpg", true, false)}}));
    ASSERT_TRUE(disk::append_hidden(job.dir, {HiddenLine{"b.jpg", true, 1}}));
    Index index = disk::read_index(job.dir).value();
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(index.at("a.jpg").physical_id, "a.jpg");
    // A line without its fields makes the hidden list unreadable. The index is then refused, as
    // showing it could bring back photos that were meant to be hidden.
    spit(job.dir.file("hidden.jsonl"), "{}\n");
    EXPECT_FALSE(disk::read_index(job.dir));
}

TEST(Projection, CodesReachEveryCopy) {
    Job job;
    spit(job.first / "a.jpg", "one");
    spit(job.tmp / "Q/a.jpg", "one");
    job.attach(job.tmp / "Q");
    job.walked();
    AccessCode code = AccessCode::make("ABC").value();
    DeliveredTo delivered = {{"a.jpg", {SubjectId{7}}}};
    auto [codes, to] =
        sources::expand_codes(job.dir, job.first, {FrameCodes{"a.jpg", {code}}, FrameCodes{"gone", {code}}}, delivered)
            .value();
    ASSERT_EQ(codes.size(), 2u);
    // The copy in the second folder goes by its full path, the one in the first folder by its name
    // relative to it. The deliveries use the same keys.
    EXPECT_EQ(codes[0].photo, (job.tmp / "Q/a.jpg").string());
    EXPECT_EQ(codes[1].photo, "a.jpg");
    EXPECT_EQ(to.at("a.jpg"), std::set<SubjectId>{SubjectId{7}});
    EXPECT_EQ(to.at((job.tmp / "Q/a.jpg").string()), std::set<SubjectId>{SubjectId{7}});
}

TEST(VerifyScan, CheckTable) {
    struct Case {
        std::string name;
        // Runs between the walk and the check, which is when a file may change during a real scan.
        std::function<void(Job&)> after_walk;
        // The end of the message; the test puts the job's folder and "/" in front. Empty means
        // that the check must pass.
        std::string refusal;
    };
    const Case cases[] = {
        {"nothing changed", [](Job&) {}, ""},
        {"file vanished", [](Job& j) { std::filesystem::remove(j.first / "a.jpg"); }, ""},
        {"file rewritten", [](Job& j) { spit(j.first / "a.jpg", "other"); },
         "a.jpg changed while it was being scanned"},
        {"source without stamp",
         [](Job& j) {
             Catalog c = j.catalog();
             // With no stamp there is nothing to compare, so the check passes although the file
             // now holds other bytes.
             c.sources.at("a.jpg").stamp.reset();
             ASSERT_TRUE(c.keep(j.dir));
             spit(j.first / "a.jpg", "other");
         },
         ""},
        {"content stamp still true",
         [](Job& j) {
             Catalog c = j.catalog();
             FileStamp::Content content;
             // The digest the walk stored becomes the stamp itself, so the check has to compare
             // contents instead of file times.
             auto bytes = Botan::hex_decode(c.sources.at("a.jpg").digest);
             std::copy(bytes.begin(), bytes.end(), content.sha256.begin());
             c.sources.at("a.jpg").stamp = FileStamp{content};
             ASSERT_TRUE(c.keep(j.dir));
             // Writes the same bytes again: the times move but the content does not, so a content
             // stamp still holds.
             spit(j.first / "a.jpg", "one");
         },
         ""},
        {"content stamp now false",
         [](Job& j) {
             Catalog c = j.catalog();
             c.sources.at("a.jpg").stamp = FileStamp{FileStamp::Content{}};
             ASSERT_TRUE(c.keep(j.dir));
         },
         "a.jpg changed while it was being scanned"},
    };
    // Each case's file settled before its walk, so that the walk keeps its
    // stamp and the check has one to compare; made together, waited for once.
    std::vector<std::unique_ptr<Job>> jobs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        spit(jobs.emplace_back(std::make_unique<Job>())->first / "a.jpg", "one");
    }
    for (const auto& job : jobs) ASSERT_TRUE(testing::wait_until_settled(job->first));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Job& job = *jobs[i];
        job.walked();
        c.after_walk(job);
        auto checked = sources::verify_scan(job.dir, always);
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked) << checked.error().message();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().message(), job.first.string() + "/" + c.refusal);
        }
    }
    Job stopped;
    spit(stopped.first / "a.jpg", "one");
    stopped.walked();
    // Stopping is an error of its own kind, so a caller can tell it from a file that changed.
    auto interrupted = sources::verify_scan(stopped.dir, [] { return false; });
    EXPECT_EQ(interrupted.error().kind(), DiskError::Kind::interrupted);
    EXPECT_EQ(interrupted.error().message(), "scan stopped");
}

TEST(SourceFolders, ViewCountsAndPrint) {
    Job job;
    // Without a catalog the view falls back on the index: its single row is counted as a file of
    // the only root, while the totals taken from sources stay at zero.
    std::filesystem::remove(job.dir.file("sources.json"));
    ASSERT_TRUE(disk::compact(job.dir, {{"x.jpg", physical("x.jpg", true, false)}}));
    Folders bare = sources::folders(job.dir, job.ledger).value();
    ASSERT_EQ(bare.roots.size(), 1u);
    EXPECT_EQ(bare.roots[0].files, 1u);
    EXPECT_TRUE(bare.roots[0].available);
    EXPECT_EQ(bare.physicalFiles, 0u);
    EXPECT_EQ(bare.logicalPhotos, 0u);
    // As long as a SHA-256 in hex; callers hand this text back to show which state of the job they
    // were looking at.
    EXPECT_EQ(bare.print.size(), 64u);

    spit(job.first / "a.jpg", "one");
    spit(job.first / "copy/a.jpg", "one");
    spit(job.first / "h.jpg", "hidden");
    job.walked();
    ASSERT_TRUE(disk::append_hidden(job.dir, {HiddenLine{"h.jpg", true, 1}}));
    // This row, found by the file's full path, is what the view reports as one recovery for the
    // root.
    job.ledger.rows[(job.first / "a.jpg").string()] = {"", ""};
    Folders view = sources::folders(job.dir, job.ledger).value();
    EXPECT_EQ(view.physicalFiles, 3u);
    // Three files make one photo here: a.jpg and its copy share an id, and h.jpg is hidden.
    EXPECT_EQ(view.logicalPhotos, 1u);
    EXPECT_EQ(view.roots[0].recovery, 1u);
    EXPECT_TRUE(view.holds.empty());
    const std::string json = json::write_compact(wire::to_json(view));
    // The closing brace is part of the search, so these two fields also have to be the last ones
    // written.
    EXPECT_NE(json.find(R"("physicalFiles":3,"logicalPhotos":1})"), std::string::npos);

    // Each file is removed if it is there and made empty if not, and either must change the print.
    // scan.json has to come last, because without it the folders can no longer be viewed, which
    // the end of the test relies on.
    for (std::string_view name : {"upload.jsonl", "calibration.jsonl", "scan.json"}) {
        SCOPED_TRACE(name);
        std::string before = sources::print(job.dir).value();
        if (std::filesystem::exists(job.dir.file(name)))
            std::filesystem::remove(job.dir.file(name));
        else
            spit(job.dir.file(name), "");
        EXPECT_NE(sources::print(job.dir).value(), before);
    }
    EXPECT_EQ(sources::folders(job.dir, job.ledger).error().message(), "Choose a folder first.");
}

TEST(SourceFolders, RemoveRefusesAStalePrintAndDetaches) {
    Job job;
    job.attach(job.tmp / "Q");
    std::filesystem::create_directories(job.tmp / "Q");
    // Taken after the folder was attached and made, so it describes the job as it stands and the
    // refusals below come from what each call changes.
    std::string shown = sources::folders(job.dir, job.ledger).value().print;
    job.upload.holding = true;
    EXPECT_EQ(sources::remove(job.dir, job.tmp / "Q", shown, job.ledger, job.upload).error().message(),
              "Stop this job's upload before changing its folders.");
    job.upload.holding = false;
    EXPECT_EQ(sources::remove(job.dir, job.tmp / "Q", "stale", job.ledger, job.upload).error().message(),
              "This job changed. Review its folders again.");
    EXPECT_EQ(sources::remove(job.dir, job.tmp / "R", shown, job.ledger, job.upload).error().message(),
              "That folder is no longer attached.");
    // The trailing slash must not matter: "Q/" has to match the attached "Q".
    ASSERT_TRUE(sources::remove(job.dir, job.tmp / "Q/", shown, job.ledger, job.upload));
    Catalog c = job.catalog();
    EXPECT_EQ(c.roots, std::vector<std::filesystem::path>{job.first});
    EXPECT_EQ(c.first_folder, job.first);
    // The removal itself changed the job, so the print that was good a moment ago is now stale.
    // One print allows one change.
    EXPECT_EQ(sources::remove(job.dir, job.first, shown, job.ledger, job.upload).error().message(),
              "This job changed. Review its folders again.");
}

TEST(SourceFolders, ReviewSettlesAHeldSource) {
    Job job;
    spit(job.first / "a.jpg", "one");
    spit(job.first / "copy/a.jpg", "one");
    job.walked();
    spit(job.first / "copy/a.jpg", "changed copy");
    spit(job.first / "a.jpg", "changed original");
    job.walked();
    ASSERT_TRUE(job.catalog().sources.at("copy/a.jpg").held);
    // Hides the photo that both copies still belong to, to see whether the photo split off from it
    // stays hidden.
    ASSERT_TRUE(disk::append_hidden(job.dir, {HiddenLine{"a.jpg", true, 1}}));

    std::string shown = sources::folders(job.dir, job.ledger).value().print;
    Folders view = sources::folders(job.dir, job.ledger).value();
    ASSERT_EQ(view.holds.size(), 2u);
    EXPECT_EQ(view.holds[0].thumbnail, std::nullopt);  // "scan" names no job

    // Each refusal is tried with the other arguments in order, so each message can only come from
    // the one thing that is wrong.
    EXPECT_EQ(sources::review_new(job.dir, "copy/a.jpg", "stale", 5, job.ledger, job.upload).error().message(),
              "This job changed. Review the folders again.");
    EXPECT_EQ(sources::review_new(job.dir, "nope", shown, 5, job.ledger, job.upload).error().message(),
              "That photo is no longer available.");
    job.upload.holding = true;
    EXPECT_EQ(sources::review_new(job.dir, "copy/a.jpg", shown, 5, job.ledger, job.upload).error().message(),
              "Stop this job's upload before reviewing changed photos.");
    job.upload.holding = false;

    ASSERT_TRUE(sources::review_new(job.dir, "copy/a.jpg", shown, 5, job.ledger, job.upload));
    const std::string d = job.digest_of(job.first / "copy/a.jpg");
    Catalog c = job.catalog();
    // The reviewed file becomes a photo of its own, named by the digest of its present content and
    // its old name. a.jpg keeps the old id.
    const std::string fresh = "@" + d + "/copy/a.jpg";
    EXPECT_EQ(c.sources.at("copy/a.jpg").photo, fresh);
    EXPECT_FALSE(c.sources.at("copy/a.jpg").held);
    EXPECT_EQ(c.equivalents.at(fresh), std::set<std::string>{d});
    EXPECT_EQ(disk::read_decisions(job.dir).value(),
              (std::vector<Decision>{{fresh, std::nullopt, {}, std::nullopt, 0, DecisionKind::Moved}}));
    // The photo it was split from was hidden, so the new one is hidden too; otherwise a review
    // would bring it back into view.
    EXPECT_TRUE(disk::read_hidden(job.dir).value().contains(fresh));

    // Changed again since the walk: refused.
    shown = sources::folders(job.dir, job.ledger).value().print;
    spit(job.first / "a.jpg", "changed once more");
    // Taken once more after the edit, so the print is up to date and the refusal has to come from
    // the file, whose bytes are no longer those the walk recorded.
    shown = sources::folders(job.dir, job.ledger).value().print;
    EXPECT_EQ(sources::review_new(job.dir, "a.jpg", shown, 6, job.ledger, job.upload).error().message(),
              "The photo changed or is unavailable. Rescan before reviewing it.");
}

TEST(SourceFolders, PageSentences) {
    ::testing::internal::CaptureStderr();
    // A sentence meant for people passes through unchanged and leaves nothing in the log.
    EXPECT_EQ(sources_said(DiskError::said("Choose a folder first.")), "Choose a folder first.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    // Technical detail goes to the standard error stream, and the page gets a general sentence
    // instead.
    EXPECT_EQ(sources_said(DiskError::invalid_data("missing field `photo`")),
              "This job's folders could not be read. Try again.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "zev-desktop: source folders: missing field `photo`\n");
}

TEST(SourceFolders, PathsDigestsAndDirectness) {
    Job job;
    EXPECT_EQ(sources::digest(job.first / "missing", always).error().kind(), DiskError::Kind::not_found);
    spit(job.first / "empty.jpg", "");
    // The well-known SHA-256 of no bytes: an empty file has a digest like any other and is not an
    // error.
    EXPECT_EQ(job.digest_of(job.first / "empty.jpg"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A missing file still counts as direct; the question is only whether a link lies on the way.
    EXPECT_TRUE(sources::direct_path(job.first / "missing"));
    EXPECT_TRUE(sources::direct_path(job.first / "empty.jpg"));
    std::filesystem::create_symlink(job.first, job.tmp / "alias");
    EXPECT_FALSE(sources::direct_path(job.tmp / "alias/empty.jpg"));

    ScanFile file = job.scan_file();
    // While the catalog has no sources, an id is simply joined to the first folder, even if no
    // such file exists.
    EXPECT_EQ(sources::path(job.dir, file, "x.jpg").value(), job.first / "x.jpg");
    job.walked();
    EXPECT_EQ(sources::path(job.dir, file, "empty.jpg").value(), job.first / "empty.jpg");
    // The same id as before the walk. Now that sources are known, an id without one is refused
    // instead of joined.
    EXPECT_EQ(sources::path(job.dir, file, "x.jpg").error().message(), "photo has no attached source");
}

// Many files' directness through one resolution per folder answers as
// `direct_path` does for each, with the file's status as `path_status` reads it.
TEST(SourceFolders, DirectPathsAnswerAsEachPathAlone) {
    Job job;
    spit(job.first / "a.jpg", "a");
    spit(job.first / "sub/b.jpg", "b");
    std::filesystem::create_symlink(job.first / "a.jpg", job.first / "link.jpg");
    std::filesystem::create_symlink(job.first / "gone.jpg", job.first / "dangling.jpg");
    std::filesystem::create_symlink(job.first / "sub", job.first / "alias");
    // Plain files, a missing one, links to a file and to nothing, paths through a linked folder, a
    // folder that does not exist, a file used as a folder, dots in the path and the root itself.
    const std::vector<std::filesystem::path> paths = {
        job.first / "a.jpg",        job.first / "sub/b.jpg",    job.first / "missing.jpg",  job.first / "link.jpg",
        job.first / "dangling.jpg", job.first / "alias/b.jpg",  job.first / "alias/no.jpg", job.first / "nowhere/c.jpg",
        job.first / "a.jpg/d.jpg",  job.first / "sub/../a.jpg", job.first / "sub/.",        job.first,
    };
    sources::DirectPaths direct;
    // Twice over, the second time from the folders already resolved.
    for (int round = 0; round < 2; ++round) {
        for (const auto& path : paths) {
            SCOPED_TRACE(path.string());
            const auto look = direct.look(path);
            EXPECT_EQ(look.direct, sources::direct_path(path));
            const auto status = path_status(path);
            ASSERT_EQ(look.status.has_value(), status.has_value());
            // Both gave no status, which is agreement too; there are no fields left to compare.
            if (!status) continue;
            EXPECT_EQ(look.status->status.st_ino, status->status.st_ino);
            EXPECT_EQ(look.status->status.st_mode, status->status.st_mode);
            EXPECT_EQ(look.status->status.st_ctim.tv_nsec, status->status.st_ctim.tv_nsec);
            EXPECT_EQ(look.status->mount, status->mount);
        }
    }
    // A folder is resolved once; a file put in its place later is still
    // caught by the look at each path under it.
    std::filesystem::remove_all(job.first / "sub");
    // `direct` has already resolved this folder in the rounds above. The kept answer must not hide
    // that the path under it can no longer be reached.
    spit(job.first / "sub", "now a file");
    const auto under_a_file = direct.look(job.first / "sub/b.jpg");
    EXPECT_FALSE(under_a_file.direct);
    EXPECT_FALSE(under_a_file.status);
}

TEST(SourceFolders, OneReadingAnswersManyPathsAsTheCatalogPicks) {
    Job job;
    spit(job.first / "b/x.jpg", "x");
    Catalog c = job.catalog();
    // Has the smallest key for photo p but no file, so it loses as long as b/x.jpg exists.
    c.sources["a/x.jpg"] = Source{job.first / "a/x.jpg", "p", "d", false, true, std::nullopt};  // missing on disk
    c.sources["b/x.jpg"] = Source{job.first / "b/x.jpg", "p", "d", false, true, std::nullopt};
    c.sources["c/x.jpg"] = Source{job.first / "0/x.jpg", "p", "d", true, true, std::nullopt};      // held
    // Lies under none of the attached roots, so photo q has a source in the catalog and still no
    // path.
    c.sources["@out"] = Source{job.tmp / "elsewhere/x.jpg", "q", "d", false, true, std::nullopt};  // detached
    c.sources["r.jpg"] = Source{job.first / "r.jpg", "r", "d", false, true, std::nullopt};
    ASSERT_TRUE(c.keep(job.dir));

    const auto paths = sources::Paths::read(job.dir, job.scan_file());
    ASSERT_TRUE(paths);
    // The catalog is not read again: later changes to it are not seen.
    std::filesystem::remove(job.dir.file("sources.json"));
    EXPECT_EQ(paths->path("p").value(), job.first / "b/x.jpg");
    EXPECT_EQ(paths->path("r").value(), job.first / "r.jpg");
    EXPECT_EQ(paths->path("q").error().message(), "photo has no attached source");
    EXPECT_EQ(paths->path("none").error().message(), "photo has no attached source");
    EXPECT_EQ(paths->path("../x.jpg").error().message(), "photo id leaves its folder");
    // The file state is looked at on each question, as the catalog does.
    std::filesystem::remove(job.first / "b/x.jpg");
    // With b/x.jpg gone neither file exists, so the smaller key decides and a/x.jpg is given
    // although it is missing.
    EXPECT_EQ(paths->path("p").value(), job.first / "a/x.jpg");
    EXPECT_EQ(paths->path("p").value(), c.selected("p")->path);
}

TEST(SourceFolders, PhotoIdsThatLeaveTheirFolderAreRefused) {
    Job job;
    // The file outside really exists, so a refusal cannot be put down to a missing file.
    spit(job.tmp / "outside.jpg", "x");
    const ScanFile file = job.scan_file();
    // A plain step up, a step up hidden behind a folder ("day/.." is back at the start and the
    // next ".." leaves it), and a full path, which would replace the folder when joined to it.
    const std::string leaving[] = {"../outside.jpg", "day/../../outside.jpg", (job.tmp / "outside.jpg").string()};
    for (const std::string& id : leaving) {
        SCOPED_TRACE(id);
        // With a catalog but no sources yet, and once the folder was walked.
        EXPECT_EQ(sources::path(job.dir, file, id).error().message(), "photo id leaves its folder");
        Index rows = {{id, physical(id, true, true)}, {"in.jpg", physical("in.jpg", true, true)}};
        const Index projected = sources::project(job.dir, rows).value();
        // Only the id that leaves the folder is dropped. in.jpg has no source either but stays,
        // since no file has been catalogued in this job yet.
        EXPECT_FALSE(projected.contains(id));
        EXPECT_TRUE(projected.contains("in.jpg"));
    }
    // Without any catalog the id was joined unchecked.
    std::filesystem::remove(job.dir.file("sources.json"));
    // Reading works and finds no catalog, so the calls below go through the joining of id and
    // folder alone.
    ASSERT_FALSE(Catalog::read(job.dir).value());
    EXPECT_EQ(sources::path(job.dir, file, "../outside.jpg").error().message(), "photo id leaves its folder");
    EXPECT_EQ(sources::path(job.dir, file, "in.jpg").value(), job.first / "in.jpg");
}

}  // namespace
}  // namespace zev::scan
