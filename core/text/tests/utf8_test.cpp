/*
 * Covers strict validation and lossy decoding with the same kinds of ill-formed input, so that the
 * two agree on what a well-formed sequence is.
 */
#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zev::text::utf8 {
namespace ZEV_TEST_FILE {

TEST(Utf8, ValidationRefusesEveryIllFormedSequence) {
    EXPECT_TRUE(valid(std::string_view("plain \xc3\xa9 \xf0\x9f\x98\x80")));
    EXPECT_TRUE(valid(std::string_view("")));
    EXPECT_FALSE(valid(std::string_view("\xc0\xaf")));          // overlong
    EXPECT_FALSE(valid(std::string_view("\xed\xa0\x80")));      // surrogate
    EXPECT_FALSE(valid(std::string_view("\xf4\x90\x80\x80")));  // above U+10FFFF
    EXPECT_FALSE(valid(std::string_view("\xe2\x82")));          // cut short
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubsequenceOnce) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // A valid start cut short, such as F0 9F 98, gives one U+FFFD. ED A0 80 gives three, since A0
    // may not follow ED and each byte then fails alone. The NUL case needs its explicit length of
    // 22, and "\xE2\x82" stands apart from "A" because A would be read as another hex digit.
    const Case cases[] = {
        {"", ""},
        {std::string("/photos/IMG_0001.JPG\0x", 22), std::string("/photos/IMG_0001.JPG\0x", 22)},
        {"ok \xc3\xa9", "ok \xc3\xa9"},
        {"\xE2\x82"
         "A",
         "\xEF\xBF\xBD"
         "A"},
        {"x\xFF.jpg", "x\xEF\xBF\xBD.jpg"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(lossy(std::string_view(c.bytes)), c.text);
        // Whatever went in, the decoded text must itself be valid.
        EXPECT_TRUE(valid(std::string_view(lossy(std::string_view(c.bytes)))));
    }
}

}  // namespace
}  // namespace zev::text::utf8
