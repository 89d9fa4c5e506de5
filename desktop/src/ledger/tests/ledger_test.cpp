/*
 * Drives the ledger over real photo files in a temporary folder: commits put codes into a photo,
 * restores take them out, and the tests then compare bytes, rows and refusals. Most tests follow
 * one path: make a photo, take a snapshot, write or put back against it, then read the photo and
 * commit.jsonl again through plain streams that bypass the ledger. A snapshot shows only the rows
 * present when it was taken, so a test takes a new one before writing again to a photo it has
 * already written. Lower layers, such as row text, staged copies, buffered reads and row look-ups,
 * are also tried alone, on hand-made values. Remembered digests depend on file times, so those
 * tests wait for the photos to settle first.
 */
#include "desktop/src/ledger/ledger.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop/src/ledger/scan_ledger.hpp"
#include "desktop/src/ledger/tests/support/com_writer.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::ledger {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;
using Arm = FrameRefusal::Arm;
using zev::fs::testing::TempDir;
// A source catalog as the scan keeps it, empty.
constexpr std::string_view catalog_text =
    R"({"version":1,"roots":[],"first_folder":"","sources":{},"equivalents":{},"revision":0})";

// Answers the whole file, or an empty vector when it cannot be opened. A missing file and an empty
// one therefore look alike here, so tests that care about the difference ask `fsys::exists`
// instead.
std::vector<std::uint8_t> read_bytes(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
std::string read_text(const fsys::path& p) {
    auto b = read_bytes(p);
    return {b.begin(), b.end()};
}
// Truncates and rewrites an existing file in place, so the path keeps its inode and only content,
// size and times move. Tests that need another inode behind the same path write a second file and
// rename it over the first.
void write_bytes(const fsys::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void write_text(const fsys::path& p, std::string_view text) {
    write_bytes(p, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

embed::Fingerprint print(char c) { return embed::Fingerprint{std::string(64, c), 10, 5}; }

// A row with just the fields that its line must have. `subjects` is cleared by hand so that no
// such key appears in the text; tests add optional fields on top of this row one by one.
LedgerRow bare_row() {
    LedgerRow row;
    row.photo = "/p/a.jpg";
    row.before = print('a');
    row.after = print('b');
    row.scan_sha256 = std::string(64, 'c');
    row.at_ms = 7;
    row.subjects.reset();
    return row;
}

// A scan folder and a photo folder under one temporary directory. `tmp` has to stay the first
// member, because `scans` and `photos` are initialised from its path in declaration order. The
// scan folder starts with no source catalog, and that decides how copies of a photo are
// recognised.
struct Job {
    TempDir tmp;
    fsys::path scans = tmp.path() / "scan";
    fsys::path photos = tmp.path() / "photos";
    fakes::ComWriter writer;
    Job() {
        fsys::create_directories(scans);
        fsys::create_directories(photos);
    }
    scan_dir::ScanDir dir() const { return scan_dir::ScanDir::at(scans); }
    // Writes a photo under `name`, replacing one already there. The seed sets the picture's size:
    // seed 1 gives 41 by 25 pixels, seed 5 gives 45 by 29. Different seeds always differ in width,
    // hence in content. A name with a folder in it, such as "b/1.jpg", needs that folder to exist
    // already.
    fsys::path photo(const std::string& name, int seed) {
        const fsys::path p = photos / name;
        write_bytes(p, zev::testing::make_jpeg({.width = 40 + seed, .height = 24 + seed % 7}));
        return p;
    }
    // Waits until the photos have settled: only then is a digest remembered
    // beside a photo's stamp.
    void settle() const { ASSERT_TRUE(zev::testing::wait_until_settled(photos)); }
    // Puts an empty catalog in the scan folder. A snapshot learns of it when it is taken, so
    // callers take a new one afterwards to see `catalogued` set.
    void catalogue() { write_text(scans / "sources.json", catalog_text); }
    // The ledger's rows as raw text without their line ends, read past the ledger so that a test
    // can count what was really appended. Relies on each row ending in LF, as a finished append
    // leaves it. With no commit.jsonl the text is empty and so is the answer.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::string text = read_text(scans / "commit.jsonl");
        for (std::size_t at = 0; at < text.size();) {
            std::size_t lf = text.find('\n', at);
            out.push_back(text.substr(at, lf - at));
            at = lf + 1;
        }
        return out;
    }
};

// ---- the files ----------------------------------------------------------------------

TEST(LedgerRows, KeysInOrderAndReadRules) {
    // The text is compared whole, so both the order of the keys and the absence of unset optional
    // fields are fixed: an unset field has no key at all, rather than a null.
    EXPECT_EQ(rows::line_of(bare_row()), R"({"photo":"/p/a.jpg","kind":"committed","before":{"sha256":")" +
                                             std::string(64, 'a') + R"(","size":10,"mtime_ms":5},"after":{"sha256":")" +
                                             std::string(64, 'b') + R"(","size":10,"mtime_ms":5},"scan_sha256":")" +
                                             std::string(64, 'c') + R"(","at_ms":7})");

    // Fills the optional fields, with values that are easy to lose on the way: an empty string, a
    // negative time and an empty digest must come back as set, not as absent. An empty
    // `written_codes_sha256` has its own meaning, a write that left no codes, while an absent one
    // means they were not read back.
    LedgerRow full = bare_row();
    full.backup_key = "k";
    full.tag_origin = TagOrigin{"o", "", true};
    full.written_codes_sha256 = "";
    full.review_ms = -3;
    full.subjects = std::vector<std::int64_t>{1, 9};
    full.header_sha256 = "h";
    full.scan_sample_sha256 = "s";
    EXPECT_EQ(rows::row_from_text(rows::line_of(full)), full);

    // Lines put together by hand, for what `line_of` would not produce. `head` leaves `kind` and
    // `at_ms` to the cases and so puts `kind` after the fingerprints, which also shows that
    // reading does not depend on key order.
    const std::string f = R"({"sha256":"x","size":1,"mtime_ms":2})";
    const std::string head = R"({"photo":"p","before":)" + f + R"(,"after":)" + f + R"(,"scan_sha256":"s")";
    auto origin = rows::row_from_text(
        head + R"(,"kind":"rebased","at_ms":1,"tag_origin":{"backup_key":"b","codes_sha256":""},"new_key":[1]})");
    ASSERT_TRUE(origin) << origin.error().message();
    // The line has no `unknown` key inside `tag_origin`, which reads as false, and the extra
    // `new_key` is passed over. Rows with fields this reader does not know therefore stay
    // readable.
    EXPECT_FALSE(origin->tag_origin->unknown);

    struct Case {
        std::string text;
        std::string error;
    };
    // One case for each way a row can be malformed: a kind outside the three, a required key left
    // out, a key given twice, and a number where a fingerprint belongs. The messages are compared
    // in full, so rewording one breaks the test.
    const Case cases[] = {
        {head + R"(,"kind":"moved","at_ms":1})",
         "unknown variant `moved`, expected one of `committed`, `restored`, `rebased`"},
        {head + R"(,"kind":"committed"})", "missing field `at_ms`"},
        {head + R"(,"kind":"committed","at_ms":1,"at_ms":2})", "duplicate field `at_ms`"},
        {R"({"photo":"p","kind":"committed","before":5,"after":5,"scan_sha256":"s","at_ms":1})",
         "invalid type: integer `5`, expected struct Fingerprint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto row = rows::row_from_text(c.text);
        ASSERT_FALSE(row);
        EXPECT_EQ(row.error().message(), c.error);
    }
}

TEST(LedgerStore, ReadsForgiveOnlyATornTailAndNameTheBadLine) {
    Job job;
    const std::string good = rows::line_of(bare_row());
    auto ledger = Ledger::of(job.dir());

    // One whole row, then the first 20 characters of another with no LF, as an append cut short
    // would leave. The unfinished end is ignored and the first row still counts.
    write_text(job.scans / "commit.jsonl", good + "\n" + good.substr(0, 20));
    auto snap = ledger.snapshot();
    ASSERT_TRUE(snap) << snap.error().message();
    EXPECT_EQ(snap->rows.size(), 1u);

    // In both texts the second line is closed by an LF with a row after it, so it cannot be a torn
    // tail. A blank line is refused just like JSON of the wrong shape, and the message counts
    // lines from 1.
    for (const std::string& text : {good + "\n\n" + good + "\n", good + "\n{\"photo\":1}\n" + good + "\n"}) {
        write_text(job.scans / "commit.jsonl", text);
        auto refused = ledger.snapshot();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().arm(), Arm::Io);
        EXPECT_TRUE(refused.error().message().starts_with("commit.jsonl line 2: ")) << refused.error().message();
        EXPECT_FALSE(ledger.latest_rows());
        // Commit and restore refuse too, and the line is left for a person to see.
        const fsys::path p = job.photo("a.jpg", 1);
        // `restore_frame` is given no snapshot, so it meets the unreadable line itself and passes
        // on the same error that `snapshot` gave.
        EXPECT_EQ(ledger.restore_frame(p, 1).error(), refused.error());
        EXPECT_EQ(read_text(job.scans / "commit.jsonl"), text);
    }
}

// Reads of one ledger in a row: appended rows, a rewritten file, a torn tail
// completed later and a bad line added later all read as a first read would.
TEST(LedgerStore, LaterReadsSeeEveryChange) {
    Job job;
    // One handle serves all the reads of commit.jsonl below. Whatever it keeps from one read to
    // the next must therefore notice each later change to the file, whether through the ledger or
    // behind its back.
    auto ledger = Ledger::of(job.dir());
    const fsys::path file = job.scans / "commit.jsonl";
    auto named = [](std::string photo) {
        LedgerRow row = bare_row();
        row.photo = std::move(photo);
        return row;
    };
    const LedgerRow a = named("/p/a.jpg"), b = named("/p/b.jpg"), c = named("/p/c.jpg");
    // Answers an empty vector after a failed read, so the comparison that follows fails with a
    // readable difference instead of stopping the program on an absent value.
    auto rows_now = [&] {
        auto rows = ledger.rows();
        EXPECT_TRUE(rows) << rows.error().message();
        return rows.value_or(std::vector<LedgerRow>{});
    };
    ASSERT_TRUE(ledger.append(a));
    EXPECT_EQ(rows_now(), std::vector<LedgerRow>{a});
    ASSERT_TRUE(ledger.append(b));
    EXPECT_EQ(rows_now(), (std::vector<LedgerRow>{a, b}));
    // Read again with nothing added, then after a further append: what was
    // added before stays read.
    EXPECT_EQ(rows_now(), (std::vector<LedgerRow>{a, b}));
    ASSERT_TRUE(ledger.append(c));
    EXPECT_EQ(rows_now(), (std::vector<LedgerRow>{a, b, c}));
    EXPECT_EQ(rows_now(), (std::vector<LedgerRow>{a, b, c}));
    // The same three rows in reverse. Their lines are equally long, so the file has exactly the
    // size it had after the three appends; a reader that looked only at the size, or only for
    // bytes added at the end, would still answer a, b, c.
    write_text(file, rows::line_of(c) + "\n" + rows::line_of(b) + "\n" + rows::line_of(a) + "\n");
    EXPECT_EQ(rows_now(), (std::vector<LedgerRow>{c, b, a}));
    // Row c is whole and b breaks off after 20 characters, so just c counts. When the next write
    // completes that line, b has to appear: the ignored tail must not be remembered as already
    // read.
    write_text(file, rows::line_of(c) + "\n" + rows::line_of(b).substr(0, 20));
    EXPECT_EQ(rows_now(), std::vector<LedgerRow>{c});
    write_text(file, rows::line_of(c) + "\n" + rows::line_of(b) + "\n");
    EXPECT_EQ(rows_now(), (std::vector<LedgerRow>{c, b}));
    // The first two lines are the ones just read without trouble. The bad third line still makes
    // the whole read fail, rather than answering the rows already known.
    write_text(file, rows::line_of(c) + "\n" + rows::line_of(b) + "\n{\"photo\":1}\n");
    auto refused = ledger.rows();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("commit.jsonl line 3: ")) << refused.error().message();

    // The remembered versions follow the file through a rewrite of the photo.
    const fsys::path p = job.photo("a.jpg", 1);
    // Without the wait the digest would be answered but not remembered, and `keep_versions` would
    // have nothing to write for this photo.
    job.settle();
    ASSERT_TRUE(ledger.current_digest(p));
    ASSERT_TRUE(ledger.keep_versions());
    // A new handle is opened so that the answer comes from what was kept, not from the memory of
    // the handle that learnt it.
    const auto first = Ledger::of(job.dir()).remembered(p);
    ASSERT_TRUE(first);
    // The path now names a new file of another size. The remembered digest must not be answered
    // for it: `current_digest` has to notice that the stamp no longer fits and digest the new
    // bytes.
    fsys::remove(p);
    job.photo("a.jpg", 2);
    job.settle();
    auto again = Ledger::of(job.dir());
    const auto digest = again.current_digest(p);
    ASSERT_TRUE(digest);
    EXPECT_NE(*digest, first->sha256);
    ASSERT_TRUE(again.keep_versions());
    const auto second = Ledger::of(job.dir()).remembered(p);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sha256, *digest);
}

// Readings of the same bytes share one set of rows, and rows once handed
// out never change: an append read later neither shows in nor moves the rows
// a snapshot or a reading still holds.
TEST(LedgerStore, ReadingsOfTheSameBytesShareRowsThatNeverChange) {
    Job job;
    auto ledger = Ledger::of(job.dir());
    auto named = [](std::string photo) {
        LedgerRow row = bare_row();
        row.photo = std::move(photo);
        return row;
    };
    const LedgerRow a = named("/p/a.jpg"), b = named("/p/b.jpg"), c = named("/p/c.jpg");
    ASSERT_TRUE(ledger.append_all(std::vector<LedgerRow>{a, b}));
    const auto first = ledger.shared_rows();
    const auto snap = ledger.snapshot();
    ASSERT_TRUE(first && snap);
    // Equal `data()` pointers mean the same storage and not merely equal rows. The snapshot shares
    // with the reading, and so does a second handle opened over the folder. `first` is still
    // alive, so its address cannot have been reused by chance.
    EXPECT_EQ(snap->rows.data(), first->data());
    EXPECT_EQ(Ledger::of(job.dir()).shared_rows()->data(), first->data());

    // The address is noted before the append. Extending the shared vector in place could
    // reallocate it, and readers holding pointers into it would be left with freed memory; the
    // later comparison with `held` rules that out.
    const LedgerRow* held = first->data();
    ASSERT_TRUE(ledger.append(c));
    const auto later = ledger.shared_rows();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->all(), (std::vector<LedgerRow>{a, b, c}));
    EXPECT_EQ(first->all(), (std::vector<LedgerRow>{a, b}));
    EXPECT_EQ(first->data(), held);
    EXPECT_EQ(snap->rows.all(), (std::vector<LedgerRow>{a, b}));
    // The look-up index of the old snapshot belongs to its own two rows as well. If it took in the
    // third, `naming` would hand out a position past the end of the rows it holds.
    EXPECT_EQ(snap->naming("/p/c.jpg").size(), 0u);
    // Added to again, the ledger still reads as a first read would.
    ASSERT_TRUE(ledger.append(a));
    // Row a is now there twice. The ledger is a log, so a repeated row is kept as a fourth entry
    // and not merged with the first.
    EXPECT_EQ(ledger.shared_rows()->all(), (std::vector<LedgerRow>{a, b, c, a}));
    EXPECT_EQ(Ledger::of(job.dir()).rows(), (std::vector<LedgerRow>{a, b, c, a}));
}

TEST(LedgerStore, HandlesOverOneVersionsFileKeepTheirChangesToThemselves) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const fsys::path q = job.photo("b.jpg", 1);
    job.settle();
    {
        // Seeds the versions file with p alone; q stays unknown to the file. The handle goes out
        // of scope before the others open.
        const auto first = Ledger::of(job.dir());
        ASSERT_TRUE(first.current_digest(p));
        ASSERT_TRUE(first.keep_versions());
    }
    // Two handles read the same bytes: what one learns or forgets, the other
    // does not see, nor does a handle opened after them.
    const auto a = Ledger::of(job.dir());
    const auto b = Ledger::of(job.dir());
    ASSERT_TRUE(a.remembered(p));
    // Forgetting touches the memory of `a` and no more. The file changes later, when a handle is
    // asked to keep its versions.
    a.forget_version(p);
    EXPECT_FALSE(a.remembered(p));
    EXPECT_TRUE(b.remembered(p));
    ASSERT_TRUE(b.current_digest(q));
    EXPECT_TRUE(b.remembered(q));
    EXPECT_FALSE(a.remembered(q));
    const auto c = Ledger::of(job.dir());
    EXPECT_TRUE(c.remembered(p));
    EXPECT_FALSE(c.remembered(q));
    // The handle that forgot writes the versions as it holds them.
    ASSERT_TRUE(a.keep_changed_versions());
    // What `a` holds lacks p, and its keep replaces the file's content, so p is gone for handles
    // opened from here on. It does not merge with what `b` or `c` still remember.
    EXPECT_FALSE(Ledger::of(job.dir()).remembered(p));
    ASSERT_TRUE(c.keep_changed_versions());  // nothing changed through it: nothing written
    // `c` still remembers p. Had its keep written anything, p would be back in the file, so this
    // look-up is what proves that an unchanged handle writes nothing.
    EXPECT_FALSE(Ledger::of(job.dir()).remembered(p));
}

TEST(LedgerStore, AHandleOpenedAfterAKeepReadsWhatWasKeptAndNotTheKeepersLaterChanges) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const fsys::path q = job.photo("b.jpg", 1);
    job.settle();
    const auto keeper = Ledger::of(job.dir());
    ASSERT_TRUE(keeper.current_digest(p));
    ASSERT_TRUE(keeper.keep_versions());
    // Opened between two keeps of the same handle. It has to hold the state of the first keep, p
    // known and q not, for the rest of its life, even though the keeper may share with it the map
    // it has just written.
    const auto after = Ledger::of(job.dir());
    EXPECT_TRUE(after.remembered(p));
    // The keeper goes on learning and forgetting after its keep.
    ASSERT_TRUE(keeper.current_digest(q));
    keeper.forget_version(p);
    EXPECT_TRUE(after.remembered(p));
    EXPECT_FALSE(after.remembered(q));
    // The keeper has learnt q and forgotten p but has not kept either change, so a handle opened
    // now still reads the state of the first keep.
    const auto meanwhile = Ledger::of(job.dir());
    EXPECT_TRUE(meanwhile.remembered(p));
    EXPECT_FALSE(meanwhile.remembered(q));
    // Its next keep is what the next handle reads; the earlier ones keep theirs.
    ASSERT_TRUE(keeper.keep_changed_versions());
    const auto later = Ledger::of(job.dir());
    EXPECT_FALSE(later.remembered(p));
    EXPECT_TRUE(later.remembered(q));
    EXPECT_TRUE(after.remembered(p));
    // The file says the same when read anew (other bytes, the same JSON).
    const fsys::path file = job.scans / "source-versions.json";
    // The added space changes the bytes but not the JSON, so nothing remembered for the earlier
    // bytes can answer and the file itself must be parsed. That shows the keeper's second state
    // really reached the disk.
    write_text(file, read_text(file) + " ");
    const auto fresh = Ledger::of(job.dir());
    EXPECT_FALSE(fresh.remembered(p));
    EXPECT_TRUE(fresh.remembered(q));
}

TEST(LedgerStore, AppendMendsATornTail) {
    Job job;
    auto ledger = Ledger::of(job.dir());
    const LedgerRow row = bare_row();
    const std::string line = rows::line_of(row);
    // `before` is the content of commit.jsonl ahead of one append, and `after` the content
    // expected from it. An empty `before` stands for no file at all, which the append has to
    // create.
    struct Case {
        std::string before;
        std::string after;
    };
    // A tail without an LF is judged by whether it reads as a row. Thirty characters of one do
    // not, so they are cut away back to the last LF or to the start of the file. A full row
    // lacking just its LF is kept and given one, so the new row starts on its own line.
    const Case cases[] = {
        {"", line + "\n"},
        {line.substr(0, 30), line + "\n"},                              // unreadable start: cut off
        {line + "\n" + line.substr(0, 30), line + "\n" + line + "\n"},  // cut back to the last LF
        {line, line + "\n" + line + "\n"},                              // a whole row: completed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        if (c.before.empty())
            fsys::remove(job.scans / "commit.jsonl");
        else
            write_text(job.scans / "commit.jsonl", c.before);
        ASSERT_TRUE(ledger.append(row));
        EXPECT_EQ(read_text(job.scans / "commit.jsonl"), c.after);
    }
}

TEST(LedgerStore, ProvenanceIsCompactedOnlyWhenItHoldsRepeats) {
    Job job;
    auto ledger = Ledger::of(job.dir());
    const Known a{"/a", 1, 2, "h", "s", "x"};
    Known a2 = a;
    a2.sha256 = "y";
    const Known b{"/b", 1, 2, "h", "s", "z"};
    const fsys::path file = job.scans / "provenance.jsonl";

    // Two different photos with a blank line between them and /b first. Nothing repeats, so the
    // snapshot leaves the file exactly as it is, blank line included, though it hands the entries
    // out as /a, then /b.
    const std::string distinct = rows::line_of(b) + "\n\n" + rows::line_of(a) + "\n";
    write_text(file, distinct);
    auto snap = ledger.snapshot();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->known, (std::vector<Known>{a, b}));
    EXPECT_EQ(read_text(file), distinct);

    // `a` and `a2` name the same photo with different digests. The later line wins, and the
    // rewrite drops both the older entry and the unreadable line. Provenance can be learnt again,
    // so a bad line here is skipped, whereas in commit.jsonl it refuses the read.
    write_text(file, rows::line_of(a) + "\nnot json\n" + rows::line_of(a2) + "\n");
    snap = ledger.snapshot();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->known, std::vector<Known>{a2});
    EXPECT_EQ(read_text(file), rows::line_of(a2) + "\n");
}

TEST(LedgerStaging, NamesAndRefusals) {
    EXPECT_EQ(staged_name("A.JPG", 812, 5), ".A.JPG.812-5.zev-writing");

    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // Two copies staged for one photo in one process. The process id in the name is the same for
    // both, so the serial after it has to keep them apart.
    auto one = Staged::write(p, bytes);
    auto two = Staged::write(p, bytes);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->temp(), two->temp());
    // The copy lies beside its photo, so the rename that publishes it stays within one file system
    // and can replace the photo in a single step.
    EXPECT_EQ(one->temp().parent_path(), p.parent_path());
    EXPECT_TRUE(one->temp().filename().native().starts_with(".a.jpg." + std::to_string(::getpid()) + "-"));
    const fsys::path left = two->temp();
    EXPECT_TRUE(staging_here(left));
    {
        // Ownership moves into `dropped`, which dies at the closing brace. Its destructor removes
        // the file and takes the path off the list that `staging_here` consults; the moved-from
        // value in `two` must not do so a second time.
        Staged dropped = std::move(*two);
    }
    EXPECT_FALSE(fsys::exists(left));
    EXPECT_FALSE(staging_here(left));
    const fsys::path published = one->temp();
    // `publish` is called on an rvalue and uses the staged copy up. Afterwards the bytes are at p,
    // and the temporary path no longer counts as being staged.
    ASSERT_TRUE(std::move(*one).publish());
    EXPECT_EQ(read_bytes(p), bytes);
    EXPECT_FALSE(staging_here(published));

    // The next names, taken by copies an earlier run with this process's id
    // left, are passed over and kept.
    std::uint64_t serial = 0;
    {
        auto probe = Staged::write(p, bytes);
        ASSERT_TRUE(probe);
        const std::string name = probe->temp().filename().native();
        const std::string before = ".a.jpg." + std::to_string(::getpid()) + "-";
        ASSERT_TRUE(name.starts_with(before)) << name;
        // The serial most recently handed out. `probe` is dropped at the end of the block, so its
        // file is gone, but the count goes on from there.
        serial = std::stoull(name.substr(before.size()));  // up to the ".zev-writing"
    }
    std::vector<fsys::path> taken;
    // Takes the next 40 names, `serial + 1` to `serial + 40`, with ordinary files. The write that
    // follows must neither fail nor overwrite one of them, and ends up with `serial + 41`.
    for (std::uint64_t k = serial + 1; k <= serial + 40; ++k) {
        taken.push_back(job.photos / staged_name("a.jpg", ::getpid(), k));
        write_bytes(taken.back(), bytes);
    }
    auto past = Staged::write(p, bytes);
    ASSERT_TRUE(past) << past.error().message();
    EXPECT_EQ(past->temp(), job.photos / staged_name("a.jpg", ::getpid(), serial + 41));
    // The files match the naming scheme and even carry this process's id, yet `staging_here`
    // answers false: it goes by what this process staged itself, not by the look of the name.
    for (const fsys::path& t : taken) EXPECT_FALSE(staging_here(t)) << t;
    {
        Staged dropped = std::move(*past);
    }
    for (const fsys::path& t : taken) fsys::remove(t);

    // A path ending in ".." names a folder and gives no file name to build a staged name from. The
    // refusal comes before anything is created, so the folder still holds just a.jpg.
    auto refused = Staged::write(job.photos / "..", bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), EINVAL);
    EXPECT_EQ(std::distance(fsys::directory_iterator(job.photos), fsys::directory_iterator()), 1);

    // A backslash is part of a Linux file name.
    const fsys::path odd = job.photos / "x\\y.jpg";
    write_bytes(odd, bytes);
    auto staged = Staged::write(odd, bytes);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->temp().parent_path(), job.photos);
}

// A write whose sync was only begun: its file moves with the value, is
// removed when dropped unsynced, and is synced by the rename at the latest.
TEST(LedgerStaging, AStartedWriteMovesDropsAndPublishesLikeAWholeOne) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const std::vector<std::uint8_t> bytes{4, 5, 6};
    auto dropped = Staged::write_started(p, bytes);
    ASSERT_TRUE(dropped);
    const fsys::path left = dropped->temp();
    {
        Staged moved = std::move(*dropped);
        // The bytes can already be read through the path although `sync` was never called:
        // starting the write puts the content in the file, and only its durability is left open.
        EXPECT_EQ(read_bytes(left), bytes);
    }
    EXPECT_FALSE(fsys::exists(left));
    EXPECT_TRUE(dropped->sync());  // the moved-from value holds nothing to sync

    auto synced = Staged::write_started(p, bytes);
    ASSERT_TRUE(synced);
    // Asked twice on purpose: a second `sync` on a copy already synced has nothing left to do and
    // succeeds.
    EXPECT_TRUE(synced->sync());
    EXPECT_TRUE(synced->sync());
    auto pending = Staged::write_started(p, std::vector<std::uint8_t>{7, 8});
    ASSERT_TRUE(pending);
    // No `sync` comes before this rename, so `rename_over` must finish the pending one itself.
    // Otherwise the photo's name could come to point at content that a power loss would still take
    // away.
    ASSERT_TRUE(std::move(*pending).rename_over());
    EXPECT_EQ(read_bytes(p), (std::vector<std::uint8_t>{7, 8}));
    // This copy was staged before the one just renamed but is put in place after it, so its bytes
    // win. Staged copies of one photo are independent, and the order of the renames decides.
    ASSERT_TRUE(std::move(*synced).publish());
    EXPECT_EQ(read_bytes(p), bytes);
    EXPECT_EQ(std::distance(fsys::directory_iterator(job.photos), fsys::directory_iterator()), 1);
}

// ---- committing and restoring -------------------------------------------------------------

TEST(LedgerCommit, WritesFromTheOriginalAndRestoresByteForByte) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const auto original = read_bytes(p);
    auto ledger = Ledger::of(job.dir());
    // Set on the handle, not passed to the commit; committed rows written through it carry this
    // time.
    ledger.review_ms = 99;

    auto snap = ledger.snapshot();
    ASSERT_TRUE(snap);
    // The subjects arrive unsorted and with a repeat. The row stores them as a sorted set, so {7,
    // 3, 7} becomes {3, 7}.
    auto first = ledger.commit_frame_for_in(*snap, job.writer, p, "ZV", "ZVab,cd", {7, 3, 7}, 1000);
    ASSERT_TRUE(first) << first.error().message();
    // No earlier row describes this photo, so the file as it lies there is the original and the
    // write starts from it. The later commit over the coded file answers false, having started
    // from the backup instead.
    EXPECT_TRUE(first->from_found);
    const auto coded = read_bytes(p);
    EXPECT_NE(coded, original);
    EXPECT_EQ(first->fingerprint.sha256, embed::hex_sha256_of({Bytes(coded)}));

    auto rows = ledger.latest_rows();
    ASSERT_TRUE(rows);
    const LedgerRow& row = rows->at(p);
    EXPECT_EQ(row.kind, RowKind::committed);
    EXPECT_EQ(row.before.sha256, embed::hex_sha256_of({Bytes(original)}));
    EXPECT_EQ(row.after, first->fingerprint);
    EXPECT_EQ(row.subjects, (std::vector<std::int64_t>{3, 7}));
    EXPECT_EQ(row.review_ms, 99);
    EXPECT_FALSE(row.backup_key);  // no catalog: the image-data digest is the key
    EXPECT_EQ(row.written_codes_sha256, job.writer.codes_digest(coded, "ZV"));
    EXPECT_TRUE(row.header_sha256 && row.scan_sample_sha256);
    auto cut = embed::Cut::of(original);
    // The backup is stored under the image-data digest and holds the header part of the original,
    // not the whole photo. A put-back joins it to the picture data still in the file.
    EXPECT_EQ(Ledger::saved_header(job.scans, row.scan_sha256), embed::Cut::backup(*cut));

    // A second commit with other subjects starts again from the backup: the
    // old codes do not pile up.
    snap = ledger.snapshot();
    auto second = ledger.commit_frame_for_in(*snap, job.writer, p, "ZV", "ZVef", {4}, 2000);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_FALSE(second->from_found);
    auto expected = job.writer.write(false, original, "ZV", "ZVef");
    EXPECT_EQ(read_bytes(p), *expected);
    // The file on disk was already coded when this commit began, yet `before` still carries the
    // original's digest. Each row of a lineage can thus prove a put-back, whatever number of
    // writes lie between.
    EXPECT_EQ(ledger.latest_rows()->at(p).before.sha256, embed::hex_sha256_of({Bytes(original)}));

    // Put back: the original, byte for byte; then there is nothing to put back.
    snap = ledger.snapshot();
    auto restored = ledger.restore_frame_in(*snap, p, 3000);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_EQ(read_bytes(p), original);
    const LedgerRow back = ledger.latest_rows()->at(p);
    EXPECT_EQ(back.kind, RowKind::restored);
    EXPECT_EQ(restored->sha256, embed::hex_sha256_of({Bytes(original)}));
    EXPECT_EQ(back.after, *restored);
    // A restored row describes no codes, so subjects and review time are left out. It does keep
    // the digest of the codes last written, here those of "ZVef", which tells later readers what
    // the photo carried before.
    EXPECT_FALSE(back.subjects);
    EXPECT_FALSE(back.review_ms);
    EXPECT_EQ(back.written_codes_sha256, job.writer.codes_digest(*expected, "ZV"));
    EXPECT_EQ(ledger.restore_frame(p, 4000).error(), FrameRefusal::of(Arm::NothingToRestore));

    // The restored photo commits again from the file as found, under the same backup.
    snap = ledger.snapshot();
    auto again = ledger.commit_in(*snap, job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 5000);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_TRUE(again->from_found);
    for (const fsys::directory_entry& e : fsys::directory_iterator(job.photos))
        EXPECT_FALSE(e.path().filename().native().ends_with(".zev-writing"));
}

// Taking the codes out of a coded photo writes its original again; the
// answer and the row carry the digest of the bytes now in the file.
TEST(LedgerCommit, TakingCodesOutAnswersTheDigestOfTheFileWritten) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const auto original = read_bytes(p);
    auto ledger = Ledger::of(job.dir());
    auto snap = ledger.snapshot();
    ASSERT_TRUE(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 1000));
    snap = ledger.snapshot();
    // An empty value with no subjects is how codes are taken out. It is a commit, not a restore:
    // the row is of the committed kind, and the result is what the writer makes of the original
    // with an empty value.
    auto out = ledger.commit_in(*snap, job.writer, p, "ZV", "", std::nullopt, 2000);
    ASSERT_TRUE(out) << out.error().message();
    const auto now = read_bytes(p);
    EXPECT_EQ(now, *job.writer.write(false, original, "ZV", ""));
    EXPECT_EQ(out->fingerprint.sha256, embed::hex_sha256_of({Bytes(now)}));
    EXPECT_EQ(out->fingerprint.size, now.size());
    EXPECT_EQ(ledger.latest_rows()->at(p).after, out->fingerprint);
}

TEST(LedgerCommit, TheApplicationsWritersJpegAndPng) {
    Job job;
    zev::testing::Exif exif;
    exif.make = "Canon";
    exif.model = "EOS R5";
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> photos = {
        {"a.jpg", zev::testing::make_jpeg({.width = 48, .height = 32, .exif = exif})},
        {"b.png", zev::testing::make_png(
                      {.width = 16,
                       .height = 12,
                       .exif = exif,
                       .after_idat = {zev::testing::png_chunk("tEXt", zev::testing::bytes_of("Comment\0late"))}})},
    };
    // The writer the application uses, in place of the simple one in `Job`. The PNG has a text
    // chunk after its image data, so a rewrite must also bring back what follows the picture, not
    // just what precedes it.
    const EmbedWriter writer;
    auto ledger = Ledger::of(job.dir());
    for (const auto& [name, original] : photos) {
        SCOPED_TRACE(name);
        const fsys::path p = job.photos / name;
        write_bytes(p, original);
        auto snap = ledger.snapshot();
        auto first = ledger.commit_frame_for_in(*snap, writer, p, "CODE=", "CODE=ab12,cd34", {2, 1}, 1);
        ASSERT_TRUE(first) << first.error().message();
        const auto coded = read_bytes(p);
        const LedgerRow row = ledger.latest_rows()->at(p);
        EXPECT_EQ(row.written_codes_sha256, embed::codes_digest(coded, "CODE="));
        // An empty digest would mean that the write left no codes, so its absence shows that the
        // codes were found again in the finished file.
        EXPECT_NE(row.written_codes_sha256, std::optional<std::string>(""));
        // `header_sha256` is recorded for the JPEG and left out for the PNG.
        EXPECT_EQ(row.header_sha256.has_value(), !embed::Cut::of(original)->png);

        // Rewritten from the original, never on top of the coded file.
        snap = ledger.snapshot();
        ASSERT_TRUE(ledger.commit_frame_for_in(*snap, writer, p, "CODE=", "CODE=ef56", {3}, 2));
        EXPECT_EQ(read_bytes(p), *embed::Cut::write(embed::Cut::of(original)->png, original, "CODE=", "CODE=ef56"));

        snap = ledger.snapshot();
        ASSERT_TRUE(ledger.restore_frame_in(*snap, p, 3));
        EXPECT_EQ(read_bytes(p), original);
    }
}

TEST(LedgerCommit, WorkersShareOneLedgerAndOneSnapshot) {
    Job job;
    std::vector<fsys::path> paths;
    std::vector<std::vector<std::uint8_t>> originals;
    // Seeds 0 to 11 give twelve different widths, so no photo has the content of another and none
    // can be mistaken for a copy.
    for (int i = 0; i < 12; ++i) {
        paths.push_back(job.photo("w" + std::to_string(i) + ".jpg", i));
        originals.push_back(read_bytes(paths.back()));
    }
    auto ledger = Ledger::of(job.dir());
    auto snap = ledger.snapshot();
    std::atomic<std::size_t> next{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            // `fetch_add` hands each index to exactly one worker. A worker stops once it draws 12
            // or more, so four threads may push the counter as far as 16 without touching a photo
            // twice.
            for (std::size_t i; (i = next.fetch_add(1)) < paths.size();)
                if (!ledger.commit_frame_for_in(*snap, job.writer, paths[i], "ZV", "ZVw" + std::to_string(i),
                                                {static_cast<std::int64_t>(i)}, 1))
                    ++refused;
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(refused, 0);
    auto rows = ledger.latest_rows();
    ASSERT_TRUE(rows);
    // One latest row per photo: appends from four threads neither lost a row nor ran two together,
    // since a damaged line would have made the read fail.
    EXPECT_EQ(rows->size(), paths.size());
    auto restored = ledger.restore_job(paths, 2);
    ASSERT_TRUE(restored);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE((*restored)[i]);
        EXPECT_EQ(read_bytes(paths[i]), originals[i]);
    }
}

TEST(LedgerCommit, TheSameValueAndSubjectsWriteNothing) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    auto ledger = Ledger::of(job.dir());
    auto snap = ledger.snapshot();
    ASSERT_TRUE(ledger.commit_frame_for_in(*snap, job.writer, p, "ZV", "ZVab", {1, 2}, 1));
    struct stat before{};
    ::stat(p.c_str(), &before);
    const auto coded = read_bytes(p);
    const auto lines = job.lines();

    snap = ledger.snapshot();
    // The subjects {2, 1, 1} come to the same set as {1, 2}, and the value is the one already in
    // the file. The comparison is made on the normalised set, not on the list as given.
    auto same = ledger.commit_frame_for_in(*snap, job.writer, p, "ZV", "ZVab", {2, 1, 1}, 2);
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_FALSE(same->from_found);
    EXPECT_EQ(same->fingerprint.sha256, embed::hex_sha256_of({Bytes(coded)}));
    EXPECT_EQ(job.lines(), lines);
    struct stat after{};
    ::stat(p.c_str(), &after);
    // A write goes through a staged copy renamed over the photo, which would give the path another
    // inode. The same inode therefore shows that the file was not even rewritten with equal bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_bytes(p), coded);

    // The same bytes for other subjects is a new row.
    snap = ledger.snapshot();
    ASSERT_TRUE(ledger.commit_frame_for_in(*snap, job.writer, p, "ZV", "ZVab", {1}, 3));
    EXPECT_EQ(job.lines().size(), lines.size() + 1);
}

TEST(LedgerCommit, BackupFaultsRefuseAndNeverOverwrite) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const auto original = read_bytes(p);
    auto ledger = Ledger::of(job.dir());
    auto snap = ledger.snapshot();
    ASSERT_TRUE(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 1));
    // The key is read from the row while the ledger is whole, because the backup file named by it
    // is about to be damaged and then removed.
    const std::string key = ledger.latest_rows()->at(p).key();
    const fsys::path backup = Ledger::header_path(job.scans, key);
    const auto good = read_bytes(backup);

    // A backup of another size under the key: commit and restore refuse.
    auto longer = good;
    longer.push_back(0);
    write_bytes(backup, longer);
    snap = ledger.snapshot();
    EXPECT_EQ(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVcd", std::vector<std::int64_t>{2}, 2).error(),
              FrameRefusal::of(Arm::BackupMismatch));
    EXPECT_EQ(ledger.restore_frame_in(*snap, p, 2).error(), FrameRefusal::of(Arm::BackupMismatch));
    // ... and saving other bytes under that key never replaces it.
    EXPECT_EQ(ledger.save_header(key, good).error(), FrameRefusal::of(Arm::BackupExists));
    // The bytes refused were the right ones and the file holds the wrong ones, yet it stays.
    // `save_header` cannot tell which side is right, so it never replaces a backup; saving exactly
    // what is already there succeeds.
    EXPECT_EQ(read_bytes(backup), longer);
    EXPECT_TRUE(ledger.save_header(key, longer));
    // A key becomes a file name, so one that would lead out of the backup folder is refused.
    EXPECT_EQ(ledger.save_header("../escape", good).error().arm(), Arm::Io);

    fsys::remove(backup);
    EXPECT_EQ(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVcd", std::vector<std::int64_t>{2}, 2).error(),
              FrameRefusal::of(Arm::BackupMissing));
    EXPECT_EQ(ledger.restore_frame_in(*snap, p, 2).error(), FrameRefusal::of(Arm::BackupMissing));

    // A photo the ledger never wrote has nothing to put back.
    const fsys::path q = job.photo("b.jpg", 2);
    // Three refusals that callers can tell apart: a present photo without a row has nothing to put
    // back, a missing one is gone, and a file that cannot be parsed as a photo is an embedding
    // error.
    EXPECT_EQ(ledger.restore_frame_in(*snap, q, 2).error(), FrameRefusal::of(Arm::NothingToRestore));
    fsys::remove(q);
    EXPECT_EQ(ledger.restore_frame_in(*snap, q, 2).error(), FrameRefusal::of(Arm::Gone));
    EXPECT_EQ(ledger.commit_in(*snap, job.writer, q, "ZV", "ZVab", std::nullopt, 2).error(),
              FrameRefusal::of(Arm::Gone));
    write_text(q, "not a photo");
    EXPECT_EQ(ledger.commit_in(*snap, job.writer, q, "ZV", "ZVab", std::nullopt, 2).error().arm(), Arm::Embed);
    EXPECT_EQ(read_bytes(p).size() > 0, true);
    (void)original;
}

// The whole-file digest of a photo opened with the scan's: the scan's while
// the file shows the stamp the scan saw (nothing of it is digested again);
// the bytes' own once the file was rewritten since, or when the scan's stamp
// is a content stamp or its digest empty.
TEST(LedgerOpen, TakesTheScansDigestOnlyWhileTheFileKeepsTheScansStamp) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    // The first case below needs a stamp made of inode and times. Where the file system has no
    // stable inodes, the scan's digest is not taken on a stamp's word, and there is nothing to
    // compare.
    if (!scan_dir::has_stable_inodes(p)) GTEST_SKIP() << "no unix stamps on this file system";
    const auto stamp_now = [&] {
        struct stat status{};
        EXPECT_EQ(::stat(p.c_str(), &status), 0);
        return scan_dir::FileStamp::read(p, status).value();
    };
    // A digest the photo cannot have. Whichever of `planted` and `own` comes back tells whether
    // the scan's word was taken or the bytes were digested.
    const std::string planted(64, 'e');
    const scan_dir::FileStamp scanned = stamp_now();
    const auto snap = Ledger::of(job.dir()).snapshot();
    ASSERT_TRUE(snap);
    const auto digest_with = [&](const std::optional<ScannedDigest>& known) {
        Buffer into;
        auto opened = Ledger::open(*snap, p, into, known ? &*known : nullptr);
        EXPECT_TRUE(opened);
        return opened ? opened->fingerprint.sha256 : std::string();
    };
    const auto original = read_bytes(p);
    const std::string own = embed::hex_sha256_of({Bytes(original)});
    scan_dir::FileStamp::Content content;
    content.sha256.fill(0xee);

    EXPECT_EQ(digest_with(ScannedDigest{scanned, planted}), planted);
    EXPECT_EQ(digest_with(std::nullopt), own);
    EXPECT_EQ(digest_with(ScannedDigest{scan_dir::FileStamp{content}, planted}), own);
    EXPECT_EQ(digest_with(ScannedDigest{scanned, ""}), own);

    scan_dir::FileStamp later = scanned;
    // Moves the change time by a single nanosecond. The stamp has to match exactly: there is no
    // tolerance for times that are merely close.
    std::get<scan_dir::FileStamp::Unix>(later.value).changed_ns ^= 1;
    EXPECT_EQ(digest_with(ScannedDigest{later, planted}), own);

    // The same bytes put in place by another file: another inode, so the
    // scan's digest no longer vouches for them.
    write_bytes(job.photos / "copy", read_bytes(p));
    fsys::rename(job.photos / "copy", p);
    // Checks the premise first: if the rename had left the stamp matching, the next expectation
    // would say nothing about replaced files.
    ASSERT_FALSE(scanned.matches(stamp_now()));
    EXPECT_EQ(digest_with(ScannedDigest{scanned, planted}), own);
}

TEST(LedgerCommit, AChangedPhotoIsRefused) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    auto ledger = Ledger::of(job.dir());
    auto snap = ledger.snapshot();
    ASSERT_TRUE(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 1));
    auto bytes = read_bytes(p);
    // Flips bits in place, so the file keeps its length and just its content tells that it was
    // edited.
    bytes[bytes.size() - 3] ^= 0x55;  // the picture edited elsewhere
    write_bytes(p, bytes);
    snap = ledger.snapshot();
    auto opened = Ledger::open(*snap, p);
    ASSERT_TRUE(opened);
    // The digest fits neither the coded side nor the original side of the row. Both directions are
    // then refused, since writing either way would lose the edit.
    EXPECT_EQ(opened->state, State::Changed);
    EXPECT_EQ(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 2).error().message(),
              "the file changed since it was last written");
    EXPECT_EQ(ledger.restore_frame_in(*snap, p, 2).error(), FrameRefusal::of(Arm::ChangedSince));
}

TEST(LedgerCommit, APhotoChangedWhileWrittenKeepsItsNewContentAndTheRow) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    auto ledger = Ledger::of(job.dir());
    std::vector<std::uint8_t> meddled;
    // The hook runs inside the commit, at the point where the row is on disk and the staged copy
    // is not yet renamed. Adding one byte to the photo there stands for another program saving it
    // at the worst moment.
    ledger.on_step = [&](Step s) {
        if (s != Step::row_appended) return;
        meddled = read_bytes(p);
        meddled.push_back(0);
        write_bytes(p, meddled);
    };
    auto snap = ledger.snapshot();
    EXPECT_EQ(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 1).error(),
              FrameRefusal::of(Arm::ChangedSince));
    EXPECT_EQ(read_bytes(p), meddled);
    // The row stays although the write was refused. Rows are appended ahead of the rename, so that
    // a photo never carries codes without a row to undo them; a row without its write does no
    // harm, as its before side still describes the untouched photo.
    EXPECT_EQ(job.lines().size(), 1u);
    // The hook would otherwise run again and alter the photo on any later write through this
    // handle.
    ledger.on_step = nullptr;
    EXPECT_EQ(Ledger::open(*ledger.snapshot(), p)->state, State::Changed);
    for (const fsys::directory_entry& e : fsys::directory_iterator(job.photos))
        EXPECT_FALSE(e.path().filename().native().ends_with(".zev-writing"));
}

// A folder flush that fails, as on a device that has started to fail.
struct FailingFlush final : store::cache::DirectorySync {
    // `sync` is const in the interface, so the counter has to be mutable to be raised there, and
    // atomic so that it stays correct if several threads ask.
    mutable std::atomic<int> asked{0};
    fs::IoResult<fs::DirectoryFlush> sync(const fsys::path&) const override {
        ++asked;
        return std::unexpected(fs::IoError::from_errno(EIO));
    }
};

TEST(LedgerCommit, AFolderThatWillNotSyncAfterTheRenameLeavesThePhotoWritten) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const auto original = read_bytes(p);
    const FailingFlush flush;
    const auto ledger = Ledger::of(job.dir(), flush);
    // By the time the folder is synced the new content is already in place. Reporting a failure
    // would make a caller believe the photo untouched, so the commit succeeds and the trouble is
    // told on stderr alone, in exactly these words.
    const std::string told = "zev-desktop: " + p.string() + " was written but its folder could not be synced: " +
                             fs::IoError::from_errno(EIO).message() + "\n";

    ::testing::internal::CaptureStderr();
    auto committed = ledger.commit_in(*ledger.snapshot(), job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), told);
    ASSERT_TRUE(committed) << committed.error().message();
    EXPECT_GE(flush.asked.load(), 1);
    EXPECT_EQ(read_bytes(p), *job.writer.write(false, original, "ZV", "ZVab"));
    EXPECT_EQ(committed->fingerprint.sha256, embed::hex_sha256_of({Bytes(read_bytes(p))}));
    EXPECT_EQ(job.lines().size(), 1u);
    // Row and file agree despite the failed flush, which is what lets the put-back below start
    // from an ordinary coded photo.
    EXPECT_EQ(Ledger::open(*ledger.snapshot(), p)->state, State::Coded);

    // The put-back likewise: the original is in place and its row appended.
    ::testing::internal::CaptureStderr();
    auto restored = ledger.restore_frame(p, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), told);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_EQ(read_bytes(p), original);
    EXPECT_EQ(job.lines().size(), 2u);
    EXPECT_EQ(Ledger::open(*ledger.snapshot(), p)->state, State::Uncoded);
}

TEST(LedgerRead, WholeFilesOfEverySizeLandInOneBuffer) {
    TempDir tmp;
    Buffer buffer;
    // Larger and smaller files in turn through the same buffer.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{200'003}, std::size_t{7}, std::size_t{65'536}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        // The pattern depends on the size as well as the position, so bytes left from an earlier
        // read would show. The first byte of the 200,003-byte file is 67 and that of the 7-byte
        // file read next is 7.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + size);
        const fsys::path p = tmp.path() / "f.bin";
        write_bytes(p, bytes);
        auto seen = read_into(p, buffer);
        ASSERT_TRUE(seen) << seen.error().message();
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.data(), buffer.data() + buffer.size()), bytes);
        EXPECT_EQ(static_cast<std::size_t>(seen->status.st_size), size);
        // `read_file` brings its own storage and must agree with the read into the reused buffer.
        EXPECT_EQ(read_file(p).value(), bytes);
    }
    EXPECT_TRUE(read_into(tmp.path() / "missing", buffer).error().not_found());
}

TEST(LedgerRead, AReadIsSettledOnlyWellAfterTheFilesLastChange) {
    struct Case {
        timespec changed, began;
        bool settled;
    };
    const Case cases[] = {
        {{100, 0}, {102, 1}, true},   // just over the margin
        {{100, 5}, {102, 5}, false},  // exactly the margin
        {{100, 999'999'999}, {102, 0}, false},
        {{100, 0}, {101, 999'999'999}, false},
        {{100, 0}, {100, 0}, false},  // changed as the read began
        {{200, 0}, {100, 0}, false},  // changed "after": a clock set back
        {{0, 0}, {1'000'000, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed.tv_sec);
        SCOPED_TRACE(c.began.tv_sec);
        // Settled means that the read began more than two seconds after the last change. From 100
        // s to 102 s and 1 ns it holds; from 100 s and 5 ns to 102 s and 5 ns is exactly two
        // seconds and does not. Nanoseconds must borrow from the seconds: 100.999999999 to 102 is
        // barely over one second, though the seconds differ by two.
        EXPECT_EQ(settled_before(c.changed, c.began), c.settled);
    }
}

TEST(LedgerVerify, ASettledReadsStatusStandsForItsBytesAndAnyChangeReadsAgain) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    Buffer photo, scratch;
    auto seen = read_into(p, photo);
    ASSERT_TRUE(seen);
    const std::string digest = embed::hex_sha256_of({photo.bytes()});
    Seen settled = *seen;
    // Set by hand on two copies of one status, so that both branches are tried without waiting and
    // without depending on how long ago the photo was written.
    settled.settled = true;
    Seen fresh = *seen;
    fresh.settled = false;

    // Unchanged: the status answers alone, the bytes are not read (a wrong
    // digest is not noticed).
    EXPECT_TRUE(verify_current(p, std::string(64, '0'), settled, scratch));
    // A fresh read's status proves nothing: the bytes are compared.
    EXPECT_TRUE(verify_current(p, digest, fresh, scratch));
    EXPECT_EQ(verify_current(p, std::string(64, '0'), fresh, scratch).error(), FrameRefusal::of(Arm::ChangedSince));

    // Changed in place with its size and modification time put back: the
    // change time tells, and the bytes read again differ.
    auto bytes = read_bytes(p);
    bytes[bytes.size() / 2] ^= 0x5A;
    write_bytes(p, bytes);
    // `utimensat` can set access and modification times but not the change time, which the kernel
    // moves on by itself. That leaves it as the one sign that separates this edit from an
    // untouched file.
    const timespec times[2] = {seen->status.st_atim, seen->status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    EXPECT_EQ(verify_current(p, digest, settled, scratch).error(), FrameRefusal::of(Arm::ChangedSince));

    // Another file with the very bytes renamed over it: read again, it is the same version.
    bytes[bytes.size() / 2] ^= 0x5A;
    write_bytes(job.photos / "twin", bytes);
    fsys::rename(job.photos / "twin", p);
    // The inode differs, so the status no longer vouches for the bytes and they are read. Equal
    // content is then enough: a new inode alone does not make a photo changed.
    EXPECT_TRUE(verify_current(p, digest, settled, scratch));
    fsys::remove(p);
    EXPECT_EQ(verify_current(p, digest, settled, scratch).error().arm(), Arm::Io);
}

// A folder flush that counts what it is asked to sync.
struct CountingFlush final : store::cache::DirectorySync {
    // The mutex guards `asked`, which grows with each call. Both are mutable because the
    // interface's `sync` is const.
    mutable std::mutex lock;
    mutable std::vector<fsys::path> asked;
    fs::IoResult<fs::DirectoryFlush> sync(const fsys::path& dir) const override {
        std::lock_guard hold(lock);
        asked.push_back(dir);
        // After noting the folder the real sync is made, so the batch behaves just as it would
        // without the counter.
        return fs::sync_directory(dir);
    }
};

TEST(LedgerBatch, ABatchGoesInPlaceWithOneSyncOfEachFolderAndAChangedPhotoAlone) {
    Job job;
    fsys::create_directories(job.photos / "b");
    std::vector<fsys::path> paths;
    std::vector<std::vector<std::uint8_t>> originals;
    for (int i = 0; i < 5; ++i) {
        // Even numbers go into the photo folder and odd ones into b, so 0, 2 and 4 share one
        // folder and 1 and 3 the other.
        paths.push_back(job.photo((i % 2 == 0 ? "" : "b/") + std::to_string(i) + ".jpg", i));
        originals.push_back(read_bytes(paths.back()));
    }
    const CountingFlush flush;
    const auto ledger = Ledger::of(job.dir(), flush);
    const auto snap = ledger.snapshot();
    Scratch scratch;
    std::vector<Prepared> batch;
    for (const fsys::path& p : paths) {
        auto prepared = ledger.prepare_commit(*snap, job.writer, p, "ZV", "ZV" + p.stem().string(),
                                              std::vector<std::int64_t>{1}, 1, scratch);
        ASSERT_TRUE(prepared) << prepared.error().message();
        batch.push_back(std::move(*prepared));
    }
    // Nothing is in place before the batch is finished.
    EXPECT_FALSE(fsys::exists(job.scans / "commit.jsonl"));
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(read_bytes(paths[i]), originals[i]);
    // Photo 3 is edited after it was prepared and before the batch is finished. Its staged copy
    // was made from content that is no longer there, so `finish` has to look at the file again
    // before each rename.
    auto edited = originals[3];
    edited.push_back(0);
    write_bytes(paths[3], edited);

    // Answers stand in the order of the batch, one for each prepared photo, so a refusal can be
    // matched to its path by index.
    const auto done = ledger.finish(batch, scratch);
    ASSERT_EQ(done.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 3) {
            EXPECT_EQ(done[i].error(), FrameRefusal::of(Arm::ChangedSince));
            EXPECT_EQ(read_bytes(paths[i]), edited);
            continue;
        }
        ASSERT_TRUE(done[i]) << done[i].error().message();
        EXPECT_EQ(read_bytes(paths[i]), *job.writer.write(false, originals[i], "ZV", "ZV" + paths[i].stem().string()));
    }
    EXPECT_EQ(job.lines().size(), paths.size());  // the refused photo's row too, which its before side describes
    std::vector<fsys::path> folders = flush.asked;
    std::ranges::sort(folders);
    // Four renames but two syncs: each folder is flushed once, after its photos are in place.
    // Folder b is among them because 1.jpg was renamed there, even though 3.jpg was refused.
    EXPECT_EQ(folders, (std::vector<fsys::path>{job.photos, job.photos / "b"}));
    for (const fsys::directory_entry& e : fsys::recursive_directory_iterator(job.photos))
        EXPECT_FALSE(e.path().filename().native().ends_with(".zev-writing"));

    // The photo again equals the before side of its row. The row of the refused write then reads
    // as a write that never took place, and the put-back answers that there is nothing to restore.
    write_bytes(paths[3], originals[3]);
    auto restored = ledger.restore_job(paths, 2);
    ASSERT_TRUE(restored);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read_bytes(paths[i]), originals[i]);
        if (i == 3) {
            EXPECT_EQ((*restored)[i].error(), FrameRefusal::of(Arm::NothingToRestore));
        }
    }
}

TEST(LedgerRestore, AJobIsPutBackFromOneSnapshot) {
    Job job;
    std::vector<fsys::path> paths;
    std::vector<std::vector<std::uint8_t>> originals;
    auto ledger = Ledger::of(job.dir());
    // Taken before any photo is written and used for both commits. That works because they concern
    // different photos, and neither needs to see the other's row.
    auto snap = ledger.snapshot();
    for (int i = 0; i < 3; ++i) {
        paths.push_back(job.photo("p" + std::to_string(i) + ".jpg", i));
        originals.push_back(read_bytes(paths.back()));
        if (i < 2) {
            ASSERT_TRUE(
                ledger.commit_in(*snap, job.writer, paths.back(), "ZV", "ZVx", std::vector<std::int64_t>{i}, 1));
        }
    }
    auto restored = ledger.restore_job(paths, 2);
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->size(), 3u);
    EXPECT_TRUE((*restored)[0] && (*restored)[1]);
    // The photo that was never written gets its own refusal and does not keep the other two from
    // being put back. An unreadable ledger, by contrast, fails the job as a whole, before there
    // are answers per photo.
    EXPECT_EQ((*restored)[2].error(), FrameRefusal::of(Arm::NothingToRestore));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read_bytes(paths[i]), originals[i]);

    write_text(job.scans / "commit.jsonl", "not a row\n");
    EXPECT_EQ(ledger.restore_job(paths, 3).error().arm(), Arm::Io);
}

TEST(LedgerOriginal, TheHeaderBehindAScannedPhoto) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    const auto original = read_bytes(p);
    auto ledger = Ledger::of(job.dir());
    auto snap = ledger.snapshot();
    ASSERT_TRUE(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 1));
    const auto coded = read_bytes(p);
    const auto backup = *embed::Cut::of(original);
    snap = ledger.snapshot();
    // `original` is given just what a scan has at hand: the path, the size, the modification time
    // and the header bytes. These two helpers produce them from a file.
    const auto head_of = [](const std::vector<std::uint8_t>& bytes) { return embed::Cut::of(bytes)->head; };
    auto stat_of = [](const fsys::path& f) {
        const auto bytes = read_bytes(f);
        return std::pair{static_cast<std::uint64_t>(bytes.size()), embed::fingerprint(f, bytes)->mtime_ms};
    };

    // The written photo itself: its row proves it without a whole read.
    auto [size, mtime] = stat_of(p);
    auto found = ledger.original(*snap, p, size, mtime, head_of(coded));
    EXPECT_EQ(found.is, Original::Is::Saved);
    EXPECT_EQ(found.header, embed::Cut::backup(backup));
    // No provenance file means that nothing had to be learnt by reading the photo whole: the row
    // for this path was proof enough.
    EXPECT_FALSE(fsys::exists(job.scans / "provenance.jsonl"));

    // A copy elsewhere is read whole once, and what was learnt is kept.
    const fsys::path copy = job.photos / "copy.jpg";
    fsys::copy_file(p, copy);
    std::tie(size, mtime) = stat_of(copy);
    found = ledger.original(*snap, copy, size, mtime, head_of(coded));
    EXPECT_EQ(found.is, Original::Is::Saved);
    // The text is parsed as a single entry, so this also fails if more than one line was kept for
    // the copy.
    auto known = rows::known_from_text(read_text(job.scans / "provenance.jsonl"));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->photo, embed::photo_key(copy));
    EXPECT_EQ(known->sha256, embed::hex_sha256_of({Bytes(coded)}));

    // A file the ledger never wrote: none; the written path with other
    // content: unknown; a lost backup: unknown.
    const fsys::path other = job.photo("b.jpg", 5);
    const auto other_bytes = read_bytes(other);
    std::tie(size, mtime) = stat_of(other);
    // `None` says that the file carries nothing of the ledger's and is its own original. `Unknown`
    // says that the ledger has to do with it but cannot prove or produce the header, so a caller
    // must not take the header it sees for the original one.
    EXPECT_EQ(ledger.original(*snap, other, size, mtime, head_of(other_bytes)).is, Original::Is::None);
    write_bytes(p, other_bytes);
    std::tie(size, mtime) = stat_of(p);
    EXPECT_EQ(ledger.original(*snap, p, coded.size(), mtime, head_of(other_bytes)).is, Original::Is::Unknown);
    // The copy shares the backup of the photo it was made from. With that removed, its provenance
    // is still known but there is no header to hand out.
    fsys::remove(Ledger::header_path(job.scans, ledger.latest_rows()->at(p).key()));
    std::tie(size, mtime) = stat_of(copy);
    EXPECT_EQ(ledger.original(*snap, copy, size, mtime, head_of(coded)).is, Original::Is::Unknown);
}

TEST(LedgerScan, AnEditedCodedPhotoIsRebasedWithItsOrigin) {
    Job job;
    job.catalogue();
    const fsys::path p = job.photo("a.jpg", 1);
    {
        auto ledger = Ledger::of(job.dir());
        // The application's own writer: the scan proves the origin by rewriting with it.
        ASSERT_TRUE(
            ledger.commit_in(*ledger.snapshot(), EmbedWriter{}, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 1));
    }
    // An editor adds a segment of its own and keeps the picture and the codes.
    auto edited = read_bytes(p);
    // A JPEG application segment: the marker FF E9, then a length of 5 that counts its own two
    // bytes, then three bytes of payload. It goes in at offset 2, right behind the two-byte start
    // marker, so the picture and the code segment stay as they were.
    const std::vector<std::uint8_t> app9{0xFF, 0xE9, 0x00, 0x05, 'e', 'd', 0};
    edited.insert(edited.begin() + 2, app9.begin(), app9.end());
    write_bytes(p, edited);
    const fsys::path copy = job.tmp.path() / "copy";
    write_bytes(copy, edited);

    ledger::ScanLedgerOnDisk scan_ledger(job.dir());
    ASSERT_TRUE(scan_ledger.load(std::nullopt));
    EXPECT_TRUE(scan_ledger.names(p));
    auto opened = scan_ledger.open(p);
    ASSERT_TRUE(opened) << opened.error();
    // The path is named in the ledger, but no row has the digest of the edited bytes. The two
    // answers together mark a photo that was written once and edited since.
    EXPECT_FALSE(scan_ledger.knows(p, opened->digest));
    auto first = Ledger::of(job.dir()).latest_rows()->at(p);
    const auto origin = scan_ledger.origin_of(p, copy, "ZV", *embed::codes_digest(edited, "ZV"));
    EXPECT_EQ(origin, first.key());
    // Both digests go into the key, so the edited photo gets a backup of its own beside the first
    // one, even though the picture data is the same.
    const std::string key = opened->header_digest + "-" + opened->digest;
    ASSERT_TRUE(scan_ledger.save_header(key, opened->backup));
    // The backup is saved before the row that names it. In the other order, a stop in between
    // would leave a row pointing at a backup that does not exist.
    ASSERT_TRUE(scan_ledger.append_rebased(p, opened->digest, key, 1'780'000'000'000));

    auto ledger = Ledger::of(job.dir());
    const LedgerRow rebased = ledger.latest_rows()->at(p);
    EXPECT_EQ(rebased.kind, RowKind::rebased);
    // Rebasing writes nothing into the photo, so both sides of the row describe the same file, the
    // one found after the edit.
    EXPECT_EQ(rebased.before, rebased.after);
    EXPECT_EQ(rebased.backup_key, key);
    ASSERT_TRUE(rebased.tag_origin);
    EXPECT_EQ(rebased.tag_origin->backup_key, first.key());
    EXPECT_EQ(rebased.tag_origin->codes_sha256, *first.written_codes_sha256);
    EXPECT_TRUE(ledger.carries_write(p, rebased));
    EXPECT_TRUE(scan_ledger.still_carries_codes());

    // The edited file is the new original: a commit writes from it.
    auto snap = ledger.snapshot();
    // The file matches the after side too, yet it counts as uncoded: in a rebased row that side is
    // the new starting point, whatever codes the editor carried along. `tag_origin` remembers
    // where those came from, and the next committed row takes it over.
    EXPECT_EQ(Ledger::open(*snap, p)->state, State::Uncoded);
    auto committed = ledger.commit_in(*snap, job.writer, p, "ZV", "ZVcd", std::vector<std::int64_t>{2}, 3);
    ASSERT_TRUE(committed) << committed.error().message();
    EXPECT_EQ(read_bytes(p), *job.writer.write(false, edited, "ZV", "ZVcd"));
    EXPECT_EQ(ledger.latest_rows()->at(p).tag_origin, rebased.tag_origin);
}

// ---- which row describes a photo ------------------------------------------------------------

TEST(LedgerOpen, CopiesLineagesAndRebasedRows) {
    Job job;
    const fsys::path p = job.photo("a.jpg", 1);
    auto ledger = Ledger::of(job.dir());
    auto snap = ledger.snapshot();
    ASSERT_TRUE(ledger.commit_in(*snap, job.writer, p, "ZV", "ZVab", std::vector<std::int64_t>{1}, 1));
    const fsys::path copy = job.photos / "copy.jpg";
    fsys::copy_file(p, copy);

    // No catalog: the copy is recognised by its content.
    snap = ledger.snapshot();
    auto opened = Ledger::open(*snap, copy);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->state, State::Coded);
    EXPECT_EQ(opened->row->photo, embed::photo_key(p));

    // With a catalog it is a new photo under a composite key, and a write
    // into it records where its codes came from.
    job.catalogue();
    snap = ledger.snapshot();
    ASSERT_TRUE(snap->catalogued);
    opened = Ledger::open(*snap, copy);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->state, State::New);
    ASSERT_TRUE(opened->composite_key);
    // Two digests of 64 characters and a separator make 129. The plain image-data digest would be
    // the same for photo and copy, so a copy treated as a new photo needs the longer key to get
    // its own backup.
    EXPECT_EQ(opened->composite_key->size(), 129u);
    EXPECT_EQ(opened->backup_key(), *opened->composite_key);
    ASSERT_TRUE(ledger.commit_in(*snap, job.writer, copy, "ZV", "ZVcd", std::vector<std::int64_t>{2}, 2));
    const LedgerRow copied = ledger.latest_rows()->at(copy);
    EXPECT_EQ(copied.backup_key, opened->composite_key);
    ASSERT_TRUE(copied.tag_origin);
    const LedgerRow first = ledger.latest_rows()->at(p);
    // The first row was written without a catalog and has no `backup_key`, so the origin points at
    // its backup through `scan_sha256`.
    EXPECT_EQ(copied.tag_origin->backup_key, first.scan_sha256);
    EXPECT_EQ(copied.tag_origin->codes_sha256, *first.written_codes_sha256);
    EXPECT_FALSE(copied.tag_origin->unknown);

    // A rebased row makes the content found the new original.
    const fsys::path r = job.photo("r.jpg", 3);
    LedgerRow rebased;
    rebased.photo = embed::photo_key(r);
    rebased.kind = RowKind::rebased;
    rebased.before = rebased.after = *embed::fingerprint(r, read_bytes(r));
    rebased.scan_sha256 = "s";
    rebased.backup_key = "B";
    rebased.at_ms = 3;
    ASSERT_TRUE(ledger.append(rebased));
    snap = ledger.snapshot();
    EXPECT_EQ(Ledger::open(*snap, r)->state, State::Uncoded);
    EXPECT_EQ(Ledger::open(*snap, r)->backup_key(), "B");

    // A file equal to an older lineage's side is not described by it.
    LedgerRow older = rebased;
    older.backup_key = "C";
    older.before = older.after = print('e');
    ASSERT_TRUE(ledger.append(older));
    snap = ledger.snapshot();
    EXPECT_EQ(Ledger::open(*snap, r)->state, State::Changed);
}

// Which row describes a file, over a ledger where one content lies in several
// paths and lineages: always the latest row that qualifies, in file order.
TEST(LedgerSnapshot, TheRowAboutAPathIsTheLatestThatQualifies) {
    // The rows name their lineage by `key`; nullopt stands for a row without one. The numbers
    // beside the list are the positions that the look-ups answer.
    const auto row = [](const char* photo, RowKind kind, char before, char after, std::optional<std::string> key) {
        LedgerRow r;
        r.photo = photo;
        r.kind = kind;
        r.before = print(before);
        r.after = print(after);
        r.backup_key = std::move(key);
        return r;
    };
    Snapshot snap;
    snap.rows = {
        row("/p/a.jpg", RowKind::committed, 'o', 'x', "A"),           // 0
        row("/p/b.jpg", RowKind::committed, 'o', 'x', std::nullopt),  // 1
        row("/p/a.jpg", RowKind::restored, 'x', 'o', "A"),            // 2
        row("/p/c.jpg", RowKind::committed, 'y', 'y', std::nullopt),  // 3
        row("/p/a.jpg", RowKind::committed, 'o', 'q', "A2"),          // 4: a new lineage of a
    };
    // The rows were filled in by hand, so the look-up tables have to be built before the first
    // query. `catalogued` may change afterwards, as the loop does, without indexing again.
    snap.index();
    struct Case {
        const char* path;
        char digest;
        bool catalogued;
        std::optional<std::size_t> row;
    };
    // Digest x lies in rows 0, 1 and 2. For a.jpg none of them counts, as rows 0 and 2 belong to
    // lineage A and the latest is A2. For b.jpg a catalog limits the search to its own row 1;
    // without one, any path will do and row 2 is the latest. The unnamed d.jpg finds row 4 by
    // digest o, but nothing once there is a catalog.
    const Case cases[] = {
        {"/p/a.jpg", 'q', false, 4},             // its latest lineage
        {"/p/a.jpg", 'x', false, std::nullopt},  // only an older lineage has it
        {"/p/b.jpg", 'x', true, 1},              // no lineage, catalogued: its own rows
        {"/p/b.jpg", 'x', false, 2},             // no lineage, not catalogued: any path's latest
        {"/p/c.jpg", 'y', true, 3},              // before and after the same
        {"/p/d.jpg", 'o', false, 4},             // a path no row names
        {"/p/d.jpg", 'o', true, std::nullopt},
    };
    for (const Case& c : cases) {
        snap.catalogued = c.catalogued;
        const LedgerRow* found = snap.about_path(c.path, std::string(64, c.digest));
        std::optional<std::size_t> at;
        // The answer is a pointer into the snapshot's own rows, so the distance from their start
        // is the row's position.
        if (found != nullptr) at = static_cast<std::size_t>(found - snap.rows.data());
        EXPECT_EQ(at, c.row) << c.path << " " << c.digest << " catalogued " << c.catalogued;
    }
    EXPECT_TRUE(snap.names("/p/a.jpg"));
    EXPECT_FALSE(snap.names("/p/d.jpg"));
    // Row 3 has y on both sides and must still be listed once.
    EXPECT_EQ(snap.carrying(std::string(64, 'y')).size(), 1u);
    // Each look-up gives its rows in file order, each once; a copy is indexed
    // over its own rows.
    using Rows = std::vector<std::size_t>;
    const auto rows_of = [](std::span<const std::size_t> at) { return Rows(at.begin(), at.end()); };
    const Snapshot copy = snap;
    // The copy is queried as well as the snapshot it came from. Its tables must lead to its own
    // rows, so that it can outlive the other.
    for (const Snapshot* s : {static_cast<const Snapshot*>(&snap), &copy}) {
        EXPECT_EQ(rows_of(s->naming("/p/a.jpg")), (Rows{0, 2, 4}));
        EXPECT_EQ(rows_of(s->naming("/p/d.jpg")), Rows{});
        EXPECT_EQ(rows_of(s->carrying(std::string(64, 'o'))), (Rows{0, 1, 2, 4}));
        EXPECT_EQ(rows_of(s->carrying(std::string(64, 'x'))), (Rows{0, 1, 2}));
        EXPECT_EQ(rows_of(s->carrying(std::string(64, 'y'))), (Rows{3}));
    }
}

// ---- queries --------------------------------------------------------------------------------

TEST(LedgerQueries, CodedWritesGenerationsReviewAndVersions) {
    Job job;
    auto ledger = Ledger::of(job.dir());
    auto row = [](char after, RowKind kind, std::optional<std::string> codes, std::int64_t at) {
        LedgerRow r = bare_row();
        r.kind = kind;
        r.after = print(after);
        r.written_codes_sha256 = std::move(codes);
        r.at_ms = at;
        return r;
    };
    ASSERT_TRUE(ledger.append(row('x', RowKind::committed, "", 1)));            // a clear
    ASSERT_TRUE(ledger.append(row('y', RowKind::committed, std::nullopt, 2)));  // codes not read back
    ASSERT_TRUE(ledger.append(row('z', RowKind::committed, "d1", 3)));
    auto z2 = row('z', RowKind::committed, "d2", 4);
    z2.review_ms = 40;
    ASSERT_TRUE(ledger.append(z2));
    auto rb = row('r', RowKind::rebased, std::nullopt, 5);
    rb.backup_key = "K";
    rb.review_ms = 50;
    ASSERT_TRUE(ledger.append(rb));

    auto coded = ledger.coded_writes();
    ASSERT_TRUE(coded);
    // Of the five rows, the clear x and the rebased r are left out. Unread codes count as possibly
    // present, so y stays. The two rows for z collapse into the later one, at time 4, which leaves
    // two entries.
    EXPECT_EQ(coded->size(), 2u);
    EXPECT_EQ(coded->at(std::string(64, 'z')).at_ms, 4);
    EXPECT_TRUE(coded->contains(std::string(64, 'y')));
    // Two rows carry a review time, 40 and 50, and the answer is 40; rows without one are passed
    // over.
    EXPECT_EQ(ledger.first_review_ms(), 40);
    auto generations = ledger.rebased_generations();
    ASSERT_TRUE(generations);
    EXPECT_EQ(*generations, (std::set<std::pair<std::string, std::string>>{{"/p/a.jpg", "K"}}));
    // A row is cleared when its photo and backup key are among the rebased generations. `z2` names
    // the same photo but has no key K, so it is not.
    EXPECT_TRUE(Ledger::clears(*generations, rb));
    EXPECT_FALSE(Ledger::clears(*generations, z2));

    // A missing backup counts as carrying codes.
    EXPECT_TRUE(ledger.baseline_carries_codes(z2, "ZV"));

    ASSERT_TRUE(ledger.keep_versions());
    // Keeping with nothing remembered still writes the file, as an empty object.
    EXPECT_EQ(read_text(job.scans / "source-versions.json"), "{}");
    const fsys::path p = job.photo("a.jpg", 1);
    // A photo changed moments ago may change again and keep its stamp: its
    // digest is answered, not remembered, until it has settled.
    ASSERT_TRUE(ledger.current_digest(p));
    EXPECT_FALSE(ledger.remembered(p));
    job.settle();
    auto digest = ledger.current_digest(p);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, embed::hex_sha256_of({Bytes(read_bytes(p))}));
    ASSERT_TRUE(ledger.keep_versions());
    auto reopened = Ledger::of(job.dir());
    ASSERT_TRUE(reopened.remembered(p));
    EXPECT_EQ(reopened.remembered(p)->sha256, *digest);

    // A restored photo whose file is gone does not carry the write.
    auto restored = row('q', RowKind::restored, std::nullopt, 6);
    EXPECT_FALSE(ledger.carries_write(job.photos / "gone.jpg", restored));
    // The row now describes exactly the file at p, so the put-back is in place and the codes are
    // out. With a digest the file does not have, there is no proof of that, and the photo still
    // counts as carrying the write.
    restored.after.sha256 = *digest;
    EXPECT_FALSE(ledger.carries_write(p, restored));
    restored.after.sha256 = std::string(64, '0');
    EXPECT_TRUE(ledger.carries_write(p, restored));
}

}  // namespace
}  // namespace zev::ledger
