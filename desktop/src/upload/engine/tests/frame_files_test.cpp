/*
 * Checks which file on disk a run accepts for a planned frame, what it would send of that file and
 * when it reads it again. The helpers write photo files and then a catalog or a scan row
 * describing them; a run built afterwards works from that state, so a changed catalog or row needs
 * a new run. Tests then alter the files and expect no path once a file stops matching what was
 * recorded, unless the photo write ledger explains the change. Cutters passed to the run decide
 * which bytes are left to send.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <unordered_map>

#include "desktop/src/scan/catalog.hpp"
#include "core/text/sha256.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using fs::testing::spit;
using testing::frame;
using testing::RunFixture;

const PhotoId P = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The inner call yields zlib's start value. The length is narrowed to uInt, which is ample for the
// few bytes used here.
std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// EXPECT is used because ASSERT cannot return from a function with a result; after a failure the
// caller goes on with a zeroed struct.
struct stat status_of(const std::filesystem::path& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Describes the file as it is at this moment, digest and stamp included. Call it while the file
// still has the content the catalog is to vouch for; a later replace() then shows up as a
// difference.
scan::Source source_of(const std::filesystem::path& path, std::string photo) {
    scan::Source s;
    s.path = path;
    s.photo = std::move(photo);
    s.digest = text::sha256::hex_of(fs::testing::slurp(path));
    s.stamp = scan_dir::FileStamp::read(path, status_of(path));
    return s;
}

// Returns void because ASSERT_TRUE needs it. A failure here is reported but does not end the
// calling test.
void keep_catalog(const RunFixture& f, std::vector<scan::Source> sources,
                  std::map<std::string, std::set<std::string>> equivalents = {}) {
    scan::Catalog catalog;
    catalog.roots = {f.photos()};
    catalog.first_folder = f.photos();
    // The keys s0, s1 and so on keep the caller's order when sorted by name, up to ten sources;
    // s10 would sort before s2.
    for (std::size_t i = 0; i < sources.size(); ++i) catalog.sources.emplace("s" + std::to_string(i), sources[i]);
    catalog.equivalents = std::move(equivalents);
    ASSERT_TRUE(catalog.keep(scan_dir::ScanDir::at(f.scan_dir())));
}

// The scan's row for a photo file as it is now.
void keep_row(const RunFixture& f, const std::string& id, const std::filesystem::path& path, bool with_stamp = true) {
    const struct stat st = status_of(path);
    scan::PhotoRow row;
    row.id = id;
    row.size = static_cast<std::uint64_t>(st.st_size);
    // Whole milliseconds, with the rest cut off and not rounded: 5 s and 1999999 ns give 5001.
    row.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    if (with_stamp) row.stamp = scan_dir::FileStamp::read(path, st);
    scan::Index index;
    index.emplace(id, row);
    ASSERT_TRUE(scan::disk::compact(scan_dir::ScanDir::at(f.scan_dir()), index));
}

// Replaces the file by another one under the same name (a new inode).
void replace(const std::filesystem::path& path, std::string_view text) {
    // The new file exists beside the old one until the rename, so the two cannot share an inode
    // number. Deleting first could let the file system hand out the same number again.
    const auto aside = path.string() + ".new";
    spit(aside, std::string(text));
    std::filesystem::rename(aside, path);
}

// Hands out whatever rows the test put in, keyed by file path, and ignores the directory asked
// for.
class Ledger final : public scan::WriteLedger {
public:
    scan::LedgerRows rows;
    std::expected<scan::LedgerRows, std::string> latest_rows(const scan_dir::ScanDir&) const override { return rows; }
};

// Gives the file's bytes back unchanged and counts its calls, which lets a test count how often a
// file was read. The counter is held by reference and must outlive the run.
Cutter counting_cut(int& calls) {
    return [&calls](std::span<const std::uint8_t> file, std::string_view) {
        ++calls;
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(file.begin(), file.end()));
    };
}

TEST(FrameSourcePath, WithoutACatalogThePlannedPathMustStillBeTheScannedPhoto) {
    RunFixture f;
    std::filesystem::create_directories(f.photos());
    const auto a = f.photos() / "a.jpg";
    spit(a, "photo of Ann");

    // No scan row vouches for the file.
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), std::nullopt);

    // The row is taken from the file as it stands, which is enough to vouch for the planned path.
    keep_row(f, "a.jpg", a);
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), a);
    EXPECT_EQ(f.run(f.plan({frame("b.jpg")}))->source_path("b.jpg"), std::nullopt);  // no such file

    // Another photo put in its place is never sent under Ann.
    replace(a, "photo of Bob");
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), std::nullopt);

    // Unless the photo write ledger wrote these bytes.
    Ledger written;
    // The second digest is that of the bytes now in the file. The first is a filler, so the match
    // here rests on the second alone.
    written.rows[a.string()] = scan::LedgerDigests{"00", text::sha256::hex_of("photo of Bob")};
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}), {}, &written)->source_path("a.jpg"), a);
}

TEST(FrameSourcePath, WithoutACatalogARowWithoutStampGoesBySizeAndTime) {
    RunFixture f;
    std::filesystem::create_directories(f.photos());
    const auto a = f.photos() / "a.jpg";
    spit(a, "photo of Ann");
    keep_row(f, "a.jpg", a, false);
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), a);
    // The file grows from 12 to 21 bytes, so the size gives the change away even if both writes
    // fall within one millisecond.
    spit(a, "photo of Ann and more");
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), std::nullopt);
}

TEST(FrameSourcePath, CatalogsWithoutUsableSources) {
    RunFixture f;
    std::filesystem::create_directories(f.photos());
    spit(f.photos() / "a.jpg", "a");
    // No sources at all: the planned path when it lies under a root.
    keep_catalog(f, {});
    auto plan = f.plan({frame("a.jpg")});
    EXPECT_EQ(f.run(plan)->source_path("a.jpg"), f.photos() / "a.jpg");
    plan.paths["a.jpg"] = f.dir.path() / "elsewhere" / "a.jpg";
    EXPECT_EQ(f.run(plan)->source_path("a.jpg"), std::nullopt);

    // Only held sources: none.
    scan::Source held = source_of(f.photos() / "a.jpg", "a.jpg");
    // The file exists and matches its digest, so the flag alone keeps it out. Unlike a catalog
    // with no sources at all, this one does not fall back on the planned path.
    held.held = true;
    keep_catalog(f, {held});
    auto run = f.run(f.plan({frame("a.jpg")}));
    EXPECT_TRUE(run->sources.empty());
    EXPECT_EQ(run->source_path("a.jpg"), std::nullopt);

    // An unreadable catalog: every frame is pathless.
    spit(f.scan_dir() / "sources.json", "[");
    // The photo is still in place, yet its planned path is not used: a broken catalog is not
    // treated like an empty one.
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), std::nullopt);
}

TEST(FrameSourcePath, CandidatesAreCheckedPlannedPathFirst) {
    RunFixture f;
    std::filesystem::create_directories(f.photos() / "copy");
    const auto planned = f.photos() / "a.jpg";
    const auto copy = f.photos() / "copy" / "a.jpg";
    spit(planned, "Ann");
    // Both files hold the same bytes and so the same digest, which leaves the order of the checks
    // to decide between them.
    spit(copy, "Ann");
    // The copy comes first in the catalog's name order.
    keep_catalog(f, {source_of(copy, "a.jpg"), source_of(planned, "a.jpg")});
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), planned);

    // The planned file changed beyond its recorded digest: the copy stands in.
    replace(planned, "Bob");
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), copy);
}

TEST(FrameSourcePath, ASymbolicLinkOnTheWayIsSkipped) {
    RunFixture f;
    std::filesystem::create_directories(f.photos() / "real");
    spit(f.photos() / "real" / "a.jpg", "Ann");
    // Reading through the link gives the right bytes and a matching digest, so the path is refused
    // for the link in it and not for its content. There is no a.jpg directly under photos to take
    // its place.
    std::filesystem::create_directory_symlink(f.photos() / "real", f.photos() / "link");
    const auto through_link = f.photos() / "link" / "a.jpg";
    scan::Source s = source_of(through_link, "a.jpg");
    keep_catalog(f, {s});
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), std::nullopt);
}

TEST(FrameSourcePath, AFileCarryingWrittenCodesIsStillThePhoto) {
    RunFixture f;
    std::filesystem::create_directories(f.photos());
    const auto a = f.photos() / "a.jpg";
    spit(a, "Ann");
    keep_catalog(f, {source_of(a, "a.jpg")});
    replace(a, "Ann CODE=1234");
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}))->source_path("a.jpg"), std::nullopt);
    Ledger written;
    // The row joins the two states: its first digest is the one in the catalog, its second that of
    // the file now. Without this link the changed file is refused, as checked just above.
    written.rows[a.string()] = scan::LedgerDigests{text::sha256::hex_of("Ann"), text::sha256::hex_of("Ann CODE=1234")};
    EXPECT_EQ(f.run(f.plan({frame("a.jpg")}), {}, &written)->source_path("a.jpg"), a);
}

TEST(FrameNowOf, AnUnchangedFileIsReadOnce) {
    RunFixture f;
    std::filesystem::create_directories(f.photos());
    const auto a = f.photos() / "a.jpg";
    spit(a, "Ann");
    keep_catalog(f, {source_of(a, "a.jpg")});
    int reads = 0;
    auto run = f.run(f.plan({frame("a.jpg")}), counting_cut(reads));
    auto first = run->now_of("a.jpg");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sha256, text::sha256::hex_of("Ann"));
    EXPECT_EQ(first->original.size, 3u);
    // Nothing about the file has changed, so the kept reading is given back and the cutter is not
    // called.
    ASSERT_TRUE(run->now_of("a.jpg"));
    EXPECT_EQ(reads, 1);

    // A new modification time: read again.
    const auto later = std::filesystem::last_write_time(a) + 2s;
    // The bytes stay the same, so the time alone brings on the second read. Setting it two seconds
    // ahead avoids a wait and any doubt about clock resolution.
    std::filesystem::last_write_time(a, later);
    ASSERT_TRUE(run->now_of("a.jpg"));
    EXPECT_EQ(reads, 2);
    // Drops the kept reading, so even an unchanged file is read again.
    run->forget_now("a.jpg");
    ASSERT_TRUE(run->now_of("a.jpg"));
    EXPECT_EQ(reads, 3);

    // b.jpg does not exist; it is left out of both answers below and not reported as unread.
    const std::pair<std::string, std::filesystem::path> asked[] = {{"a.jpg", a}, {"b.jpg", f.photos() / "b.jpg"}};
    EXPECT_TRUE(run->unread(asked).empty());
    spit(a, "Ann!");
    // The file grew from 3 to 4 bytes, so its kept reading no longer fits and it is listed with
    // its present size.
    EXPECT_EQ(run->unread(asked), (std::vector<std::pair<std::string, std::uint64_t>>{{"a.jpg", 4}}));
}

// Two different byte strings of one size and one CRC-32, found among
// pseudo-random 8-byte strings (the birthday bound: about 2^16 of them).
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> crc_twins() {
    auto bytes_of_word = [](std::uint64_t word) {
        std::vector<std::uint8_t> bytes(8);
        // Lowest byte first: the word 0x0102 becomes 02 01 followed by six zeros.
        for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
        return bytes;
    };
    std::unordered_map<std::uint32_t, std::uint64_t> seen;
    // A fixed start makes the search find the same pair on every run, so a failure can be
    // repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (;;) {
        // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        auto bytes = bytes_of_word(z);
        // When the CRC is already known, emplace changes nothing and `it` points at the earlier
        // word, which is the other half of the pair.
        auto [it, fresh] = seen.emplace(crc_of(bytes), z);
        if (!fresh && it->second != z) return {bytes, bytes_of_word(it->second)};
    }
}

TEST(FrameReadFile, TheBytesDecideWhetherTheFileItselfIsSent) {
    RunFixture f;
    std::filesystem::create_directories(f.photos());
    const auto path = f.photos() / "a.jpg";

    // Nothing to cut: the file's own bytes go.
    spit(path, "no code here");
    auto same = f.run(f.plan({}), [](std::span<const std::uint8_t> b, std::string_view) {
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(b.begin(), b.end()));
    });
    auto plain = same->read_file(path);
    ASSERT_TRUE(plain);
    // No bytes are kept when the cutter's output equals the file, because the file itself can then
    // be sent. Its size and CRC are still recorded, here for 12 bytes.
    EXPECT_FALSE(plain->bytes);
    EXPECT_EQ(*plain->now.sent.bytes(), (ledger::SizeCrc{12, crc_of(bytes_of("no code here"))}));

    // Cut bytes of the file's size and CRC-32 that are not its bytes are still sent as cut.
    auto [file, cut] = crc_twins();
    ASSERT_NE(file, cut);
    // Without equal CRCs the checks below would pass even if read_file compared just size and CRC,
    // and the case would prove nothing.
    ASSERT_EQ(crc_of(file), crc_of(cut));
    spit(path, std::string(file.begin(), file.end()));
    auto twin = f.run(f.plan({}), [cut](std::span<const std::uint8_t>, std::string_view) {
        return std::optional<std::vector<std::uint8_t>>(cut);
    });
    auto read = twin->read_file(path);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->bytes);
    EXPECT_EQ(*read->bytes, cut);
    EXPECT_EQ(read->now.original.size, 8u);

    // A code that will not come out: nothing to send.
    auto stuck = f.run(f.plan({}), [](std::span<const std::uint8_t>, std::string_view prefix) {
        EXPECT_EQ(prefix, "CODE=");
        // An empty optional says the cut failed, which is not the same as an empty byte vector.
        // read_file still returns a reading, one that carries the refusal.
        return std::optional<std::vector<std::uint8_t>>();
    });
    auto left = stuck->read_file(path);
    ASSERT_TRUE(left);
    // Falls back to another refusal when there is none, so a missing one fails the comparison and
    // is not dereferenced.
    EXPECT_EQ(left->now.refusal() ? *left->now.refusal() : ledger::Refusal::unreadable, ledger::Refusal::code_remains);
    EXPECT_FALSE(left->bytes);

    // A missing file gives no reading at all, unlike the refusal above.
    EXPECT_FALSE(stuck->read_file(f.photos() / "missing.jpg"));
}

TEST(FrameAsSent, AnEquivalentCopyKeepsTheHeldDigest) {
    RunFixture f;
    std::filesystem::create_directories(f.photos() / "copy");
    const auto a = f.photos() / "a.jpg";
    const auto copy = f.photos() / "copy" / "a.jpg";
    spit(a, "Ann v1");
    spit(copy, "Ann v2");
    const std::string held = text::sha256::hex_of("Ann v1");
    const std::string now = text::sha256::hex_of("Ann v2");
    // Two sources of one photo with different digests, and an equivalents entry that names both
    // digests as that photo.
    keep_catalog(f, {source_of(copy, "a.jpg"), source_of(a, "a.jpg")}, {{"a.jpg", {held, now}}});
    auto run = f.run(f.plan({frame("a.jpg")}));
    ASSERT_FALSE(run->append(
        {Event::Begun{1},
         Event::Sending{"a.jpg", AlbumId{1}, "a.jpg", held, {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt},
         Event::Answered{"a.jpg", P}}));
    // A reading of the copy made up by hand: its digest and its six bytes, with 1 as a filler CRC.
    naming::FrameNow read{now, ledger::SizeCrc{6, 1}, 6, 1};
    // The record has the photo as sent with `held`. As the digest read is listed as equivalent,
    // as_sent puts the held one in its place, and the copy does not look like a changed photo.
    EXPECT_EQ(run->as_sent("a.jpg", read).sha256, held);

    // The same events and equivalents, but the catalog has a single source for the photo. The
    // digest then stays as read, so an equivalents entry alone is not enough.
    RunFixture g;
    std::filesystem::create_directories(g.photos());
    spit(g.photos() / "a.jpg", "Ann v1");
    keep_catalog(g, {source_of(g.photos() / "a.jpg", "a.jpg")}, {{"a.jpg", {held, now}}});
    auto single = g.run(g.plan({frame("a.jpg")}));
    ASSERT_FALSE(single->append(
        {Event::Begun{1},
         Event::Sending{"a.jpg", AlbumId{1}, "a.jpg", held, {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt},
         Event::Answered{"a.jpg", P}}));
    EXPECT_EQ(single->as_sent("a.jpg", read).sha256, now);
}

}  // namespace
}  // namespace zev::upload::engine
