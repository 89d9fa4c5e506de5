/*
 * Exercises the append-only ledger file and the code built on it, against real files in temporary
 * folders. Appending looks at the end of the file, mends a torn last line there and adds rows;
 * reading replays the rows into a Record, whose count of `begun` rows serves as the number of the
 * current run. The guarded calls (stop, clear, end, append_spending) compare the caller's run with
 * that record before they write. Later tests cover the state a handle keeps between calls, the
 * shared handles with their change notices, and moving an unreadable record aside. Many tests
 * write raw bytes behind the ledger's back to stand for a crash or another writer.
 */
#include "desktop/src/upload_record/upload_ledger.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "desktop/src/upload_record/record_tasks.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "store/fs/tests/support/killed_at.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::ledger {
namespace ZEV_TEST_FILE {

using fs::testing::KilledRun;
using fs::testing::run_killed_at;
using fs::testing::slurp;
using fs::testing::spit;
using fs::testing::TempDir;

// P and Q differ in their first digit alone. Both are parsed while the program starts, so the
// literals have to be valid ids.
const PhotoId P = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const PhotoId Q = *PhotoId::parse("1f8fad5b-d9cb-469f-a165-70867728950e");

// Builds the expected file content from the writer itself, one LF after each row, the last one
// included. The tests here are about where rows land, and leave their JSON form to the row tests.
std::string lines_of(std::initializer_list<Row> rows) {
    std::string out;
    for (const Row& row : rows) out += write_row(row) + "\n";
    return out;
}

// The smallest useful `sending` event: just the frame varies, and the three optional values at the
// end are empty.
Event::Sending sending(std::string frame) {
    return Event::Sending{std::move(frame), AlbumId{1},   "n.jpg",      "d",         {1, 1},
                          {1, 1},           std::nullopt, std::nullopt, std::nullopt};
}

// A fix to be made for one frame. The guard tests list A, B and C with the same photo and count
// three fixes, so a frame's name is enough to tell two of them apart.
Event::ToFix listed(std::string frame, const PhotoId& photo) {
    return Event::ToFix{std::move(frame), photo, "n.jpg", Fix{Fix::MaybeDuplicate{}}, FixAbout{}};
}

// Gives a braced list a type that append can take as a span. The vector is a temporary, but it
// lives until the end of the full call expression, which is as long as the span is needed there.
std::vector<Event> events(std::initializer_list<Event> list) { return list; }

// Adds raw text as a foreign writer would, with no LF of its own. The stream is a temporary and
// closes at the end of the statement, so the bytes are in the file before the next call looks.
void add(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Also shows when the file comes into being: appending an empty list succeeds without creating it,
// and the first real event does.
TEST(UploadLedgerFile, AppendWritesOneLinePerEventAllAtTheCallersInstant) {
    TempDir dir;
    UploadLedger ledger(dir.path());
    ASSERT_TRUE(ledger.append({}, 5));
    EXPECT_FALSE(std::filesystem::exists(ledger.file()));

    ASSERT_TRUE(ledger.append(events({Event::Begun{2}, Event::Planned{10, {}}}), 7));
    EXPECT_EQ(slurp(ledger.file()), lines_of({{7, Event::Begun{2}}, {7, Event::Planned{10, {}}}}));
    struct stat st{};
    ASSERT_EQ(::stat(ledger.file().c_str(), &st), 0);
    // The file should be made with mode 0666 and lose just what the process's umask takes away, so
    // a umask of 022 gives 0644.
    EXPECT_EQ(
        st.st_mode & 0777, 0666 & ~[] {
            // The umask can be read only by setting it, so it is set to 0 and put back at once. It
            // belongs to the whole process: a file created by another thread in between would get
            // the wrong mode.
            mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());

    auto record = ledger.read();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->begun, 1u);
    EXPECT_EQ(record->run_bytes, 10u);
    EXPECT_EQ(record->rows, 2u);
}

// The rule behind the cases: an unterminated last line that reads as a row is kept and given its
// LF, and one that does not is cut off. Either way the new row starts on a line of its own.
TEST(UploadLedgerFile, ATornTailIsMendedBeforeTheNextRows) {
    const std::string whole = write_row({1, Event::Begun{}});
    const std::string next = write_row({9, Event::Cleared{}}) + "\n";
    // Makes a row of more than 100,000 bytes, so finding where the last line starts means
    // searching far back from the end of the file.
    const std::string long_name(100'000, 'x');
    const std::string long_row = write_row({2, Event::Failed{long_name}});
    struct Case {
        std::string name;
        std::string before;
        std::string after;
    };
    // Being valid JSON is not enough to be kept: `{"at_ms":3}` parses but has no kind, so it is
    // cut like a torn row. In the two cases where no LF exists at all and the line is torn, the
    // search runs back to the start of the file and the new row becomes the first.
    const Case cases[] = {
        {"ends in LF", whole + "\n", whole + "\n" + next},
        {"whole row without its LF", whole, whole + "\n" + next},
        {"row cut in the middle", whole + "\n" + whole.substr(0, 10), whole + "\n" + next},
        {"only a torn line", whole.substr(0, 10), next},
        {"a JSON value that is no row", whole + "\n{\"at_ms\":3}", whole + "\n" + next},
        {"long whole row without its LF", whole + "\n" + long_row, whole + "\n" + long_row + "\n" + next},
        {"long torn line", whole + "\n" + long_row.substr(0, 90'000), whole + "\n" + next},
        {"long torn line with no LF at all", long_row.substr(0, 90'000), next},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        UploadLedger ledger(dir.path());
        spit(ledger.file(), c.before);
        ASSERT_TRUE(ledger.append(events({Event::Cleared{}}), 9));
        EXPECT_EQ(slurp(ledger.file()), c.after);
    }
}

// A writer killed at each of its file operations while it mends a torn tail
// and appends: the record holds the old rows, or the old and the new, and the
// next writer's rows follow them.
TEST(UploadLedgerFile, AWriterKilledAtAnyFileOperationLeavesTheOldRowsOrTheNew) {
    auto lines = [](const std::vector<Row>& rows) {
        std::string out;
        for (const Row& row : rows) out += write_row(row) + "\n";
        return out;
    };
    const std::vector<Row> old_rows = {{1, Event::Begun{2}}, {1, Event::Planned{10, {}}}};
    const std::vector<Event> fresh = events({Event::Failed{"a.jpg"}, Event::Cleared{}});
    const std::vector<Row> fresh_rows = {{5, fresh[0]}, {5, fresh[1]}};
    const std::vector<Event> later = events({Event::Failed{"b.jpg"}});
    const std::string torn = write_row({3, Event::Failed{"torn.jpg"}}).substr(0, 12);
    // The two permitted outcomes, each with the later writer's row at the end. A file holding just
    // one of the two fresh rows equals neither, so the batch has to arrive whole or not at all.
    const std::string untouched = lines(old_rows) + lines({{9, later[0]}});
    const std::string written = lines(old_rows) + lines(fresh_rows) + lines({{9, later[0]}});

    bool finished = false;
    // Round k kills the writer at its k-th file operation, and the loop ends with the first round
    // in which the writer gets through. The limit of 100 keeps a writer that never finishes from
    // looping forever; the check after the loop then reports it.
    for (std::uint32_t k = 1; !finished && k < 100; ++k) {
        SCOPED_TRACE(k);
        TempDir dir;
        // Each round starts from a new folder with the same old rows and torn tail, so no round
        // inherits what an earlier killed writer left.
        spit(UploadLedger(dir.path()).file(), lines(old_rows) + torn);
        // The append's own result is dropped, because a killed writer cannot report one. The file
        // is judged afterwards, through a new handle.
        const KilledRun run = run_killed_at(k, [&] { (void)UploadLedger(dir.path()).append(fresh, 5); });
        if (run == KilledRun::untraceable) GTEST_SKIP() << "system calls cannot be traced here";
        finished = run == KilledRun::finished;
        UploadLedger next(dir.path());
        // This append meets whatever the killed writer left, possibly still the torn tail, and has
        // to mend it before the text is compared.
        ASSERT_TRUE(next.append(later, 9));
        const std::string text = slurp(next.file());
        if (finished) {
            EXPECT_EQ(text, written);
            // The open, the cut of the torn tail, its sync, the write and its sync.
            EXPECT_GE(k, 5u);
        } else
            EXPECT_TRUE(text == untouched || text == written) << text;
        ASSERT_TRUE(next.read());
    }
    EXPECT_TRUE(finished);
}

// The last `n` bytes of a file (all of it when shorter).
std::string last_bytes(const std::filesystem::path& path, std::size_t n) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st{};
    ::fstat(fd, &st);
    auto size = static_cast<std::size_t>(st.st_size);
    std::string out(std::min(n, size), '\0');
    auto got = ::pread(fd, out.data(), out.size(), static_cast<off_t>(size - out.size()));
    ::close(fd);
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return out;
}

// Bytes this process has read through read calls so far.
std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Measures the cost of an append on a record of at least 4,000,000 bytes, once for each state the
// tail can be in: terminated, torn, and whole but without its LF.
TEST(UploadLedgerFile, AnAppendReadsOnlyTheTailOfALongRecord) {
    TempDir dir;
    UploadLedger ledger(dir.path());
    const std::string line = write_row({1, Event::Failed{"IMG_0001.jpg"}}) + "\n";
    std::string text;
    while (text.size() < 4'000'000) text += line;
    const std::string torn = write_row({2, Event::Begun{}}).substr(0, 20);
    for (const std::string& tail : {std::string(), torn, write_row({2, Event::Begun{}})}) {
        SCOPED_TRACE(tail);
        spit(ledger.file(), text + tail);
        std::uint64_t before = bytes_read_so_far();
        ASSERT_TRUE(ledger.append(events({Event::Cleared{}}), 3));
        std::uint64_t read = bytes_read_so_far() - before;
        // The bound is 65,536 bytes, under a fiftieth of the record, so an append that replayed
        // the whole file would go far over it.
        EXPECT_LT(read, 64u * 1024u);
        // The leading LF belongs to the line before. Comparing it too shows that the new row did
        // not end up glued to a torn or unterminated one.
        const std::string expected = "\n" + write_row({3, Event::Cleared{}}) + "\n";
        EXPECT_EQ(last_bytes(ledger.file(), expected.size()), expected);
    }
}

// Separates a crash in the middle of a write from real damage. A missing file reads as an empty
// record and a torn last line is dropped quietly, but a line that has its LF counts as finished,
// so one that is empty or of unknown kind fails the whole read.
TEST(UploadLedgerFile, ReadingForgivesOnlyAnUnterminatedLastLine) {
    TempDir dir;
    UploadLedger ledger(dir.path());
    const std::string begun = write_row({1, Event::Begun{}});
    const std::string cleared = write_row({2, Event::Cleared{}});

    EXPECT_EQ(ledger.read().value(), Record{});
    spit(ledger.file(), begun + "\n" + cleared);
    EXPECT_EQ(ledger.read()->rows, 2u);
    spit(ledger.file(), begun + "\n" + cleared.substr(0, 12));
    EXPECT_EQ(ledger.read()->rows, 1u);

    spit(ledger.file(), begun + "\n\n" + cleared + "\n");
    auto empty_line = ledger.read();
    ASSERT_FALSE(empty_line);
    EXPECT_EQ(empty_line.error().kind(), LedgerError::Kind::invalid_data);
    spit(ledger.file(), "{\"at_ms\":1,\"kind\":\"paused\"}\n" + cleared + "\n");
    EXPECT_FALSE(ledger.read());

    // Appending does not read the record, so it still works on one that will not read.
    ASSERT_TRUE(ledger.append(events({Event::Cleared{}}), 3));
    EXPECT_TRUE(slurp(ledger.file()).ends_with(write_row({3, Event::Cleared{}}) + "\n"));
}

// A folder on a memory file system where there is one, so thousands of full
// syncs stay cheap.
class MemoryDir {
public:
    // mkdtemp replaces the XXXXXX in the buffer it is given, so the pattern must be a writable
    // string, and it holds the real folder name afterwards.
    MemoryDir() {
        std::string pattern = std::filesystem::exists("/dev/shm")
                                  ? "/dev/shm/zev-ledger-XXXXXX"
                                  : (std::filesystem::temp_directory_path() / "zev-ledger-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    ~MemoryDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// 500 rows of several kinds, as written.
std::vector<Row> five_hundred_rows() {
    std::vector<Row> rows;
    for (int i = 0; i < 500; ++i) {
        // 37 names and 5 kinds share no factor, so each name meets each case within 185 rows, and
        // the 500 rows run through all the pairs more than twice.
        std::string frame = "f" + std::to_string(i % 37);
        switch (i % 5) {
            case 0:
                rows.push_back({i, Event::Begun{static_cast<std::uint64_t>(i)}});
                break;
            case 1:
                // Of the 100 rows that come here, the 20 with i at 1, 26, 51 and so on are
                // `sending`, the longer form; the other 80 are `failed`.
                rows.push_back({i, i % 25 == 1 ? Event(sending(frame)) : Event(Event::Failed{frame})});
                break;
            case 2:
                rows.push_back({i, Event::Answered{frame, i % 2 ? P : Q}});
                break;
            case 3:
                rows.push_back({i, Event::Spent{1, 2}});
                break;
            default:
                rows.push_back({i, Event::Cleared{}});
                break;
        }
    }
    return rows;
}

// Cuts one 500-row text after every possible byte and checks two things: what an append makes of
// the cut file and what a read makes of it. Appends run at all offsets on one file that is patched
// in place, while full replays are sampled; the second loop makes up for that with files of at
// most two rows.
TEST(UploadLedgerFile, TruncationAtEveryByteOffsetKeepsEveryWholeRow) {
    const std::vector<Row> rows = five_hundred_rows();
    std::string text;
    std::vector<std::size_t> ends;  // offset just past each row's LF
    for (const Row& row : rows) {
        text += write_row(row) + "\n";
        ends.push_back(text.size());
    }
    const Event appended = Event::Cleared{};
    const std::string appended_line = write_row({1000, appended}) + "\n";
    // How many rows survive a cut after `cut` bytes: the whole lines, and a
    // last row whose LF alone was lost.
    auto kept_at = [&](std::size_t cut) {
        // Suppose two rows end at offsets 30 and 60. A cut at 30 or 45 leaves one whole line. A
        // cut at 29 has none, but 29 is just before the first LF, so the row is complete and
        // counts; a cut at 59 gives two in the same way.
        std::size_t whole = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        return whole + (whole < ends.size() && cut == ends[whole] - 1 ? 1 : 0);
    };

    MemoryDir dir;
    UploadLedger ledger(dir.path());
    // Reopening reads the record; the expected record is the replay of the kept rows.
    UploadLedger reopened(dir.path() / "reopened");
    // An ASSERT inside a lambda leaves the lambda and not the test, so after a failure here the
    // loop goes on to the next offset.
    auto expect_read = [&](std::size_t cut) {
        std::size_t kept = kept_at(cut);
        spit(reopened.file(), std::string_view(text.data(), cut));
        auto read = reopened.read();
        ASSERT_TRUE(read);
        ASSERT_EQ(*read, Record::of(std::span(rows.data(), kept)));
    };
    // Appending mends the tail: the kept rows stay byte for byte, the torn
    // rest goes, and the new row follows.
    std::size_t last_kept_end = 0;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::size_t kept = kept_at(cut);
        std::size_t kept_end = kept == 0 ? 0 : ends[kept - 1];
        // Put the file back to exactly `cut` bytes of the record, touching
        // only its end: the last append left the rows it kept, then its own.
        {
            // O_CREAT is for the first round, when no append has made the file yet.
            int fd = ::open(ledger.file().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            ASSERT_GE(fd, 0);
            // Drops the row that the previous round appended. The rows it kept are still intact in
            // front, so just the bytes from there up to the new cut need writing.
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(last_kept_end)), 0);
            // The subtraction cannot go below zero. With a row ending at 30, the round at cut 29
            // keeps that row and leaves 30 as its end; the next cut is 30, so there are 0 bytes to
            // add.
            std::size_t more = cut - last_kept_end;
            ASSERT_EQ(::pwrite(fd, text.data() + last_kept_end, more, static_cast<off_t>(last_kept_end)),
                      static_cast<ssize_t>(more));
            ::close(fd);
        }
        last_kept_end = kept_end;
        ASSERT_TRUE(ledger.append(std::span(&appended, 1), 1000));
        // Compares just the last kept row and the new one, which keeps each round cheap. Together
        // with the exact file size this catches leftover torn bytes; the full text is compared
        // once, after the loop.
        std::size_t last_start = kept > 1 ? ends[kept - 2] : 0;
        std::string expected_tail = text.substr(last_start, kept_end - last_start) + appended_line;
        ASSERT_EQ(std::filesystem::file_size(ledger.file()), kept_end + appended_line.size());
        ASSERT_EQ(last_bytes(ledger.file(), expected_tail.size()), expected_tail);
        // Reading replays every row, so it is checked at every offset of the
        // last row and on both sides of every fiftieth row's LF.
        bool near_a_sampled_end = kept % 50 == 0 && (cut == kept_end || cut + 1 == kept_end);
        if (cut >= ends[ends.size() - 2] || near_a_sampled_end) expect_read(cut);
    }
    EXPECT_EQ(slurp(ledger.file()).substr(0, text.size()), text);

    // The reader at every byte offset of every row, that row cut after the
    // whole row before it (the rows further back read the same at any cut).
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::size_t start = row == 0 ? 0 : ends[row - 1];
        std::size_t before = row >= 2 ? ends[row - 2] : 0;
        std::string_view earlier(text.data() + before, start - before);
        Record whole_before = row == 0 ? Record{} : Record::of(std::span(rows.data() + row - 1, 1));
        Record with_row = whole_before;
        with_row.replay(rows[row]);
        // Stops short of the row's full length, because that text is the next row's starting
        // point. For the last row the loop above has already read the complete file.
        for (std::size_t cut = start; cut < ends[row]; ++cut) {
            SCOPED_TRACE(cut);
            spit(reopened.file(), std::string(earlier) + std::string(text.data() + start, cut - start));
            auto read = reopened.read();
            ASSERT_TRUE(read);
            // Only the cut that loses nothing but the LF lets the row count; any shorter piece
            // must leave the record as it was before the row.
            ASSERT_EQ(*read, cut + 1 == ends[row] ? with_row : whole_before);
        }
    }
}

// Walks one ledger through the life of a run and checks each guarded call with a right and a wrong
// run number. A refusal is a plain false or an Ending, not an error, which is why .value() can be
// called on it.
TEST(UploadLedgerGuardedAppends, StopClearEndAndSpendingWriteOnlyForTheirRun) {
    TempDir dir;
    UploadLedger ledger(dir.path());
    Remedy later = Remedy::plain(Remedy::Kind::try_later);
    StopCause cause = StopCause::plain(StopCause::Kind::unreachable);

    EXPECT_FALSE(ledger.clear(1).value());  // never begun
    EXPECT_FALSE(ledger.stop(later, cause, 1, 1).value());
    // Three `begun` rows make this run 3, so a call that names run 2 comes from a run that has
    // been overtaken.
    ASSERT_TRUE(ledger.append(events({Event::Begun{}, Event::Begun{}, Event::Begun{}}), 1));
    EXPECT_FALSE(ledger.stop(later, cause, 2, 2).value());
    EXPECT_FALSE(ledger.clear(2).value());  // uploading
    EXPECT_TRUE(ledger.stop(later, cause, 3, 2).value());
    EXPECT_FALSE(ledger.clear(2).value());  // stopped

    EXPECT_TRUE(ledger.append_spending(events({Event::Failed{"F"}}), {5, 6}, 3, 3).value());
    // A stale run still gets its events recorded: G is written, but its spending is not, and false
    // says so. With an empty list, as in the next call, nothing is written at all.
    EXPECT_FALSE(ledger.append_spending(events({Event::Failed{"G"}}), {5, 6}, 2, 3).value());
    EXPECT_FALSE(ledger.append_spending({}, {5, 6}, 2, 3).value());
    auto record = ledger.read().value();
    EXPECT_EQ(record.spent_bytes, 5u);
    // Three begun, one stopped, F with its spent row, and G make 7 rows. The spent bytes stay at 5
    // because just one of the three spending calls counted.
    EXPECT_EQ(record.rows, 7u);

    FailedFrame f{"F", FailedWhy{FailedWhy::Unreadable{}}, {}, false};
    // The optional number is the row count the caller last saw, and the run is checked as well.
    // Run 2 is refused as not this run, a count of 6 against 7 rows means the record moved on, and
    // 7 with run 3 ends it. Once ended, the same run has nothing in progress.
    EXPECT_EQ(ledger.end(Settled::read_back, std::span(&f, 1), std::nullopt, 2, 4).value(), Ending::not_this_run);
    EXPECT_EQ(ledger.end(Settled::read_back, std::span(&f, 1), 6, 3, 4).value(), Ending::record_moved_on);
    EXPECT_EQ(ledger.end(Settled::read_back, std::span(&f, 1), 7, 3, 4).value(), Ending::ended);
    EXPECT_EQ(ledger.end(Settled::read_back, {}, std::nullopt, 3, 4).value(), Ending::nothing_in_progress);
    EXPECT_TRUE(
        slurp(ledger.file())
            .ends_with(
                R"({"at_ms":4,"kind":"ended","how":"read-back","failed":["F"],"failures":[{"frame":"F","why":{"failure":"unreadable"}}]})"
                "\n"));
    EXPECT_FALSE(ledger.stop(later, cause, 3, 5).value());
    EXPECT_FALSE(ledger.append_spending({}, {5, 6}, 3, 5).value());

    // Clearing was refused while the run was uploading and while it was stopped; it works now that
    // the run has ended. A second clear finds nothing to do and answers false.
    EXPECT_TRUE(ledger.clear(6).value());
    EXPECT_FALSE(ledger.clear(7).value());
    EXPECT_TRUE(ledger.read()->cleared);

    // A record that will not read: end and clear fail, stop writes nothing,
    // spending goes without its spent event.
    spit(ledger.file(), "not a row\n");
    EXPECT_EQ(ledger.end(Settled::read_back, {}, std::nullopt, 1, 8).error().kind(), LedgerError::Kind::invalid_data);
    EXPECT_FALSE(ledger.clear(8));
    EXPECT_FALSE(ledger.stop(later, cause, 1, 8).value());
    EXPECT_FALSE(ledger.append_spending(events({Event::Failed{"H"}}), {1, 1}, 1, 8).value());
    // The file shows the sum of the four calls on the broken record: just H was added, because
    // adding a row needs no replay.
    EXPECT_EQ(slurp(ledger.file()), "not a row\n" + write_row({8, Event::Failed{"H"}}) + "\n");
}

// A handle keeps its replayed state between calls and must take in rows that another handle wrote
// to the same file. Two writers take turns here, and the kept state is compared with a fresh full
// read along the way.
TEST(UploadLedgerKeptState, ALongRecordFoldedRowByRowEqualsAWholeReplay) {
    TempDir dir;
    UploadLedger ledger(dir.path());
    UploadLedger other(dir.path());  // a second writer the kept state never sees write
    // The state is handed out by reference and belongs to the lock, so the lambda copies it into
    // its result while the lock is still held.
    auto looked = [&] {
        auto held = ledger.lock();
        auto state = ledger.replayed(held);
        EXPECT_TRUE(state);
        return state ? state->get() : Record{};
    };
    ASSERT_TRUE(ledger.append(events({Event::Begun{}}), 1));
    // The steps mix at different rhythms: the other handle writes every third step, spending comes
    // every fifth, and a fix or a failure joins every seventh or eleventh. The 40 frame names come
    // round ten times, so later rows also change frames the state already knows.
    for (int i = 0; i < 400; ++i) {
        const std::string frame = "F" + std::to_string(i % 40);
        std::vector<Event> batch = {sending(frame), Event::Answered{frame, i % 2 ? P : Q}};
        if (i % 7 == 0) batch.push_back(listed(frame, P));
        if (i % 11 == 0) batch.push_back(Event::Failed{frame});
        UploadLedger& writer = i % 3 == 0 ? other : ledger;
        if (i % 5 == 0) {
            ASSERT_TRUE(writer.append_spending(batch, {std::uint64_t(i), 2}, 1, i, Sync::later).value());
        } else {
            ASSERT_TRUE(writer.append(batch, i, Sync::later));
        }
        // Compares after steps 0, 97, 194, 291 and 388. At 0 and 291 the last writer was the other
        // handle, so the kept state has to catch up on foreign rows before it can match.
        if (i % 97 == 0) {
            EXPECT_EQ(looked(), ledger.read().value()) << "after step " << i;
        }
    }
    const Record whole = ledger.read().value();
    EXPECT_EQ(looked(), whole);
    // The expected row count comes from a full read. The run ends only if the handle's own count,
    // with the other writer's rows in it, is the same.
    EXPECT_EQ(ledger.end(Settled::read_back, {}, whole.rows, 1, 500).value(), Ending::ended);
    EXPECT_EQ(looked(), ledger.read().value());
}

// Changes the file under a handle that already keeps a state. Answers from the old state would be
// wrong after each change, so each check is chosen to come out differently if the handle did not
// look again.
TEST(UploadLedgerKeptState, AnotherFileOrATornRowIsReadAsReadReadsIt) {
    TempDir dir;
    UploadLedger ledger(dir.path());
    Remedy later = Remedy::plain(Remedy::Kind::try_later);
    StopCause cause = StopCause::plain(StopCause::Kind::unreachable);
    ASSERT_TRUE(ledger.append(events({Event::Begun{}, Event::Failed{"A"}}), 1));
    ASSERT_TRUE(ledger.append_spending({}, {1, 1}, 1, 2).value());  // the state is kept now

    // Another record moved in whole: run 1 ended there.
    const std::string ended = lines_of({{1, Event::Begun{}}, {1, Event::Ended{}}});
    const std::string moved_in = (dir / "moved-in").string();
    spit(moved_in, ended);
    // The rename puts a different file under the same name. In the kept state run 1 is still
    // going, but in the new file it has ended, so both calls that follow must refuse.
    ASSERT_EQ(std::rename(moved_in.c_str(), ledger.file().c_str()), 0);
    EXPECT_FALSE(ledger.append_spending({}, {1, 1}, 1, 3).value());
    EXPECT_FALSE(ledger.stop(later, cause, 1, 3).value());

    // The same file rewritten in place, its last row changed.
    spit(ledger.file(), lines_of({{1, Event::Begun{}}, {1, Event::Begun{}}}));
    // The rewritten file holds two `begun` rows and no end, so run 1 is now out of date, and run 2
    // with a count of 2 can be ended.
    EXPECT_EQ(ledger.end(Settled::read_back, {}, std::nullopt, 1, 4).value(), Ending::not_this_run);
    EXPECT_EQ(ledger.end(Settled::read_back, {}, 2, 2, 4).value(), Ending::ended);

    // A last row without its line feed counts, as for `read`, and is mended
    // before the next rows; a torn half row does not.
    const std::string begun = write_row({5, Event::Begun{}});
    add(ledger.file(), begun);
    // The unterminated `begun` makes this run 3, and the stop is accepted for it.
    EXPECT_TRUE(ledger.stop(later, cause, 3, 6).value());
    add(ledger.file(), begun.substr(0, 9));
    // Had the nine torn bytes counted as a beginning, there would be a run 4 and this would answer
    // true.
    EXPECT_FALSE(ledger.append_spending({}, {1, 1}, 4, 7).value());
    // The five are two begun, one ended, the begun that was mended, and the stop. The torn piece
    // is still in the file, and both ways of reading it leave it out.
    EXPECT_EQ(ledger.read().value().rows, 5u);
    auto held = ledger.lock();
    EXPECT_EQ(ledger.replayed(held).value().get(), ledger.read().value());
}

// keeps() answers what stands in the way of dropping a folder's record, or nothing. Work left over
// stands in the way unless the caller's warning or an earlier let-go already covers it, while a
// run in progress or an unreadable record does so whatever the warning says.
TEST(UploadLedgerGuards, KeepsAndLetGoWeighLeftWorkAgainstWarningsAndEarlierLetGos) {
    TempDir dir;
    // Starts each scene from an empty folder by deleting the record first. The append goes through
    // a new handle, and .value() throws if it fails, so a scene cannot be half set up unnoticed.
    auto with = [&](std::vector<Event> list) {
        std::filesystem::remove(dir / "upload.jsonl");
        UploadLedger(dir.path()).append(list, 1).value();
    };
    std::vector<Event> three_fixes = {Event::Begun{}, listed("A", P), listed("B", P),
                                      listed("C", P), Event::Ended{}, Event::LetGo{3, 0}};

    EXPECT_EQ(keeps(dir.path(), std::nullopt), std::nullopt);  // no record
    with(three_fixes);
    EXPECT_EQ(keeps(dir.path(), std::nullopt), std::nullopt);
    // Position 4 is just after `begun` and the three fixes, so D is listed before the run ends.
    // Four fixes are now left against a let-go of 3, and the answer names all four, not the one on
    // top.
    three_fixes.insert(three_fixes.begin() + 4, listed("D", P));
    with(three_fixes);
    EXPECT_EQ(keeps(dir.path(), std::nullopt), (Kept{Left{4, 0}}));
    EXPECT_EQ(keeps(dir.path(), Left{4, 0}), std::nullopt);
    EXPECT_EQ(keeps(dir.path(), Left{4, 0}), std::nullopt);

    // Fixes marked done and not yet seen made count with the open ones.
    with({Event::Begun{}, listed("A", P), Event::FixDone{"A", P}, Event::Ended{}});
    EXPECT_EQ(keeps(dir.path(), std::nullopt), (Kept{Left{1, 0}}));
    with({Event::Begun{}, listed("A", P), Event::FixDone{"A", P}, Event::FixSeen{"A", P}, Event::Ended{}});
    EXPECT_EQ(keeps(dir.path(), std::nullopt), std::nullopt);

    with({Event::Begun{}});
    EXPECT_EQ(keeps(dir.path(), std::nullopt), (Kept{Hold::in_progress}));
    EXPECT_EQ(hold(dir.path()), Hold::in_progress);
    spit(dir / "upload.jsonl", "x\n");
    EXPECT_EQ(keeps(dir.path(), Left{100, 100}), (Kept{Hold::unreadable}));
    EXPECT_EQ(hold(dir.path()), Hold::unreadable);

    // Two failed frames, a warning of two, nothing let go before.
    with({Event::Begun{}, Event::Ended{Settled::read_back, {"F", "G"}, {}}});
    UploadLedger shared(dir.path());
    // A warning that named one failed frame does not cover two, so the call answers with what is
    // left and lets nothing go. With a warning of two it answers nothing and writes the `let-go`
    // row.
    EXPECT_EQ(let_go(shared, 0, 1, 5).value(), (std::optional<Kept>{Left{0, 2}}));
    EXPECT_EQ(let_go(shared, 0, 2, 5).value(), std::nullopt);
    EXPECT_TRUE(slurp(shared.file())
                    .ends_with(R"({"at_ms":5,"kind":"let-go","to_fix":0,"failed":2})"
                               "\n"));
    auto rows = shared.read()->rows;
    // The earlier let-go already covers both frames, so even a warning of zero passes. No second
    // row is written, as the unchanged count shows.
    EXPECT_EQ(let_go(shared, 0, 2, 6).value(), std::nullopt);
    EXPECT_EQ(let_go(shared, 0, 0, 6).value(), std::nullopt);
    EXPECT_EQ(shared.read()->rows, rows);
    EXPECT_EQ(hold(dir.path()), std::nullopt);

    with({Event::Begun{}});
    // `with` has deleted and rewritten the file behind this handle, which must answer from the new
    // content. A generous warning of 9 and 9 does not outweigh a run in progress.
    EXPECT_EQ(let_go(shared, 9, 9, 7).value(), (std::optional<Kept>{Hold::in_progress}));
}

// Handles are told apart by the path as it is spelled. `x/../a` and `a//` name the same folder as
// `a` yet get handles of their own, so callers have to build a folder's path the same way each
// time to share one.
TEST(UploadLedgerRegistry, OneSharedHandlePerFolderAndCoalescedNotices) {
    TempDir root;
    Ledgers ledgers;
    auto a = ledgers.of(root / "a");
    EXPECT_EQ(ledgers.of(root.path() / "x" / ".." / "a").get() == a.get(), false);
    EXPECT_EQ(ledgers.of(root / "a").get(), a.get());
    EXPECT_EQ(ledgers.of(root.path() / "a//").get() == a.get(), false);
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");

    a->append(events({Event::Begun{}}), 1).value();
    ledgers.of(root / "b")->append(events({Event::Begun{}}), 1).value();
    // Two appends in two folders come out as one set, and taking the set empties it, so the next
    // look finds nothing. A wait of zero asks only for what is already there.
    auto changed = ledgers.changes().next_for(std::chrono::milliseconds(0));
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, (std::set<std::filesystem::path>{root / "a", root / "b"}));
    EXPECT_FALSE(ledgers.changes().next_for(std::chrono::milliseconds(0)));

    // A write without notice, then a wake-up from another thread.
    std::unique_lock held = a->lock();
    // write_serially works under a lock the caller already holds, and the final false keeps the
    // notice back. Nothing is waiting until another thread announces the ledger.
    a->write_serially(held, events({Event::Cleared{}}), 2, false).value();
    held.unlock();
    EXPECT_FALSE(ledgers.changes().next_for(std::chrono::milliseconds(0)));
    std::thread waker([&] { ledgers.changes().ledger(*a); });
    // This call waits without a limit. It makes no difference whether the other thread announces
    // the ledger before or after the waiting starts.
    EXPECT_EQ(ledgers.changes().next(), (std::set<std::filesystem::path>{root / "a"}));
    waker.join();

    // A private handle tells nobody.
    UploadLedger::of(root / "a")->append(events({Event::Cleared{}}), 3).value();
    EXPECT_FALSE(ledgers.changes().next_for(std::chrono::milliseconds(0)));
}

// Answers nothing in two cases, when there is no record and when the record reads well. In the
// second the file stays where it is and no notice goes out.
TEST(UploadLedgerSetAside, OnlyAnUnreadableRecordIsMovedAside) {
    TempDir dir;
    Ledgers ledgers;
    auto ledger = ledgers.of(dir.path());
    EXPECT_EQ(ledger->set_aside(5).value(), std::nullopt);
    ledger->append(events({Event::Begun{}}), 1).value();
    (void)ledgers.changes().next_for(std::chrono::milliseconds(0));
    EXPECT_EQ(ledger->set_aside(5).value(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(ledger->file()));
    EXPECT_FALSE(ledgers.changes().next_for(std::chrono::milliseconds(0)));

    spit(ledger->file(), "broken\n");
    // The new name carries the caller's instant as a number, so -9 gives two dashes: the separator
    // and the minus sign.
    EXPECT_EQ(ledger->set_aside(-9).value(), dir / "upload.unreadable--9.jsonl");
    EXPECT_EQ(slurp(dir / "upload.unreadable--9.jsonl"), "broken\n");
    EXPECT_TRUE(ledgers.changes().next_for(std::chrono::milliseconds(0)));
    // The same handle goes on working after the move and starts a new file holding just the new
    // row.
    ledger->append(events({Event::Cleared{}}), 2).value();
    EXPECT_EQ(slurp(ledger->file()), write_row({2, Event::Cleared{}}) + "\n");
}

// A folder flush that notes which folders it synced and what each held
// then, failing when told to.
struct NotingFlush final : store::cache::DirectorySync {
    // Mutable because sync() is const in the interface, yet has to note each call.
    mutable std::vector<std::pair<std::filesystem::path, std::set<std::string>>> synced;
    bool fails = false;
    fs::IoResult<fs::DirectoryFlush> sync(const std::filesystem::path& dir) const override {
        std::set<std::string> names;
        // The names are collected before the real sync runs, so they show what the folder held
        // when it was asked for, including on a call that is told to fail.
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
        synced.emplace_back(dir, std::move(names));
        if (fails) return std::unexpected(fs::IoError::from_errno(EIO));
        return fs::sync_directory(dir);
    }
};

// A rename lasts through a crash only once its folder is synced, so the order matters. The noted
// names prove it: at the one sync the new name was there and the old one gone.
TEST(UploadLedgerSetAside, TheRenameIsMadeDurableBySyncingTheFolder) {
    TempDir dir;
    Ledgers ledgers;
    auto ledger = ledgers.of(dir.path());
    spit(ledger->file(), "broken\n");
    const NotingFlush flush;
    EXPECT_EQ(ledger->set_aside(7, flush).value(), dir / "upload.unreadable-7.jsonl");
    ASSERT_EQ(flush.synced.size(), 1u);
    EXPECT_EQ(flush.synced[0].first, dir.path());
    EXPECT_TRUE(flush.synced[0].second.contains("upload.unreadable-7.jsonl"));
    EXPECT_FALSE(flush.synced[0].second.contains(ledger->file().filename()));

    // A sync that fails is answered, with the record already aside.
    spit(ledger->file(), "broken again\n");
    NotingFlush failing;
    failing.fails = true;
    // The failure is reported, but the rename is not undone. The caller gets an error while the
    // broken text already sits under its new name.
    const auto refused = ledger->set_aside(8, failing);
    ASSERT_FALSE(refused);
    // EIO is error number 5 on Linux, and the message carries that number.
    EXPECT_NE(refused.error().message().find("os error 5"), std::string::npos) << refused.error().message();
    EXPECT_EQ(slurp(dir / "upload.unreadable-8.jsonl"), "broken again\n");
}

// Both rows carry instant 42 and go out in one append, which leads to one notice for the folder.
// The record that comes back already counts them.
TEST(UploadLedgerTasks, ConfirmWritesBegunAndPlannedTogetherAndReadsThemBack) {
    TempDir dir;
    Ledgers ledgers;
    auto ledger = ledgers.of(dir.path());
    Event::Planned planned{300, {{PasswordId{1}, SubjectId{10}}}};
    auto record = confirm(*ledger, 42, 3, planned);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->begun, 1u);
    EXPECT_EQ(record->run_frames, 3u);
    EXPECT_EQ(record->run_bytes, 300u);
    EXPECT_EQ(slurp(ledger->file()), lines_of({{42, Event::Begun{3}}, {42, planned}}));
    EXPECT_EQ(ledgers.changes().next_for(std::chrono::milliseconds(0)), (std::set<std::filesystem::path>{dir.path()}));

    // Into a folder that is not there: the append's failure, nothing read.
    EXPECT_EQ(confirm(*ledgers.of(dir / "missing"), 1, 1, planned).error().io_error().code(), ENOENT);
}

// Builds the folder from the scans root, the login and the job number. Whatever goes wrong, the
// answer is an empty map, so a caller cannot tell an unreadable record from one that names no
// passwords.
TEST(UploadLedgerTasks, PasswordsNamedTakesTheLaterSubjectAndNeverFails) {
    TempDir scans;
    Ledgers ledgers;
    EXPECT_TRUE(passwords_named(ledgers, scans.path(), "anna", JobId{7}).empty());
    std::filesystem::create_directories(scans / "anna" / "7");
    ledgers.of(scans / "anna" / "7")
        ->append(events({Event::Planned{1, {{PasswordId{1}, SubjectId{10}}, {PasswordId{2}, SubjectId{20}}}},
                         Event::Planned{1, {{PasswordId{1}, SubjectId{11}}}}}),
                 1)
        .value();
    // Password 1 is planned twice, and the later row wins: 11 replaces 10. Password 2 appears just
    // in the first row and keeps 20.
    EXPECT_EQ(passwords_named(ledgers, scans.path(), "anna", JobId{7}),
              (std::map<PasswordId, SubjectId>{{{1}, {11}}, {{2}, {20}}}));
    // The login becomes part of a path, and `..` would lead out of the scans folder, so it gets
    // the empty answer.
    EXPECT_TRUE(passwords_named(ledgers, scans.path(), "..", JobId{7}).empty());
    spit(scans / "anna" / "7" / "upload.jsonl", "x\n");
    EXPECT_TRUE(passwords_named(ledgers, scans.path(), "anna", JobId{7}).empty());
}

// Stands in for the surroundings of the set-aside command. The test sets the login and the busy
// flag from outside, and `took` tells it whether the slot was handed out. The clock is a manual
// one, so no real time enters the new file name.
class FakeNeeds final : public SetAsideNeeds {
public:
    explicit FakeNeeds(std::filesystem::path root) : root_(std::move(root)) {}
    std::optional<std::string> login;
    bool slot_held = false;
    bool took = false;
    std::optional<std::string> whose() override { return login; }
    void settled() override {}
    // A null pointer means a scan holds the slot. Otherwise the caller gets a token whose content
    // is of no use; it matters only that it is not null and that holding it means holding the
    // slot.
    std::shared_ptr<void> take_slot(JobId) override {
        if (slot_held) return nullptr;
        took = true;
        return std::make_shared<int>(0);
    }
    std::filesystem::path scans_root() const override { return root_; }
    const net::Clock& clock() const override { return clock_; }

private:
    std::filesystem::path root_;
    zev::net::testing::ManualClock clock_;
};

// Goes through the outcomes in the order the command can meet them: no login, a busy slot, nothing
// to move, and a record moved aside. `why` appears in the JSON when there is a reason to give and
// is left out otherwise.
TEST(UploadLedgerTasks, SetAsideCommandAnswersEveryOutcome) {
    TempDir scans;
    Ledgers ledgers;
    FakeNeeds needs(scans.path());
    using O = SetAside::Outcome;
    EXPECT_EQ(set_aside_upload_record(needs, ledgers, JobId{7}).outcome, O::no_login);
    needs.login = "anna";
    needs.slot_held = true;
    EXPECT_EQ(set_aside_upload_record(needs, ledgers, JobId{7}).outcome, O::a_scan_is_running);
    needs.slot_held = false;
    EXPECT_EQ(set_aside_upload_record(needs, ledgers, JobId{7}).outcome, O::nothing_to_set_aside);
    // Even the answer that there is nothing to set aside comes after the slot was taken, so a scan
    // cannot start writing during the look.
    EXPECT_TRUE(needs.took);
    spit(scans / "anna" / "7" / "upload.jsonl", "x\n");
    EXPECT_EQ(set_aside_upload_record(needs, ledgers, JobId{7}), (SetAside{O::set_aside, {}}));
    EXPECT_FALSE(std::filesystem::exists(scans / "anna" / "7" / "upload.jsonl"));
    EXPECT_EQ(json::write_compact(SetAside{O::could_not, "Permission denied"}.to_json()),
              R"({"outcome":"could-not","why":"Permission denied"})");
    EXPECT_EQ(json::write_compact(SetAside{O::a_scan_is_running, {}}.to_json()), R"({"outcome":"a-scan-is-running"})");
}

TEST(UploadLeftTransfer, CountsSaturateAndTheWarningReadsStrictly) {
    // The counts sent out are 32 bits wide. 5,000,000,000 does not fit and becomes 4,294,967,295,
    // the largest value that does, instead of wrapping round to a small and misleading number.
    EXPECT_EQ(upload_left_dto(Left{5'000'000'000, 3}), (UploadLeftDto{4294967295u, 3}));
    EXPECT_EQ(json::write_compact(wire::to_json(UploadLeftDto{1, 2})), R"({"toFix":1,"failed":2})");
    // The parsed value lives only inside this lambda. read_warned gets a pointer to it, which also
    // lets a caller pass nullptr for an argument that was not given.
    auto read = [](std::string_view text) {
        auto v = json::parse(text).value();
        return read_warned(&v);
    };
    // A missing argument and an explicit null both mean that no warning was shown, which is not an
    // error.
    EXPECT_EQ(read_warned(nullptr).value(), std::nullopt);
    EXPECT_EQ(read("null").value(), std::nullopt);
    EXPECT_EQ(read(R"({"failed":2,"toFix":1,"x":0})").value(), (UploadLeftDto{1, 2}));
    EXPECT_EQ(read(R"({"toFix":1})").error().message(), "missing field `failed`");
    // The parser lets the repeated key through, so it is read_warned that notices it. An unknown
    // key is passed over, but a missing or doubled count is refused, since guessing one could let
    // work go that nobody was warned about.
    EXPECT_EQ(read(R"({"toFix":1,"toFix":1,"failed":0})").error().message(), "duplicate field `toFix`");
}

}  // namespace
}  // namespace zev::upload::ledger
