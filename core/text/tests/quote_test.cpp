#include "core/text/quote.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace zev::text::quote {
namespace ZEV_TEST_FILE {

// Every single byte below 0x80, and a text mixing them with plain runs and
// UTF-8, comes out as the JSON writer writes it.
TEST(Quote, JsonStringsAreWhatTheJsonWriterWrites) {
    for (int byte = 0; byte < 0x80; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        EXPECT_EQ(quoted(text, Style::json), nlohmann::json(text).dump()) << byte;
    }
    const std::string mixed = "Zo\xc3\xab \"5B\"\\\x01\x7f\ttail";
    EXPECT_EQ(quoted(mixed, Style::json), nlohmann::json(mixed).dump());
    std::string out = "[";
    append(out, "", Style::json);
    EXPECT_EQ(out, "[\"\"");
}

TEST(Quote, DebugTextsNameWhatTheyEscape) {
    const struct {
        std::string text;
        const char* quoted;
    } cases[] = {
        {"say \"hi\"\\\n\x01", R"("say \"hi\"\\\n\u{1}")"},
        {std::string("\0\r\t\b\x1f\x7f", 6), R"("\0\r\t\u{8}\u{1f}\u{7f}")"},
        {"Zo\xc3\xab", "\"Zo\xc3\xab\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted(c.text, Style::debug), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace zev::text::quote
