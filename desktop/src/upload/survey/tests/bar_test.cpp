/*
 * Checks the progress arithmetic of Checking and CheckTally by feeding them page and file counts
 * by hand and comparing the values that reach the callback. Seen collects these values and
 * requires a whole of 1000 each time. The expected lists pin two rules: a value is sent when it
 * has risen, and the last one stops at 999.
 */
#include "desktop/src/upload/survey/bar.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zev::upload::survey {
namespace ZEV_TEST_FILE {

struct Seen {
    std::vector<std::uint32_t> values;
    BarCallback bar() {
        return [this](SurveyBar b) {
            EXPECT_EQ(b.of, 1000u);
            values.push_back(b.done);
        };
    }
};

TEST(SurveyBarTest, NothingToListOrReadShowsOneValueShortOfWhole) {
    Seen seen;
    Checking checking = Checking::over({}, seen.bar());
    checking.files_known(0);
    checking.files_known(0);
    EXPECT_EQ(seen.values, (std::vector<std::uint32_t>{999}));
}

TEST(SurveyBarTest, NothingIsShownUntilEveryFirstPageAndTheFilesAreKnown) {
    Seen seen;
    // The repeated id 2 counts once, so the tally holds two albums; counted twice, it would add
    // pages that are never read.
    const provider::AlbumId albums[] = {provider::AlbumId{1}, provider::AlbumId{2}, provider::AlbumId{2}};
    Checking checking = Checking::over(albums, seen.bar());
    EXPECT_EQ(checking.tally().albums.size(), 2u);
    checking.page(provider::AlbumId{1}, 100, 250);  // 250 photos: three pages and the empty one
    checking.files_known(1000);
    EXPECT_TRUE(seen.values.empty());
    checking.page(provider::AlbumId{2}, 0, 0);  // an empty album: one page of one
    EXPECT_EQ(checking.tally().albums.at(provider::AlbumId{1}).expected, 4u);
    EXPECT_EQ(checking.tally().albums.at(provider::AlbumId{2}).expected, 1u);
    EXPECT_EQ(seen.values, (std::vector<std::uint32_t>{0}));  // files part 0
    checking.file_done(1000);                                 // files whole: albums 2 of 5 pages
    checking.page(provider::AlbumId{1}, 200, 250);
    checking.page(provider::AlbumId{1}, 250, 250);
    checking.page(provider::AlbumId{1}, 250, 250);
    EXPECT_EQ(seen.values, (std::vector<std::uint32_t>{0, 400, 600, 800, 999}));
}

TEST(SurveyBarTest, ASpareAlbumLeftOutSettlesAndTheBarNeverFallsBack) {
    Seen seen;
    const provider::AlbumId albums[] = {provider::AlbumId{1}, provider::AlbumId{2}};
    Checking checking = Checking::over(albums, seen.bar());
    checking.files_known(10);
    // 1000 photos at 100 a page make ten pages plus the closing empty one; album 2 adds one more,
    // so the whole is 12 pages.
    checking.page(provider::AlbumId{1}, 100, 1000);  // 11 pages
    checking.settle(provider::AlbumId{2});           // refused: one of one
    checking.page(provider::AlbumId{1}, 200, 2000);  // a changed count does not change the estimate
    checking.file_done(5);
    checking.file_done(5);
    for (std::size_t i = 1; i < seen.values.size(); ++i) EXPECT_GT(seen.values[i], seen.values[i - 1]);
    EXPECT_EQ(checking.tally().albums.at(provider::AlbumId{1}).expected, 11u);
    EXPECT_EQ(checking.tally().albums.at(provider::AlbumId{2}).read, 1u);
    EXPECT_EQ(seen.values.back(), 250u);  // 3 of 12 pages, files whole
}

TEST(SurveyBarTest, HugeCountsHoldAtTheirLimits) {
    CheckTally tally;
    // Multiplying such a count by 1000 wraps in 64 bits, and the album counts below add up past 32
    // bits, so a plain product or sum would give a wrong share.
    tally.files = {UINT64_MAX - 1, UINT64_MAX};
    tally.albums[provider::AlbumId{1}] = {UINT32_MAX, UINT32_MAX};
    tally.albums[provider::AlbumId{2}] = {UINT32_MAX, 1};
    EXPECT_EQ(tally.moved(), 999u);
    // moved remembers the value it last gave: with nothing changed since, there is nothing new to
    // show.
    EXPECT_EQ(tally.moved(), std::nullopt);
}

}  // namespace
}  // namespace zev::upload::survey
