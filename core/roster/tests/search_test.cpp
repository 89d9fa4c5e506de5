/*
 * Tests name search from the typed text to the ordered hits. Query::typed folds the text into
 * words and literal pieces, search::rank_of grades one listing against them, and search::find runs
 * over all rows and splits the hits by the current narrowing. The subject order matters to the
 * rank, since it decides which name a listing starts with.
 */
#include "core/roster/search.hpp"

#include <gtest/gtest.h>

#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::roster {
namespace ZEV_TEST_FILE {

using testing::person;
using testing::walk_up;

// An empty result means either that nothing searchable was typed or that the person does not
// match.
std::optional<MatchRank> rank(std::string_view typed, std::string given, std::string family,
                              SubjectOrder order = SubjectOrder::given_name) {
    auto query = Query::typed(typed);
    if (!query) return std::nullopt;
    return search::rank_of(Listed(person(1, std::move(given), std::move(family))), order, *query);
}

std::vector<std::string> keys(const std::vector<Hit>& hits) {
    std::vector<std::string> out;
    for (const Hit& hit : hits) out.push_back(hit.listed.key());
    return out;
}

TEST(SearchQuery, FoldsPiecesSortsWordsLongestFirstAndKeepsLiterals) {
    EXPECT_FALSE(Query::typed(""));
    // Tabs and the em space count as blank too, so there is no query at all.
    EXPECT_FALSE(Query::typed(" \t\xe2\x80\x83 "));
    // The # folds to nothing, so it is kept as a literal piece and leaves no gap in text. text
    // keeps the typed order, while words runs from longest to shortest.
    auto query = Query::typed("  an  Zo\xc3\xab  # Smith ");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->text, "an zoe smith");
    EXPECT_EQ(query->words, (std::vector<std::string>{"smith", "zoe", "an"}));
    EXPECT_EQ(query->literal_pieces, (std::vector<std::string>{"#"}));
}

TEST(SearchRank, PrefixWordsLiteralOrNone) {
    struct Case {
        std::string_view typed;
        std::string given, family;
        SubjectOrder order;
        std::optional<MatchRank> rank;
    };
    const auto given = SubjectOrder::given_name;
    const auto family = SubjectOrder::family_name;
    // Each typed word needs a name word of its own: "an an" fits Anne and Andrews, but with Smith
    // the second an has nothing left. Literals must occur as typed, so "ann -" fails for Ann
    // Smith, while "# ann" passes and takes its rank from the word. "smith anne" is a prefix only
    // when the family name comes first.
    const Case cases[] = {
        {"ann", "Anne", "Smith", given, MatchRank::prefix},
        {"anne sm", "Anne", "Smith", given, MatchRank::prefix},
        {"smith anne", "Anne", "Smith", given, MatchRank::words},
        {"smith anne", "Anne", "Smith", family, MatchRank::prefix},
        {"an an", "Anne", "Andrews", given, MatchRank::words},
        {"an an", "Anne", "Smith", given, std::nullopt},
        {"mar", "Anne-Marie", "Smith", given, MatchRank::words},
        {"annemarie", "Anne-Marie", "Smith", given, MatchRank::prefix},
        {"oneil", "Kate", "O'Neil", given, MatchRank::words},
        {"zoe", "Zo\xc3\xab", "Lee", given, MatchRank::prefix},
        {"#", "Ann #2", "Smith", given, MatchRank::literal},
        {"#", "Ann", "Smith", given, std::nullopt},
        {"# ann", "Ann #2", "Smith", given, MatchRank::prefix},
        {"ann -", "Ann", "Smith", given, std::nullopt},
        {"x", "Anne", "Smith", given, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SCOPED_TRACE(c.given);
        EXPECT_EQ(rank(c.typed, c.given, c.family, c.order), c.rank);
    }
}

TEST(SearchFind, SplitsHitsByNarrowingAndOrdersByRankThenRows) {
    // Smith occurs as a given name, as a family name and as the start of longer names, so both
    // ranks turn up among persons and walk-ups.
    std::vector<Listed> rows = Listed::everyone(
        {person(1, "Anna", "Smith", {{"Group", "3b"}}), person(2, "Sam", "Smith", {{"Group", "3a"}}),
         person(3, "John", "Smithers", {{"Group", "3a"}}), person(4, "Lee", "Smith", {}),
         person(5, "Smith", "Jones", {{"Group", "3a"}})},
        {walk_up("w1", "Smithy", "Walker", {{"Group", "3a"}}), walk_up("w2", "Kim", "Smith", {{"Group", "3a"}})});
    const std::vector<Group> narrowing{{"Group", "3a"}};
    auto found = search::find(rows, SubjectOrder::given_name, narrowing, "smith");
    // Prefix hits come first, then word hits, with row order kept inside each rank, so walk-up w1
    // precedes subject 2.
    EXPECT_EQ(keys(found.selected),
              (std::vector<std::string>{"subject:5", "walk-up:w1", "subject:2", "subject:3", "walk-up:w2"}));
    EXPECT_EQ(found.selected[0].rank, MatchRank::prefix);
    EXPECT_EQ(found.selected[2].rank, MatchRank::words);
    // Person 1 is in 3b and person 4 has no group; both match the text but fall outside the
    // narrowing.
    EXPECT_EQ(keys(found.elsewhere), (std::vector<std::string>{"subject:1", "subject:4"}));

    // An empty narrowing selects everyone, and family order swaps the ranks: family names starting
    // with Smith now lead, and Smith Jones and Smithy Walker drop to word hits.
    auto under_family = search::find(rows, SubjectOrder::family_name, {}, "smith");
    EXPECT_EQ(keys(under_family.selected), (std::vector<std::string>{"subject:1", "subject:2", "subject:3", "subject:4",
                                                                     "walk-up:w2", "subject:5", "walk-up:w1"}));
    EXPECT_TRUE(under_family.elsewhere.empty());

    // Blank text gives no hits in either list, rather than all rows.
    auto nothing = search::find(rows, SubjectOrder::given_name, narrowing, "   ");
    EXPECT_TRUE(nothing.selected.empty() && nothing.elsewhere.empty());
}

}  // namespace
}  // namespace zev::roster
