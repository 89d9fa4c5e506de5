#include "core/sealed/roster_cache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/sealed/base64.hpp"
#include "core/sealed/ingest_issue.hpp"
#include "core/sealed/tests/support/test_sealer.hpp"

namespace zev::sealed::roster_cache {
namespace ZEV_TEST_FILE {

SealingKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return SealingKey(bytes);
}

Nonce nonce_of(std::uint8_t fill) {
    Nonce n{};
    n.fill(fill);
    return n;
}

const SealingKey key = key_of(7);

roster::IngestIssue issue(roster::IngestIssue::Kind kind) { return roster::IngestIssue{std::move(kind)}; }

CachedRoster sample() {
    CachedRoster c;
    c.account = "anna";
    c.job = JobId{-5};
    c.studio = StudioId{12};
    c.pulled_at_ms = 1700000000123;
    // Subject 9 appears twice, and neither the subjects nor the values 4b and 4a are in order, so
    // equality after a round trip shows that nothing was sorted or merged. Three entries with two
    // distinct ids give the preamble's subject count of 2.
    c.roster.subjects = {
        roster::Subject{SubjectId{9}, "Zoë", "", {{"Class", "4b"}, {"Class", "4a"}}},
        roster::Subject{SubjectId{2}, "", "", {}},
        roster::Subject{SubjectId{9}, "Twin", "Same", {}},
    };
    c.roster.dimensions = {roster::GroupDimension{"Class", std::nullopt, {"4b", "4a"}},
                           roster::GroupDimension{"Row", 3, {}}};
    c.roster.capabilities = roster::Capabilities{true, false, true, true, false, false, true, std::nullopt};
    c.roster.issues = {
        issue(roster::IngestIssue::ShortRow{1, 2, 3}),
        issue(roster::IngestIssue::ExtraCells{4, 5, 6}),
        issue(roster::IngestIssue::UnusableSubjectId{std::nullopt}),
        issue(roster::IngestIssue::RepeatedSubjectId{std::nullopt, SubjectId{9}}),
        issue(roster::IngestIssue::SubjectWithoutName{7, SubjectId{2}}),
        issue(roster::IngestIssue::DimensionWithoutValues{"Row"}),
        issue(roster::IngestIssue::CellHoldsLineBreak{8}),
    };
    return c;
}

// Takes a closed preamble: the last character is dropped as the closing brace, the nonce is added
// and the brace put back. The same nonce both encrypts and stands in the line, as open has to
// decrypt with the one it reads there. The body goes in as raw text, so duplicate keys and other
// malformed input reach the reader.
std::string sealed_raw(const std::string& preamble_without_nonce, const std::string& body) {
    std::string line = preamble_without_nonce;
    line.pop_back();
    line += ",\"nonce\":\"" + sealed::encode_base64(nonce_of(3)) + "\"}";
    return sealed::testing::seal_text(key, nonce_of(3), line, body);
}

// Left without its closing brace, which callers add before sealed_raw takes it off again. It
// claims 1 subject while empty_body holds none, and the pair still opens: open does not compare
// this count with the body.
const std::string v3_head =
    R"({"format":"zev.roster-cache","version":3,"account":"anna","job":-5,"studio":null,"subjects":1,"pulled_at_ms":0)";
// edit_subject and max_subjects_per_image are left out and the body still opens, so both keys may
// be missing on reading.
const std::string empty_body =
    R"({"subjects":[],"dimensions":[],"capabilities":{"pull_roster":true,"requires_column_mapping":false,"list_jobs":false,"create_subject":false,"creation_makes_findable":false,"attest_actor":false},"issues":[]})";

TEST(RosterCache, RoundTripsEverythingInOrder) {
    auto text = seal(key, nonce_of(1), sample());
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_TRUE(text->starts_with(
        R"({"format":"zev.roster-cache","version":3,"account":"anna","job":-5,"studio":12,"subjects":2,"pulled_at_ms":1700000000123,"nonce":")"));
    auto opened = open(key, "anna", JobId{-5}, *text);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(*opened, sample());

    auto line = preamble(*text);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->subjects, 2u);
    EXPECT_EQ(line->studio, StudioId{12});
    EXPECT_EQ(line->nonce, sealed::encode_base64(nonce_of(1)));
}

TEST(RosterCache, WritesTheStoredFormsOfOptionalValues) {
    CachedRoster c;
    c.account = "anna";
    c.job = JobId{1};
    // A false edit_subject is not written at all, while an unset max_subjects_per_image is written
    // as null. When true, the key goes between creation_makes_findable and attest_actor.
    c.roster.capabilities.edit_subject = false;
    std::string body = json::write_compact(write_wire_roster(c.roster));
    EXPECT_EQ(
        body,
        R"({"subjects":[],"dimensions":[],"capabilities":{"pull_roster":false,"requires_column_mapping":false,"list_jobs":false,"create_subject":false,"creation_makes_findable":false,"attest_actor":false,"max_subjects_per_image":null},"issues":[]})");
    c.roster.capabilities.edit_subject = true;
    EXPECT_NE(json::write_compact(write_wire_roster(c.roster)).find(R"("edit_subject":true,"attest_actor")"),
              std::string::npos);
    EXPECT_TRUE(seal(key, nonce_of(1), c)->find(R"("studio":null,"subjects":0,)") != std::string::npos);

    const std::string issues[] = {
        R"({"issue":"short_row","line":1,"found":2,"expected":3})",
        R"({"issue":"unusable_subject_id","line":null})",
        R"({"issue":"repeated_subject_id","line":null,"id":9})",
        R"({"issue":"dimension_without_values","field":"Row"})",
    };
    std::vector<std::string> written;
    for (const roster::IngestIssue& i :
         std::vector{issue(roster::IngestIssue::ShortRow{1, 2, 3}), issue(roster::IngestIssue::UnusableSubjectId{}),
                     issue(roster::IngestIssue::RepeatedSubjectId{std::nullopt, SubjectId{9}}),
                     issue(roster::IngestIssue::DimensionWithoutValues{"Row"})})
        written.push_back(json::write_compact(write_wire_issue(i)));
    EXPECT_EQ(written, std::vector<std::string>(std::begin(issues), std::end(issues)));
}

TEST(RosterCache, ReadsIssuesAndCapabilitiesStrictly) {
    struct Case {
        std::string issue;
        bool opens;
    };
    // Keys in another order, unknown keys and a missing optional line are accepted. The tag must
    // match its snake_case spelling exactly and appear once. short_row and cell_holds_line_break
    // refuse a null line, and the latter is shown to refuse a negative one too.
    const Case cases[] = {
        {R"({"line":4,"issue":"short_row","found":1,"expected":2,"extra":0})", true},
        {R"({"issue":"subject_without_name","id":3})", true},
        {R"({"issue":"repeated_subject_id","line":null,"id":3})", true},
        {R"({"issue":"short_row","line":null,"found":1,"expected":2})", false},
        {R"({"issue":"cell_holds_line_break","line":null})", false},
        {R"({"issue":"cell_holds_line_break","line":-1})", false},
        {R"({"issue":"ShortRow","line":1,"found":1,"expected":2})", false},
        {R"({"issue":"short-row","line":1,"found":1,"expected":2})", false},
        {R"({"issue":"short_row","issue":"short_row","line":1,"found":1,"expected":2})", false},
        {R"({"line":1})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issue);
        std::string body = empty_body;
        // The 11 characters replaced are the key with its quotes, the colon and the two brackets:
        // 8 + 1 + 2.
        body.replace(body.find(R"("issues":[])"), 11, R"("issues":[)" + c.issue + "]");
        auto opened = open(key, "anna", JobId{-5}, sealed_raw(v3_head + "}", body));
        EXPECT_EQ(opened.has_value(), c.opens) << (opened ? "" : opened.error().message());
        if (!c.opens) {
            EXPECT_TRUE(opened.error().message().starts_with("the sealed roster would not parse at line 1"));
        }
    }
    // The writer omits edit_subject when it is false, so a missing key has to read as false.
    auto without_edit = open(key, "anna", JobId{-5}, sealed_raw(v3_head + "}", empty_body));
    ASSERT_TRUE(without_edit.has_value());
    EXPECT_FALSE(without_edit->roster.capabilities.edit_subject);
    std::string no_pull = empty_body;
    // The 19 characters include the trailing comma, so the body stays valid JSON and only the
    // required key is missing.
    no_pull.replace(no_pull.find(R"("pull_roster":true,)"), 19, "");
    EXPECT_EQ(open(key, "anna", JobId{-5}, sealed_raw(v3_head + "}", no_pull)).error().envelope()->kind,
              sealed::OpenFault::Kind::body_unparsable);
}

TEST(RosterCache, OpenRefusesInStepOrder) {
    const std::string good = *seal(key, nonce_of(1), sample());
    const std::string line1 = good.substr(0, good.find('\n') + 1);
    std::array<std::uint8_t, 32> zero{};
    auto replaced = [&](std::string from, std::string to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Only the first LF changes, the one ending the preamble, so the body line stays as it was.
    std::string crlf = good;
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    const std::string nonce_text = sealed::encode_base64(nonce_of(1));

    struct Case {
        std::string name;
        std::string text;
        std::string refusal;
    };
    // The codes cache row has both a foreign format and a version of the wrong type, and the type
    // is reported, since the values are parsed before the format is compared. AAAA decodes to 3
    // zero bytes and is refused for its length before the zero check. The space after the
    // version's colon leaves the values equal but changes the authenticated bytes. Swapping anna
    // for bert keeps the length, so the nonce's position found in good still fits the altered
    // text.
    const Case cases[] = {
        {"empty", "", "the roster cache has no preamble line"},
        {"no body", line1, "the roster cache was not sealed under this key"},
        {"blank body", line1 + "  \n\n", "the roster cache was not sealed under this key"},
        {"version 2", replaced("\"version\":3", "\"version\":2"), "the roster cache is version 2; this build reads 3"},
        {"codes cache",
         R"({"format":"zev.codes-cache","version":"x"})"
         "\n",
         "the roster cache preamble would not parse: invalid type: string \"x\", expected u32"},
        {"annex",
         R"({"format":"zev.walk-up-annex","version":4})"
         "\n",
         "the roster cache claims format zev.walk-up-annex, not zev.roster-cache"},
        {"ninth key", replaced("\"subjects\":2,", "\"subjects\":2,\"more\":1,"),
         "the roster cache preamble would not parse: unknown field `more`, expected one of `format`, `version`, "
         "`account`, `job`, `studio`, `subjects`, `pulled_at_ms`, `nonce`"},
        {"other account, bad nonce",
         replaced("\"account\":\"anna\"", "\"account\":\"bert\"")
             .replace(good.find(nonce_text), 32, std::string(32, '!')),
         "the roster cache holds account bert's job -5, which was not the one asked for"},
        {"32-byte nonce", replaced(nonce_text, sealed::encode_base64(std::vector<std::uint8_t>(32, 1))),
         "the roster cache nonce is unusable: 32 bytes, not 24"},
        {"bad nonce text", replaced(nonce_text, "AAAA"), "the roster cache nonce is unusable: 3 bytes, not 24"},
        {"zero nonce", replaced(nonce_text, std::string(32, 'A')), "the roster cache nonce is all zero"},
        {"CRLF", crlf, "the roster cache was not sealed under this key"},
        {"changed count", replaced("\"subjects\":2", "\"subjects\":3"),
         "the roster cache was not sealed under this key"},
        {"space in preamble", replaced("\"version\":3", "\"version\": 3"),
         "the roster cache was not sealed under this key"},
        {"other key", *seal(key_of(8), nonce_of(1), sample()), "the roster cache was not sealed under this key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open(key, "anna", JobId{-5}, c.text);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message(), c.refusal);
    }
    // The text is empty too, so the key is checked before the missing preamble line is reported.
    EXPECT_EQ(open(SealingKey(zero), "anna", JobId{-5}, "").error().message(), "the roster cache key is all zero");
    EXPECT_EQ(open(key, "anna", JobId{-4}, good).error().message(),
              "the roster cache holds account anna's job -5, which was not the one asked for");
    // Trailing blank lines and spaces after the body do not matter; a missing final LF neither.
    EXPECT_TRUE(open(key, "anna", JobId{-5}, good + "\n \t\n").has_value());
    EXPECT_TRUE(open(key, "anna", JobId{-5}, good.substr(0, good.size() - 1)).has_value());
}

TEST(RosterCache, PreambleReadsOtherVersionsLeniently) {
    // This line has no studio, an unknown key and a nonce that would not decode, yet it reads as
    // version 4: studio comes back empty and the nonce is not decoded. Changing only the digit to
    // 3 below makes the same line unreadable.
    const std::string v4 =
        R"({"format":"zev.roster-cache","version":4,"account":"a","job":1,"subjects":0,"pulled_at_ms":5,"nonce":"x","new":true})"
        "\n";
    auto read = preamble(v4);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->version, 4u);
    EXPECT_EQ(read->studio, std::nullopt);
    EXPECT_FALSE(open(key, "a", JobId{1}, v4).has_value());
    std::string v3 = v4;
    v3.replace(v3.find("\"version\":4"), 11, "\"version\":3");
    EXPECT_FALSE(preamble(v3).has_value());
    // Leniency has a limit: job, subjects, pulled_at_ms and nonce are missing here, and being
    // version 4 does not excuse that.
    EXPECT_FALSE(preamble(R"({"format":"zev.roster-cache","version":4,"account":"a"})"
                          "\n")
                     .has_value());
    EXPECT_FALSE(preamble(R"({"format":"zev.roster-cache","version":3})").has_value());
}

}  // namespace
}  // namespace zev::sealed::roster_cache
