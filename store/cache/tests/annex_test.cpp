/*
 * Seals small annex texts by hand, puts them beside a roster path in a temporary directory and
 * checks what the annex code answers. The stored text pairs a clear header line with a sealed
 * body, so a test can vary the version, the rows and the claimed row count one at a time. Faults
 * are told apart by their message, while the reader used by the journal store folds them all into
 * an empty result. The remaining tests cover the size cap and the sweep of temporaries left beside
 * the annex.
 */
#include "store/cache/annex.hpp"

#include <gtest/gtest.h>

#include "core/sealed/base64.hpp"
#include "core/sealed/tests/support/test_sealer.hpp"
#include "store/cache/annex_reader.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/fs/files.hpp"

namespace zev::store::cache::annex {
namespace ZEV_TEST_FILE {

using fs::testing::names_in;
using fs::testing::put;
using fs::testing::TempDir;
using sealed::testing::key_filled;
using sealed::testing::nonce_filled;

const sealed::SealingKey key = key_filled(2);

// Builds a whole annex file as text. The claimed count goes into the header line apart from the
// rows themselves, so the caller must keep the two in step. The nonce written in the header is the
// same one that seals the body.
std::string annex_text(int version, std::string rows, int claimed_rows) {
    std::string line = "{\"format\":\"zev.walk-up-annex\",\"version\":" + std::to_string(version) +
                       ",\"account\":\"anna\",\"job\":7,\"rows\":" + std::to_string(claimed_rows) +
                       ",\"unanswered\":0,\"refused\":0,\"edits\":0,\"nonce\":\"" +
                       sealed::encode_base64(nonce_filled(1)) + "\"}";
    return sealed::testing::seal_text(key, nonce_filled(1), line, "{\"rows\":[" + rows + "],\"edits\":[],\"saves\":0}");
}

// The parameter hides the file's sealing key of the same name; here it is the row's own key. The
// row is already in the created state with subject 31, which is what the read test looks for.
std::string created_row(std::string key) {
    return R"({"key":")" + key +
           R"(","given_name":"","family_name":"","groups":[],"created_at_ms":0,"provisional":{"device":"D","seq":1},"provider":{"state":"created","subject_id":31}})";
}

TEST(AnnexStore, NamesEveryFileBesideTheRoster) {
    const auto roster = roster_cache::roster_path("Rosters/anna", JobId{7});
    EXPECT_EQ(annex_path(roster), "Rosters/anna/7.roster.annex");
    auto paths = annex_paths(roster);
    // 64 temporary names and the annex itself. The first temporary has no number, so the numbered
    // ones run from 1 to 63, and the annex comes last.
    ASSERT_EQ(paths.size(), 65u);
    EXPECT_EQ(paths[0], "Rosters/anna/7.roster.annex.writing");
    EXPECT_EQ(paths[1], "Rosters/anna/7.roster.annex.writing.1");
    EXPECT_EQ(paths[63], "Rosters/anna/7.roster.annex.writing.63");
    EXPECT_EQ(paths[64], "Rosters/anna/7.roster.annex");
}

TEST(AnnexStore, ReadsOpensAndFoldsFaults) {
    TempDir dir;
    const auto roster = roster_cache::roster_path(dir.path(), JobId{7});
    EXPECT_EQ(read(roster, key, "anna", JobId{7}).error().message(), "there is no walk-up annex here");
    put(annex_path(roster), annex_text(4, created_row("a"), 1));
    auto opened = read(roster, key, "anna", JobId{7});
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(opened->walk_ups.at(0).created_subject(), SubjectId{31});

    // From here one condition at a time is changed, so that the message can be pinned to that
    // condition.
    EXPECT_EQ(read(roster, key_filled(3), "anna", JobId{7}).error().message(),
              "the walk-up annex was not sealed under this key");
    // The file opens under this key, and only then do its own account and job fail to match what
    // was asked.
    EXPECT_EQ(read(roster, key, "anna", JobId{6}).error().message(),
              "the walk-up annex holds account anna's job 7, which was not the one asked for");
    put(annex_path(roster), annex_text(2, "", 0));
    EXPECT_EQ(read(roster, key, "anna", JobId{7}).error().message(),
              "the walk-up annex is version 2, which this build does not read");
    // The header claims 2 and two rows are present, so the count agrees and the repeated key is
    // what gets reported, with rows numbered from 0.
    put(annex_path(roster), annex_text(4, created_row("a") + "," + created_row("a"), 2));
    EXPECT_EQ(read(roster, key, "anna", JobId{7}).error().message(),
              "the walk-up annex is unreadable: walk-up annex row 1 carries the key row 0 already does");

    // The journal store's reader sees the same annex, and nothing for any fault.
    DiskAnnexReader reader;
    put(annex_path(roster), annex_text(4, created_row("a"), 1));
    EXPECT_TRUE(reader.read(roster, key.bytes(), "anna", JobId{7}).has_value());
    // A key one byte short comes in as a plain span, and the answer is an empty result like for
    // any other fault.
    EXPECT_FALSE(reader.read(roster, key.bytes().first(31), "anna", JobId{7}).has_value());
    EXPECT_FALSE(reader.read(roster, key.bytes(), "bert", JobId{7}).has_value());
}

TEST(AnnexStore, CapsTheReadAndReportsAFileThatWillNotOpen) {
    TempDir dir;
    const auto annex = dir.path() / "1.roster.annex";
    // The content is no annex at all: the bounded read looks at size alone. Exactly 1048576 bytes
    // pass and one more is refused.
    put(annex, std::string(cap_bytes, 'x'));
    EXPECT_EQ(read_bounded(annex)->size(), cap_bytes);
    put(annex, std::string(cap_bytes + 1, 'x'));
    EXPECT_EQ(read_bounded(annex).error().message(),
              "the walk-up annex is unreadable: the walk-up annex is larger than 1048576 bytes");
    std::filesystem::remove(annex);
    // A directory under the annex's name exists but cannot be read as a file, which must not be
    // taken for an absent annex.
    std::filesystem::create_directory(annex);
    EXPECT_EQ(read_bounded(annex).error().kind(), AnnexFault::Kind::could_not_be_read);
}

TEST(AnnexStore, SweepRemovesTemporariesAndLeavesTheAnnex) {
    TempDir dir;
    const auto roster = roster_cache::roster_path(dir.path(), JobId{7});
    sweep_temporaries_under_lock(roster);
    EXPECT_TRUE(names_in(dir.path()).empty());
    put(annex_path(roster), "sealed");
    // Names 1 to 4 stay unused between these two, so a sweep that stopped at the first gap would
    // leave number 5 behind.
    put(fs::temporary_beside(annex_path(roster), 5));
    put(fs::temporary_beside(annex_path(roster), 0));
    sweep_temporaries_under_lock(roster);
    // The listing shows no lock file either: the sweep takes no lock itself and relies on its
    // caller holding it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"7.roster.annex"});
}

}  // namespace
}  // namespace zev::store::cache::annex
