/*
 * Pins the line format down case by case: frame puts a checksum and a TAB before a body,
 * verified_body takes them off again, split_lines cuts a file into lines, and probe_framing reads
 * what a header claims. The tests share no state. Lines handed to verified_body come without their
 * LF; the second argument says whether there was one.
 */
#include "core/journal/framing.hpp"
#include "core/text/crc32.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zev::journal {
namespace ZEV_TEST_FILE {

// A line as the writer frames it, but with the checksum text given.
std::string with_checksum(std::string_view checksum, std::string_view body) {
    return std::string(checksum) + "\t" + std::string(body);
}

// Ties the checksum to a known value, since later tests compute their expected sums with the same
// function. The 0 for empty input is what the empty-body cases below rest on.
TEST(JournalFraming, Crc32MatchesTheStandardCheckValue) {
    EXPECT_EQ(text::crc::of("123456789"), 0xCBF43926u);
    EXPECT_EQ(text::crc::of(""), 0u);
}

TEST(JournalFraming, EmptyBodyFramesAsEightZeroDigits) { EXPECT_EQ(frame("").value(), "00000000\t\n"); }

// Builds the expected line by hand from sum, TAB, body and LF, so a change to any of these four
// parts shows.
TEST(JournalFraming, FrameWritesLowerCaseZeroPaddedChecksum) {
    std::string body = R"({"record":"header"})";
    EXPECT_EQ(frame(body).value(), fmt::format("{:08x}\t{}\n", text::crc::of(body), body));
}

// A break at the very end is refused like one inside, and a lone CR like an LF.
TEST(JournalFraming, BodyWithLineBreakIsRefused) {
    for (std::string_view body : {"a\rb", "a\nb", "\r", "x\n"}) {
        auto framed = frame(body);
        ASSERT_FALSE(framed);
        EXPECT_EQ(framed.error(), JournalError{JournalError::LineBreak{}});
        EXPECT_EQ(framed.error().message(),
                  "a journal record holds a line break, which one-record-per-line framing cannot carry");
    }
}

// The checksum is compared as a number, so letter case, one plus sign and leading zeros make no
// difference. The value is limited, not the digit count: twelve digits with four leading zeros
// pass, while nine significant ones don't fit 32 bits and count as unframed, not as a mismatch.
TEST(JournalFraming, ChecksumSpellingsThatVerify) {
    const std::string body = "{\"a\":1}";
    const std::uint32_t sum = text::crc::of(body);
    const std::string upper = fmt::format("{:08X}", sum);
    const std::string plus = fmt::format("+{:08x}", sum);
    const std::string long_zeros = fmt::format("0000{:08x}", sum);
    const std::string_view small_body = "";  // CRC 0: "0" alone is a valid checksum
    struct Case {
        std::string line;
        bool verifies;
    };
    const Case cases[] = {
        {with_checksum(upper, body), true},
        {with_checksum(plus, body), true},
        {with_checksum(long_zeros, body), true},
        {with_checksum("0", small_body), true},
        {with_checksum("-" + fmt::format("{:08x}", sum), body), false},
        {with_checksum("+", body), false},
        {with_checksum("++" + fmt::format("{:08x}", sum), body), false},
        {with_checksum(" " + fmt::format("{:08x}", sum), body), false},
        {with_checksum("1" + fmt::format("{:08x}", sum), body), false},  // nine significant digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(verified_body(c.line, true).has_value(), c.verifies);
        // error() may be called just when there is no value.
        if (!c.verifies) {
            EXPECT_EQ(verified_body(c.line, true).error(), LineFault::Unframed);
        }
    }
}

// The first row's checksum fits, so the missing LF alone fails it. In the row of eight zeros the
// sum reads well as a number and merely has the wrong value, which is what separates
// ChecksumMismatch from Unframed.
TEST(JournalFraming, LineFaultsInCheckOrder) {
    std::string good = frame("{}").value();
    good.pop_back();  // the LF
    struct Case {
        std::string line;
        bool had_lf;
        LineFault fault;
    };
    const Case cases[] = {
        {good, false, LineFault::Unterminated},
        {"\xff" + good, true, LineFault::Unframed},
        {"no tab here", true, LineFault::Unframed},
        {"\t{}", true, LineFault::Unframed},
        {"zz\t{}", true, LineFault::Unframed},
        {"", true, LineFault::Unframed},
        {"00000000\t{}", true, LineFault::ChecksumMismatch},
        {good + "\r\r", true, LineFault::ChecksumMismatch},  // only one CR is dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto body = verified_body(c.line, c.had_lf);
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error(), c.fault);
    }
}

TEST(JournalFraming, CrLfVerifiesWithoutTheCrInTheBody) {
    std::string line = frame("{\"k\":2}").value();
    line.pop_back();
    // The CR takes the place of the LF, as in a line cut from a CRLF file.
    line += '\r';
    EXPECT_EQ(verified_body(line, true).value(), "{\"k\":2}");
}

// The checksum was taken over the body with its TAB, so a cut at the second TAB would lose part of
// the body.
TEST(JournalFraming, OnlyTheFirstTabSeparates) {
    std::string body = "{\"k\":\t2}";
    std::string line = frame(body).value();
    line.pop_back();
    EXPECT_EQ(verified_body(line, true).value(), body);
}

TEST(JournalFraming, SplitLinesDropsOneTrailingBlankLineOnly) {
    EXPECT_TRUE(split_lines("").empty());

    auto one = split_lines("a\n");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].had_lf);

    auto two_lf = split_lines("a\n\n");
    ASSERT_EQ(two_lf.size(), 1u);

    // There are two blank lines here, at offsets 2 and 3; the last is dropped and the one at 2
    // stays.
    auto three_lf = split_lines("a\n\n\n");
    ASSERT_EQ(three_lf.size(), 2u);
    EXPECT_EQ(three_lf[1].offset, 2u);
    EXPECT_EQ(three_lf[1].bytes, "");

    auto unterminated = split_lines("a\nbc");
    ASSERT_EQ(unterminated.size(), 2u);
    EXPECT_EQ(unterminated[1].offset, 2u);
    EXPECT_EQ(unterminated[1].bytes, "bc");
    EXPECT_FALSE(unterminated[1].had_lf);
}

// Key order, extra members and trailing blanks don't matter, and version 6 is passed on unjudged.
// A repeated `record` key, a second value after the object, or a version outside 32 bits gives no
// claim: 4294967296 is one too large.
TEST(JournalFraming, ProbeReadsTheClaimOfAHeaderOnly) {
    struct Case {
        std::string_view text;
        std::optional<FramingClaim> claim;
    };
    const Case cases[] = {
        {R"({"record":"header","format":"zev.device-journal","version":3})", FramingClaim{"zev.device-journal", 3}},
        {R"({"version":6,"note":[1],"format":"x","record":"header"})", FramingClaim{"x", 6}},
        {R"({"record":"header","format":"f","version":4}  )", FramingClaim{"f", 4}},
        {R"({"record":"event","format":"f","version":4})", std::nullopt},
        {R"({"record":"header","format":"f"})", std::nullopt},
        {R"({"record":"header","format":"f","version":-1})", std::nullopt},
        {R"({"record":"header","format":"f","version":4294967296})", std::nullopt},
        {R"({"record":"header","record":"header","format":"f","version":4})", std::nullopt},
        {R"({"record":"header","format":"f","version":4} {})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(probe_framing(c.text), c.claim);
    }
}

}  // namespace
}  // namespace zev::journal
