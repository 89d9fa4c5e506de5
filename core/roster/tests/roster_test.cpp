/*
 * Checks the basic roster types and the text helpers that work on names. The digest tests tie a
 * checksum to fixed numbers and to its JSON form. The name tests run from joining, through
 * folding, to the words a search can match, and the remaining ones cover upload names, embedded
 * codes and issue names. Much of the expected text is written as UTF-8 bytes, because these
 * functions treat characters beyond ASCII by their own rules.
 */
#include "core/roster/roster.hpp"

#include <gtest/gtest.h>

#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::roster {
namespace ZEV_TEST_FILE {

using testing::person;

// The names are the same for all subjects, so the expected digests differ by ids alone.
Roster roster_of(std::initializer_list<std::int64_t> ids) {
    Roster roster;
    for (std::int64_t id : ids) roster.subjects.push_back(person(id, "a", "b"));
    return roster;
}

TEST(RosterDigest, MatchesTheSharedVectors) {
    // Id 1 appears twice but is counted once, hence 3 subjects from four entries. The order given
    // is not ascending either.
    EXPECT_EQ(roster_of({3, 1, 2, 1}).digest(), (RosterDigest{3, 0x775F54D8u}));
    EXPECT_EQ(roster_of({10, -5}).digest(), (RosterDigest{2, 0x16B63093u}));
    EXPECT_EQ(roster_of({}).digest(), (RosterDigest{0, 0}));
    EXPECT_EQ(json::write_compact(write_json(roster_of({}).digest())), R"({"subjects":0,"checksum":0})");
}

TEST(RosterDigestJson, ReadsObjectOrPairAndRefusesFaults) {
    struct Case {
        // Holds the digest written back as compact JSON, or the error message if reading fails, so
        // one comparison serves both outcomes.
        std::string_view text;
        std::string_view answer;
    };
    // The first checksum is 0x775F54D8 in decimal, as JSON has no hex. Unknown fields such as more
    // are skipped, and a pair is read as subjects, then checksum. 4294967296 is 2^32, one more
    // than a u32 can hold.
    const Case cases[] = {
        {R"({"subjects":3,"checksum":2002736344,"more":1})", R"({"subjects":3,"checksum":2002736344})"},
        {R"([2,381038739])", R"({"subjects":2,"checksum":381038739})"},
        {R"({"subjects":3})", "missing field `checksum`"},
        {R"({"subjects":3,"checksum":1,"subjects":4})", "duplicate field `subjects`"},
        {R"({"subjects":4294967296,"checksum":1})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"subjects":-1,"checksum":1})", "invalid value: integer `-1`, expected u32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto digest = json::read_document(c.text, read_roster_digest);
        EXPECT_EQ(digest ? json::write_compact(write_json(*digest)) : digest.error().message(), c.answer);
    }
}

TEST(RosterNames, JoinedTrimsNamesAndKeepsSeparator) {
    // The separator appears only between two names that are left after trimming; its own spaces
    // are kept.
    EXPECT_EQ(joined("  Anne ", "", " "), "Anne");
    EXPECT_EQ(joined("", "", " "), "");
    EXPECT_EQ(joined("Anne", "Smith", ", "), "Anne, Smith");
    // An em space and a no-break space are trimmed as well. The literal is split because a hex
    // escape runs on over hex digits and would swallow the A of Anne.
    EXPECT_EQ(joined("\xe2\x80\x83"
                     "Anne",
                     "Smith\xc2\xa0", " "),
              "Anne Smith");
    EXPECT_EQ(joined("   ", "Smith", " - "), "Smith");
}

TEST(RosterNames, FoldedLowersStripsLatinAccentsAndDropsPunctuation) {
    struct Case {
        std::string_view text;
        std::string_view folded;
    };
    // Punctuation vanishes without leaving a gap, so "Anne-Marie O'Neil" becomes one run. Æ is
    // lowered but not taken apart into two letters.
    const Case cases[] = {
        {"\xc3\x80\xc3\x89\xc3\x8e\xc3\x95\xc3\x9c", "aeiou"},  // ÀÉÎÕÜ
        {"\xc3\x86sa", "\xc3\xa6sa"},                           // Æsa -> æsa
        {"--", ""},
        {"Anne-Marie O'Neil", "annemarieoneil"},
        {"Zo\xc3\xab", "zoe"},                     // Zoë
        {"\xc3\x9f\xc3\xbf", "\xc3\x9f\xc3\xbf"},  // ß ÿ stay
        {"\xc4\xb0", "i"},                         // İ -> i + combining dot above, which is not alphanumeric
        {"\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91", "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1"},  // ΣΟΦΙΑ
        {"\xd9\xa3 4\xc2\xbd",
         "\xd9\xa3"
         "4\xc2\xbd"},  // Arabic-Indic 3, ½ are numeric
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(folded(c.text), c.folded);
    }
}

TEST(RosterNames, SearchableWordsAddPartsOfCutPieces) {
    struct Case {
        std::string_view text;
        std::vector<std::string> words;
    };
    // The whole folded piece comes first, then its parts. "Smith-" has just one part, equal to the
    // whole, so it is not added again.
    const Case cases[] = {
        {"Mary-Kate  Olsen", {"marykate", "mary", "kate", "olsen"}},
        {"O'Neil", {"oneil", "o", "neil"}},
        {"Smith-", {"smith"}},
        {"Zo\xc3\xab", {"zoe"}},
        {"-- ..", {}},
        {"Anne-Marie", {"annemarie", "anne", "marie"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The word already present shows that searchable_words appends to the vector and does not
        // clear it.
        std::vector<std::string> words{"kept"};
        searchable_words(c.text, words);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(words, expected);
    }
}

TEST(RosterUpload, StoredNameReplacesAndCutsByCharacters) {
    // The slash is listed twice, and the checks below expect the dash: the first matching pair
    // wins.
    Upload rules{{"Group", "Teacher"}, " - ", {{U'/', U'-'}, {U'\\', U'-'}, {U'/', U'x'}}, 120, 50};
    EXPECT_EQ(rules.stored_name("3a/3b"), "3a-3b");
    EXPECT_EQ(rules.stored_name("a\\b "), "a-b ");
    std::string long_name;
    for (int i = 0; i < 200; ++i) long_name += "\xc3\xa9";  // é, two bytes each
    // The limit counts characters, not bytes: 120 characters of two bytes each make 240.
    EXPECT_EQ(rules.stored_name(long_name).size(), 240u);
    // One character is swapped for a wider one: "éab" becomes an emoji, a and b, and the limit of
    // 2 keeps the four-byte emoji and the a.
    rules.name_replaced = {{U'\u00e9', U'\U0001F600'}};
    rules.name_limit = 2;
    EXPECT_EQ(rules.stored_name("\xc3\xa9"
                                "ab"),
              "\xf0\x9f\x98\x80"
              "a");
    // Zero is a real limit that leaves an empty name, not a sign for unlimited.
    rules.name_limit = 0;
    EXPECT_EQ(rules.stored_name("abc"), "");
}

TEST(RosterEmbed, ValueIsPrefixAndCommaJoinedCodes) {
    Embed embed{"CODE=", 12};
    std::vector<std::string> codes{"AB12", "CD34"};
    EXPECT_EQ(embed.value(codes), "CODE=AB12,CD34");
    // With no codes the prefix is still written, so the value is not empty.
    EXPECT_EQ(embed.value({}), "CODE=");
}

TEST(RosterIngestIssue, NamesItsKind) {
    EXPECT_EQ((IngestIssue{IngestIssue::RepeatedSubjectId{std::nullopt, SubjectId{7}}}).name(), "repeated_subject_id");
    EXPECT_EQ((IngestIssue{IngestIssue::CellHoldsLineBreak{3}}).name(), "cell_holds_line_break");
    EXPECT_EQ((IngestIssue{IngestIssue::ShortRow{1, 2, 3}}).name(), "short_row");
}

}  // namespace
}  // namespace zev::roster
