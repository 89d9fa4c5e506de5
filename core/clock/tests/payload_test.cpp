/*
 * Checks the reading of the 20-digit code a phone shows on its clock screen, and the session
 * digits worked out from a device and a job. Parsing gives either the parts of the code or a
 * single refusal, and the order of the refusals is fixed, so many cases here break more than one
 * rule on purpose.
 */
#include "core/clock/payload.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zev::clock {
namespace ZEV_TEST_FILE {

TEST(ClockScreenCode, ValidCodesParse) {
    struct Case {
        std::string_view text;
        ScreenCode code;
    };
    // The digits split as 1, 13, 4 and 2: version, milliseconds, session, check.
    // 1|1712345678901|0042|64 is the first case, and the second shows the milliseconds padded with
    // zeros to 13 places.
    const Case cases[] = {
        {"11712345678901004264", {"0042", 1712345678901, 64, 1}},
        {"10000000001000999925", {"9999", 1000, 25, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = payload::parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
        EXPECT_EQ(*parsed, c.code);
    }
}

TEST(ClockScreenCode, RefusalsComeInOrder) {
    using E = CodeError;
    struct Case {
        std::string_view text;
        CodeError refusal;
    };
    // The order is digits, length, check, version. The empty text holds no wrong character, so it
    // is refused for its length. CheckMismatch gives the written check first and the computed one
    // second, so 65 against 64 means the code ended in 65.
    const Case cases[] = {
        // The check holds for the first 18 digits, so the version is what refuses.
        {"21700000000000123438", {E::OtherVersion{2}}},
        {"1171234567890100426", {E::WrongLength{19}}},
        {"117123456789010042640", {E::WrongLength{21}}},
        {"", {E::WrongLength{0}}},
        {"117123456789010042OO", {E::NotDigits{}}},
        {" 11712345678901004264", {E::NotDigits{}}},
        {"11712345678901004264 ", {E::NotDigits{}}},
        {"+1712345678901004264", {E::NotDigits{}}},
        // A letter refuses before the length is looked at.
        {"1a", {E::NotDigits{}}},
        {"11712345678901004265", {E::CheckMismatch{65, 64}}},
        // A damaged code with a foreign version digit reports the mismatch first.
        {"31712345678901004264", {E::CheckMismatch{64, 43}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = payload::parse(c.text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), c.refusal) << parsed.error().message();
    }
}

// All 20 places are tried with the nine other digits, the version digit and the check digits
// included. A changed version digit must therefore show up as a mismatch, not as another version.
TEST(ClockScreenCode, EverySingleDigitChangeIsACheckMismatch) {
    const std::string valid = "11712345678901004264";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        for (char d = '0'; d <= '9'; ++d) {
            if (d == valid[i]) continue;
            std::string damaged = valid;
            damaged[i] = d;
            auto parsed = payload::parse(damaged);
            ASSERT_FALSE(parsed.has_value()) << damaged;
            EXPECT_TRUE(std::holds_alternative<CodeError::CheckMismatch>(parsed.error().arm)) << damaged;
        }
    }
}

TEST(ClockScreenCode, SessionDigitsAreTextWithLeadingZeros) {
    // The digits depend on the job as well as the device, and a negative job id still gives four
    // plain digits.
    EXPECT_EQ(payload::session(DeviceId{"phone-a"}, JobId{1001}), "5231");
    EXPECT_EQ(payload::session(DeviceId{"phone-a"}, JobId{-5}), "2847");
    auto code = payload::parse("11712345678901004264");
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->session, "0042");
    EXPECT_NE(code->session, "42");
}

TEST(ClockScreenCode, RefusalsHaveSentences) {
    EXPECT_EQ((CodeError{CodeError::WrongLength{19}}.message()), "the clock-screen code has 19 digits instead of 20");
    // The check is padded to two places, so 5 reads as 05, the way it stands in the code.
    EXPECT_EQ((CodeError{CodeError::CheckMismatch{5, 64}}.message()),
              "the clock-screen code's check digits are 05 but its digits give 64");
}

}  // namespace
}  // namespace zev::clock
