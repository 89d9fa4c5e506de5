/*
 * Writes sealed access codes beside a job's roster and reads them back, then forces the refusals
 * in turn. The codes share the roster's lock and its closing marker, so both are named after the
 * roster file. A write seals first, then takes the lock and looks for the marker, then fills a
 * temporary and opens it again before publishing. The refusal tests rely on that order and check
 * that nothing but the lock or the marker stays behind.
 */
#include "store/cache/codes_cache.hpp"

#include <gtest/gtest.h>

#include "core/sealed/tests/support/test_sealer.hpp"
#include "store/cache/closing_marker.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/fs/files.hpp"

namespace zev::store::cache::codes_cache {
namespace ZEV_TEST_FILE {

using fs::testing::names_in;
using fs::testing::put;
using fs::testing::TempDir;
using sealed::testing::key_filled;
using sealed::testing::nonce_filled;

const SealingKey key = key_filled(6);

// Gives subject 0 the code C0, subject 1 the code C1 and so on, so two calls with the same count
// compare equal.
CachedCodes codes_of(int subjects) {
    CachedCodes c{"anna", JobId{8}, 77, {}};
    for (int s = 0; s < subjects; ++s) c.codes[SubjectId{s}] = {*AccessCode::make("C" + std::to_string(s))};
    return c;
}

TEST(CodesStore, WritesBesideTheRosterAndReadsBack) {
    TempDir dir;
    const auto folder = dir.path() / "anna";
    EXPECT_EQ(codes_path(folder, JobId{8}), folder / "8.roster.codes");
    std::array<std::uint8_t, 32> zero{};
    // The missing file is reported before the key is judged; the same key is refused further down,
    // once a file stands.
    EXPECT_EQ(read(folder, SealingKey(zero), "anna", JobId{8}).error().message(), "there is no codes cache here");

    // The account folder does not exist yet, so the write has to create it.
    auto written = write(folder, codes_of(3), key, nonce_filled(1), false);
    ASSERT_TRUE(written.has_value()) << written.error().text;
    EXPECT_EQ(written->codes, 3u);
    EXPECT_TRUE(written->durable);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"8.roster.codes", "8.roster.lock"}));
    EXPECT_EQ(*read(folder, key, "anna", JobId{8}), codes_of(3));

    EXPECT_EQ(read(folder, SealingKey(zero), "anna", JobId{8}).error().message(), "the codes cache key is all zero");
    EXPECT_EQ(read(folder, key_filled(1), "anna", JobId{8}).error().message(),
              "the codes cache was not sealed under this key");
    EXPECT_EQ(read(folder, key, "bert", JobId{8}).error().message(),
              "the codes cache holds account anna's job 8, which was not the one asked for");
    // Only the format and version are present, yet the version is what gets reported: it is judged
    // before the other fields are required.
    put(codes_path(folder, JobId{8}), "{\"format\":\"zev.codes-cache\",\"version\":3}\n");
    EXPECT_EQ(read(folder, key, "anna", JobId{8}).error().message(),
              "the codes cache is version 3, which this build does not read");
    // With a version this build does read, the same short line now fails on its first missing
    // field.
    put(codes_path(folder, JobId{8}), "{\"format\":\"zev.codes-cache\",\"version\":2}\n\n");
    EXPECT_EQ(read(folder, key, "anna", JobId{8}).error().message(),
              "the codes cache is unreadable: the codes cache preamble would not parse: missing field `account`");
}

TEST(CodesStore, ReadsUpToTheCapExactly) {
    TempDir dir;
    put(dir.path() / "c", std::string(cap_bytes, 'x'));
    EXPECT_EQ(read_bounded(dir.path() / "c")->size(), cap_bytes);
    put(dir.path() / "c", std::string(cap_bytes + 1, 'x'));
    EXPECT_EQ(read_bounded(dir.path() / "c").error().message(),
              "the codes cache is unreadable: the codes cache is larger than 1048576 bytes");
}

TEST(CodesStore, RefusalsLeaveNothingBehind) {
    TempDir dir;
    const auto roster = roster_cache::roster_path(dir.path(), JobId{8});
    // Directories cannot be removed as left temporaries are, so they occupy all 64 names and the
    // write finds none free.
    for (std::uint32_t i = 0; i < 64; ++i)
        std::filesystem::create_directory(fs::temporary_beside(codes_path(dir.path(), JobId{8}), i));
    auto taken = write(dir.path(), codes_of(1), key, nonce_filled(1), false);
    EXPECT_EQ(taken.error().kind, CodesCacheError::Kind::io);
    EXPECT_EQ(taken.error().text, "all 64 temporary names beside the codes cache are taken");
    // They have to go before the next steps, which list the folder and need a free name.
    for (std::uint32_t i = 0; i < 64; ++i)
        std::filesystem::remove(fs::temporary_beside(codes_path(dir.path(), JobId{8}), i));

    ASSERT_TRUE(
        roster_cache::write_closing_marker(roster, 5, roster_cache::CloseControl::remove_from_device).has_value());
    EXPECT_EQ(write(dir.path(), codes_of(1), key, nonce_filled(1), false).error().kind, CodesCacheError::Kind::closed);
    // The lock was taken before the marker was seen, so the lock file exists although nothing was
    // written.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"8.roster.closing", "8.roster.lock"}));

    // The marker still stands here, yet the fault is the sealing one, which shows that sealing
    // comes before the marker is examined.
    EXPECT_EQ(write(dir.path(), codes_of(1), key, Nonce{}, false).error().kind, CodesCacheError::Kind::seal);

    // Some 40,000 codes seal to more than the cap: written, refused on read-back, never published.
    std::filesystem::remove(roster_cache::closing_path(roster));
    // The marker is gone by now, or this would be refused as closed. At 40,000 codes the cap
    // leaves about 26 bytes for one code and its subject, which is too few.
    auto oversize = write(dir.path(), codes_of(40000), key, nonce_filled(2), false);
    ASSERT_FALSE(oversize.has_value());
    EXPECT_EQ(oversize.error().kind, CodesCacheError::Kind::unverified);
    EXPECT_EQ(oversize.error().text, "the codes cache is unreadable: the codes cache is larger than 1048576 bytes");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"8.roster.lock"}));
}

}  // namespace
}  // namespace zev::store::cache::codes_cache
