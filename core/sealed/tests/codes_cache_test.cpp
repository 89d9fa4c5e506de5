/*
 * Exercises the codes cache through seal and open: the form of the sealed text, which fault is
 * reported when several are present, and how the body rules differ between versions 1 and 2. The
 * tests share one fixed key and one sample, so a good file can be sealed, altered and opened
 * again. The version tests build their files with seal_raw instead, which lets them choose the
 * version, the claimed count and the rows.
 */
#include "core/sealed/codes_cache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/sealed/base64.hpp"

namespace zev::sealed::codes_cache {
namespace ZEV_TEST_FILE {

SealingKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    // The first byte differs from the rest, so the key is not one repeated byte: key_of(9) is 10
    // followed by thirty-one 9s.
    bytes[0] = static_cast<std::uint8_t>(fill + 1);
    return SealingKey(bytes);
}

Nonce nonce_of(std::uint8_t fill) {
    Nonce n{};
    n.fill(fill);
    return n;
}

// The result is dereferenced without a check, so the text must be one that AccessCode accepts: not
// empty, and without a comma or a tab.
AccessCode code(std::string text) { return *AccessCode::make(std::move(text)); }

CachedCodes sample() {
    CachedCodes c;
    c.account = "anna";
    c.job = JobId{42};
    c.pulled_at_ms = 1700000000000;
    // Subject 7 is filled before subject 3 and B-2 before A-1. The preamble counts codes rather
    // than subjects: 2 + 1 gives the 3 that the round-trip test expects.
    c.codes[SubjectId{7}] = {code("B-2"), code("A-1")};
    c.codes[SubjectId{3}] = {code("Z9")};
    return c;
}

// Seals a hand-written preamble and body, as a foreign or older writer would.
std::string seal_raw(const SealingKey& key, const Nonce& nonce, std::string preamble_without_nonce_close,
                     std::string body) {
    // The preamble argument must stop before its closing brace, since the nonce and the brace are
    // appended here to make it parse. The nonce is then erased again, because sealed::seal
    // receives it as its own argument.
    std::string line = preamble_without_nonce_close + ",\"nonce\":\"" + sealed::encode_base64(nonce) + "\"}";
    json::Out preamble = json::Out::parse(line);
    preamble.erase("nonce");
    auto text = sealed::seal(key, nonce, preamble, json::Out::parse(body));
    EXPECT_TRUE(text.has_value());
    return *text;
}

const SealingKey key = key_of(9);

TEST(CodesCache, RoundTripsAndWritesRowsInOrder) {
    auto text = seal(key, nonce_of(5), sample());
    ASSERT_TRUE(text.has_value());
    std::string expected_preamble =
        "{\"format\":\"zev.codes-cache\",\"version\":2,\"account\":\"anna\",\"job\":42,"
        "\"pulled_at_ms\":1700000000000,\"codes\":3,\"nonce\":\"" +
        sealed::encode_base64(nonce_of(5)) + "\"}\n";
    EXPECT_TRUE(text->starts_with(expected_preamble));
    EXPECT_TRUE(text->ends_with("\n"));
    auto opened = open(key, "anna", JobId{42}, *text);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(*opened, sample());

    auto other_nonce = seal(key, nonce_of(6), sample());
    EXPECT_NE(*other_nonce, *text);
    EXPECT_EQ(*open(key, "anna", JobId{42}, *other_nonce), sample());

    CachedCodes empty{"anna", JobId{42}, 1, {}};
    auto empty_text = seal(key, nonce_of(5), empty);
    EXPECT_NE(empty_text->find("\"codes\":0,"), std::string::npos);
    EXPECT_EQ(*open(key, "anna", JobId{42}, *empty_text), empty);
}

TEST(CodesCache, SealRefusesZeroKeyThenZeroNonce) {
    std::array<std::uint8_t, 32> zero{};
    // Key and nonce are both zero here, and the key is the one named, which shows it is checked
    // first.
    EXPECT_EQ(seal(SealingKey(zero), Nonce{}, sample()).error().message(), "the roster cache key is all zero");
    EXPECT_EQ(seal(key, Nonce{}, sample()).error().message(), "the roster cache nonce is all zero");
    CachedCodes bad = sample();
    // A lone 0xff byte is never valid UTF-8, so the account cannot be written as JSON.
    bad.account = "\xff";
    EXPECT_TRUE(seal(key, nonce_of(1), bad).error().message().starts_with("the roster cache would not serialize: "));
}

TEST(CodesCache, OpenRefusesInStepOrder) {
    const std::string good = *seal(key, nonce_of(5), sample());
    const std::size_t lf = good.find('\n');
    const std::string line1 = good.substr(0, lf);
    const std::string body = good.substr(lf + 1);
    std::array<std::uint8_t, 32> zero{};

    // Changes the first match only. If the searched text is missing, find gives npos and
    // std::string::replace throws, so a stale row cannot pass on an unaltered file.
    auto replace = [&](std::string from, std::string to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    std::string crlf = line1 + "\r\n" + body.substr(0, body.size() - 1) + "\r\n";
    std::string nonce16 =
        replace(sealed::encode_base64(nonce_of(5)), sealed::encode_base64(std::vector<std::uint8_t>(16, 1)));
    // 24 bytes encode to exactly 32 symbols without padding, and 32 As decode to 24 zero bytes, so
    // this passes the length check and fails as zero.
    std::string nonce_zero = replace(sealed::encode_base64(nonce_of(5)), std::string(32, 'A'));

    struct Case {
        std::string name;
        std::string text;
        std::string_view account;
        std::string refusal;
        bool zero_key = false;
    };
    // Several rows carry two faults to fix the order: the foreign format also has version 99,
    // version 3 also has an unknown key, and the row for bert also has an undecodable nonce. In
    // the CRLF row the added carriage return still parses as JSON but alters the authenticated
    // preamble. The count changed to 4 fails the same way, before it is compared with the rows.
    const Case cases[] = {
        {"empty with zero key", "", "anna", "the codes cache key is all zero", true},
        {"empty", "", "anna", "the codes cache has no preamble line"},
        {"no LF", line1, "anna", "the codes cache has no preamble line"},
        {"blank body", line1 + "\n \t\r\n", "anna", "the codes cache has no preamble line"},
        {"not json", "{\"format\":\n", "anna",
         "the codes cache preamble would not parse: EOF while parsing an object at line 1 column 10"},
        {"no version", "{\"format\":\"zev.codes-cache\"}\nAAAA\n", "anna",
         "the codes cache preamble would not parse: missing field `version`"},
        {"other format", "{\"format\":\"zev.roster-cache\",\"version\":99}\n", "anna",
         "the codes cache claims format zev.roster-cache, not zev.codes-cache"},
        {"version 3", "{\"version\":3,\"format\":\"zev.codes-cache\",\"x\":1}\n", "anna",
         "the codes cache is version 3; this build reads 1 and 2"},
        {"extra key", replace("\"codes\":3,", "\"codes\":3,\"extra\":1,"), "anna",
         "the codes cache preamble would not parse: unknown field `extra`, expected one of `format`, `version`, "
         "`account`, `job`, `pulled_at_ms`, `codes`, `nonce`"},
        {"other account before nonce", replace(sealed::encode_base64(nonce_of(5)), "!"), "bert",
         "the codes cache holds account anna's job 42, which was not the one asked for"},
        {"16-byte nonce", nonce16, "anna", "the codes cache nonce is unusable: 16 bytes, not 24"},
        {"zero nonce", nonce_zero, "anna", "the codes cache nonce is all zero"},
        {"CRLF", crlf, "anna", "the codes cache was not sealed under this key"},
        {"reordered counts", replace("\"codes\":3", "\"codes\":4"), "anna",
         "the codes cache was not sealed under this key"},
        {"other key", *seal(key_of(3), nonce_of(5), sample()), "anna", "the codes cache was not sealed under this key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open(c.zero_key ? SealingKey(zero) : key, c.account, JobId{42}, c.text);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message(), c.refusal);
    }
    // A third line puts a LF (or, after padding, more symbols) inside the body text.
    auto third_line = open(key, "anna", JobId{42}, good + "AAAA\n");
    EXPECT_TRUE(third_line.error().message().starts_with("the codes cache body is not base64: Invalid symbol "));
    auto wrong_job = open(key, "anna", JobId{43}, good);
    ASSERT_NE(wrong_job.error().envelope(), nullptr);
    EXPECT_EQ(wrong_job.error().envelope()->kind, sealed::OpenFault::Kind::other_job);
    EXPECT_EQ(wrong_job.error().envelope()->job, JobId{42});
}

TEST(CodesCache, BodyChecksByVersion) {
    const std::string head = "{\"format\":\"zev.codes-cache\",\"version\":";
    const std::string rest = ",\"account\":\"anna\",\"job\":42,\"pulled_at_ms\":5,\"codes\":";
    auto make = [&](int version, int claimed, std::string rows) {
        return seal_raw(key, nonce_of(5), head + std::to_string(version) + rest + std::to_string(claimed),
                        "{\"codes\":[" + rows + "],\"other\":true}");
    };
    // Both rows name subject 1, which version 1 refuses and version 2 allows. The second row's
    // swapped keys and unknown x, like the body's unknown other, do not matter to the reader.
    const std::string two_of_one = R"({"subject":1,"code":"a"},{"code":"b","subject":1,"x":0})";
    EXPECT_EQ(open(key, "anna", JobId{42}, make(1, 2, two_of_one)).error().message(),
              "codes cache row 1 names the subject row 0 already does");
    auto v2 = open(key, "anna", JobId{42}, make(2, 2, two_of_one));
    ASSERT_TRUE(v2.has_value()) << v2.error().message();
    EXPECT_EQ(v2->codes.at(SubjectId{1}).size(), 2u);

    struct Case {
        int version;
        int claimed;
        std::string rows;
        std::string refusal;
    };
    // Rows are numbered from 0. The tab is written as a JSON escape, so parsing succeeds and the
    // code check refuses it. In the last row the body is 38 characters long (10 before the row, 13
    // in it, 15 after), so the column is that of the closing brace.
    const Case cases[] = {
        {2, 2, R"({"subject":1,"code":"a"},{"subject":1,"code":"a"})", "codes cache row 1 repeats row 0"},
        {1, 2, R"({"subject":1,"code":"a"},{"subject":2,"code":"a,b"})",
         "codes cache row 1 is not a code: an access code cannot hold ',', the separator between two codes on one "
         "frame"},
        {2, 1, R"({"subject":1,"code":""})", "codes cache row 0 is not a code: an access code cannot be empty"},
        {2, 1, "{\"subject\":1,\"code\":\"a\\tb\"}",
         "codes cache row 0 is not a code: an access code cannot hold byte 0x09"},
        {2, 3, R"({"subject":1,"code":"a"})", "the codes cache claims 3 codes; its body holds 1"},
        {2, 1, R"({"subject":1})", "the sealed codes would not parse at line 1 column 38"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        auto opened = open(key, "anna", JobId{42}, make(c.version, c.claimed, c.rows));
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message(), c.refusal);
    }
}

}  // namespace
}  // namespace zev::sealed::codes_cache
