// The practice window's words: its address, the scripts it is handed and the
// navigation policy that keeps it on its own page.
#include "desktop/src/onboarding/practice.hpp"

#include <gtest/gtest.h>

#include "desktop/src/look/nouns.hpp"
#include "wire/records.hpp"

namespace zev::onboarding::practice {
namespace ZEV_TEST_FILE {

// Checks the encoder by itself first, then the address built with it from the application's real
// nouns.
TEST(PracticeAddress, CarriesThePlatformAndItsNounsInTheHash) {
    // Covers each branch: a space to "+", the plain marks kept, and "~" escaped although many URL
    // encoders leave it. The "é" is two UTF-8 bytes and so gives two escapes.
    EXPECT_EQ(form_encoded("Application Support/Zev *-._~{\"a\":1}é"),
              "Application+Support%2FZev+*-._%7E%7B%22a%22%3A1%7D%C3%A9");
    const std::string nouns = json::write_compact(wire::to_json(look::current_nouns()));
    const std::string made = address(look::provider_name, look::device_noun, nouns);
    // "%7B" is the opening brace of the nouns' JSON.
    EXPECT_TRUE(made.starts_with("index.html#practice&platform=GotPhoto&noun=computer&nouns=%7B")) << made;
    // "&nouns=" is 7 characters, so the rest of the address must be the encoded JSON and nothing
    // more.
    EXPECT_EQ(made.substr(made.find("&nouns=") + 7), form_encoded(nouns));
    EXPECT_EQ(made.find(' '), std::string::npos);
}

TEST(PracticeScripts, SymbolsInNameOrderAndColoursOrNull) {
    look::Symbol drawn;
    drawn.url = "data:image/png;base64,AA==";
    drawn.pixelsWide = 64;
    drawn.pixelsHigh = 64;
    drawn.pixelScale = 2;
    drawn.ink = {1, 2, 3, 4};
    // Listed with "xmark" first so that the order checked below comes from the map's sorting, not
    // from this list.
    const std::map<std::string, look::Symbol> map{{"xmark", drawn}, {"clock", drawn}};
    const std::string script = symbols_script(map);
    EXPECT_TRUE(script.starts_with(R"(window.__ZEV_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: {"clock":{"url":)"))
        << script;
    EXPECT_LT(script.find("\"clock\""), script.find("\"xmark\""));
    // The three braces close the innermost object, the symbol and the map; the one after the space
    // closes the script's own object.
    EXPECT_TRUE(script.ends_with("}}} };")) << script;
    EXPECT_EQ(symbols_script({}), "window.__ZEV_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: {} };");
    EXPECT_EQ(colours_script(std::nullopt), "window.zevPracticeColors = null;");
    EXPECT_EQ(colours_script(json::Out{{"a", 1}}), R"(window.zevPracticeColors = {"a":1};)");
}

// Every target is judged against one origin, and the near misses matter as much as the matches.
TEST(PracticeNavigation, OnlyItsOwnPageAndTheTwoSentinels) {
    const std::string_view origin = "app://localhost";
    struct Case {
        std::string target;
        Navigation expected;
    };
    // A slash, a query or a "#" added to a sentinel makes it an ordinary address, which is then
    // refused. The page cases vary one part at a time: the fragment, the query, the file name, the
    // origin.
    const Case cases[] = {
        {"https://practice.invalid/exit", Navigation::exit},
        {"https://practice.invalid/finished", Navigation::finished},
        {"https://practice.invalid/exit/", Navigation::refuse},
        {"https://practice.invalid/exit?x=1", Navigation::refuse},
        {"https://practice.invalid/finished#", Navigation::refuse},
        {"app://localhost/index.html#practice&x", Navigation::allow},
        {"app://localhost/index.html#practice&", Navigation::allow},
        {"app://localhost/index.html?v=1#practice&platform=GotPhoto", Navigation::allow},
        {"app://localhost/index.html#practice", Navigation::refuse},
        {"app://localhost/index.html#settings", Navigation::refuse},
        {"app://localhost/index.html", Navigation::refuse},
        {"app://localhost/other.html#practice&x", Navigation::refuse},
        {"app://localhost/index.htmlx#practice&x", Navigation::refuse},
        {"app://elsewhere/index.html#practice&x", Navigation::refuse},
        {"https://example.com/index.html#practice&x", Navigation::refuse},
    };
    for (const auto& c : cases) {
        // Names the target in a failure message, since all cases share one expectation.
        SCOPED_TRACE(c.target);
        EXPECT_EQ(navigation(c.target, origin), c.expected);
    }
}

}  // namespace
}  // namespace zev::onboarding::practice
