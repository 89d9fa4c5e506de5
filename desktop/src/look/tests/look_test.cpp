/*
 * Checks the look's pure functions against literal expected values, together with the JSON written
 * for the nouns and colours. Most cases sit at the edges of a rule: a locale that differs only in
 * its codeset, a weight on either side of a band, alpha 127 beside 128. The last test reads the
 * page's own source from the source tree, so it ties the icon table to the list the page really
 * draws and fails when the two drift apart.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <utility>
#include <sstream>
#include <vector>

#include "desktop/src/look/colours.hpp"
#include "desktop/src/look/hours.hpp"
#include "desktop/src/look/nouns.hpp"
#include "desktop/src/look/symbols.hpp"
#include "wire/records.hpp"

namespace zev::look {
namespace ZEV_TEST_FILE {

TEST(PlatformNouns, NineKeysInOrderWithLinuxWords) {
    // Compared as text rather than as a record, so a renamed, added or reordered key fails as well
    // as a changed value.
    EXPECT_EQ(json::write_compact(to_json(current_nouns())),
              R"({"platform":"linux","fileManager":"Files","dock":"taskbar","keychain":"keyring",)"
              R"("keychainCanBeUnlocked":true,"keychainMayAsk":true,"appDataFolder":".local/share",)"
              R"("pathSeparators":"/","appIconCanChange":false})");
}

TEST(HourCycle, ATimeLocaleOfItsOwnForcesTheHour) {
    struct Case {
        std::string_view time_locale, language, format;
        HourCycle cycle;
    };
    // The first two rows carry a 12-hour format and still expect by_region, which shows that the
    // locale comparison wins over the format. The last row has a locale of its own, but its format
    // draws no hour.
    const Case cases[] = {
        {"", "en_US.UTF-8", "%r", HourCycle::by_region},
        {"en_US.UTF-8", "en_US.utf8", "%r", HourCycle::by_region},
        {"en_GB.UTF-8", "en_US.UTF-8", "%T", HourCycle::twenty_four_hour},
        {"de_DE.UTF-8", "en_US.UTF-8", "%H:%M:%S", HourCycle::twenty_four_hour},
        {"en_US.UTF-8", "de_DE.UTF-8", "%I:%M:%S %p", HourCycle::twelve_hour},
        {"ja_JP.UTF-8", "en_US.UTF-8", "%p%l時%M分", HourCycle::twelve_hour},
        {"fa_IR.UTF-8", "en_US.UTF-8", "%OH:%OM:%OS", HourCycle::twenty_four_hour},
        {"xx_YY.UTF-8", "en_US.UTF-8", "%M", HourCycle::by_region},
    };
    for (const Case& c : cases) {
        // Names the format in a failure message, as the loop's cases share one expectation line.
        SCOPED_TRACE(c.format);
        EXPECT_EQ(forced_hour_cycle(c.time_locale, c.language, c.format), c.cycle);
    }
    EXPECT_EQ(hour_cycle_word(HourCycle::twenty_four_hour), "twenty-four-hour");
    EXPECT_EQ(hour_cycle_word(HourCycle::by_region), "by-region");
}

TEST(WebLanguage, TheLocaleNameBecomesALanguageTagAndTheCLocaleIsUsEnglish) {
    // Both a codeset and an @ modifier are cut, alone or together, and the C locale is recognised
    // with and without a codeset.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"en_GB.UTF-8", "en-GB"}, {"de_DE", "de-DE"},   {"ca_ES.UTF-8@valencia", "ca-ES"},
        {"sr_RS@latin", "sr-RS"}, {"C.UTF-8", "en-US"}, {"C.utf8", "en-US"},
        {"C", "en-US"},           {"POSIX", "en-US"},   {"", "en-US"},
    };
    for (const auto& [name, tag] : cases) EXPECT_EQ(web_language(name), tag) << name;
}

TEST(SystemColours, ComponentsAreHeldRoundedAndWrittenInLowerCase) {
    // 0.5 * 255 is 127.5, which rounds away from zero to 128, written 80.
    EXPECT_EQ(colour_text(0.5, 0, 1), "#8000ff");
    // 1.7 and -0.2 are held to 1 and 0; 0.0392 * 255 is 9.996 and rounds to 10, whose leading zero
    // must be kept.
    EXPECT_EQ(colour_text(1.7, -0.2, 0.0392), "#ff000a");
    // 0.998 * 255 is 254.49 and rounds down to fe; 0.1 * 255 is 25.5 and rounds up to 1a.
    EXPECT_EQ(colour_text(std::nan(""), 0.998, 0.1), "#00fe1a");
    // Five different colours, so that two swapped fields would show in the text.
    const Swatch s{"#000001", "#000002", "#000003", "#000004", "#000005"};
    const SystemColors all{{s, s}, {s, s}};
    const std::string text = json::write_compact(to_json(all));
    EXPECT_TRUE(text.starts_with(
        R"({"light":{"key":{"accent":"#000001","accentInk":"#000002","selection":"#000003","selectionInk":"#000004",)"
        R"("textHighlight":"#000005"},"unemphasized":{)"))
        << text;
    EXPECT_NE(text.find(R"(},"dark":{"key":{)"), std::string::npos) << text;
}

TEST(SymbolDrawing, ArgumentsOutOfRangeAreNotDrawn) {
    EXPECT_FALSE(drawable(0.5, 2));
    EXPECT_FALSE(drawable(300, 2));
    EXPECT_FALSE(drawable(13, 0));
    EXPECT_FALSE(drawable(13, 5));
    EXPECT_FALSE(drawable(std::nan(""), 1));
    // Both upper limits belong to the range, and so does the least point size on the next line.
    EXPECT_TRUE(drawable(256, 4));
    EXPECT_TRUE(drawable(1, 0.5));
}

TEST(SymbolDrawing, WeightsMapByTheirBand) {
    // Exact comparison of doubles works here because the function returns the same literals
    // without computing.
    EXPECT_EQ(font_weight_value(0), -0.8);
    EXPECT_EQ(font_weight_value(149), -0.8);
    EXPECT_EQ(font_weight_value(150), -0.6);
    EXPECT_EQ(font_weight_value(449), 0);
    EXPECT_EQ(font_weight_value(450), 0.23);
    EXPECT_EQ(font_weight_value(849), 0.56);
    EXPECT_EQ(font_weight_value(900), 0.62);
}

TEST(SymbolDrawing, InkIsTheInclusiveBoxOfHalfOpaquePixels) {
    const std::uint32_t w = 6, h = 5;
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0);
    // Sets the alpha byte alone; the colour bytes stay 0, so the box must come from alpha and not
    // from colour.
    auto alpha = [&](std::uint32_t x, std::uint32_t y, std::uint8_t a) { rgba[(std::size_t{y} * w + x) * 4 + 3] = a; };
    EXPECT_EQ(ink_of(rgba, w, h, std::size_t{w} * 4), (Ink{0, 0, 5, 4}));  // nothing inked: the whole image
    alpha(1, 1, 128);
    alpha(4, 3, 255);
    alpha(5, 4, 127);  // below one half
    // The pixel at (5, 4) has alpha 127 and must not stretch the box, which ends at (4, 3).
    EXPECT_EQ(ink_of(rgba, w, h, std::size_t{w} * 4), (Ink{1, 1, 4, 3}));
    EXPECT_EQ(ink_of({}, 0, 0, 0), (Ink{0, 0, 0, 0}));
    EXPECT_EQ(pixel_scale_of(52, 13), 4);
    EXPECT_EQ(pixel_scale_of(10, 13), 1);
}

TEST(SymbolNames, TheListIsReadLineByLine) {
    // One source covers a line before the list, space and tab indentation, a comment, an empty
    // line and a carriage return.
    const auto names =
        names_in("x\nexport const SYMBOLS = [\n  \"flag.fill\",\n\t// later\n\n\t\"xmark\",\r\n] as const;\n");
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, (std::vector<std::string>{"flag.fill", "xmark"}));

    struct Case {
        std::string_view source, error;
    };
    // One row for each way the reading can fail, in the order names_in meets them; the bad-line
    // error has two rows, for a missing quote and for an empty name.
    const Case cases[] = {
        {"const X = [\n", "no `export const SYMBOLS = [`"},
        {"export const SYMBOLS = [", "the list has no lines"},
        {"export const SYMBOLS = [\n\"a\",\n]", "no `] as const`"},
        {"export const SYMBOLS = [\n  flag.fill\n] as const", "a line that is not `\"name\",`: flag.fill"},
        {"export const SYMBOLS = [\n\"\",\n] as const", "a line that is not `\"name\",`: \"\","},
        {"export const SYMBOLS = [\n// none\n\n] as const", "the list is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const auto read = names_in(c.source);
        // Must stop the test on success, since error() may not be read from a result that holds a
        // value.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(SymbolNames, ThePageListsFiftyTwoAndEachHasAnIcon) {
    std::ifstream in(std::string(ZEV_SOURCE_DIR) + "/web/src/elements/SystemSymbol.tsx", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto names = names_in(text.str());
    // A source file that cannot be opened gives an empty text, so it fails here with the error of
    // a missing opening.
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(names->size(), 52u);
    // A set drops repeats, so an equal size proves that no name is listed twice.
    EXPECT_EQ(std::set<std::string>(names->begin(), names->end()).size(), 52u);
    for (const std::string& name : *names) EXPECT_FALSE(icon_for(name).empty()) << name;
    // One letter short of a listed name, to show that a near match finds no icon.
    EXPECT_TRUE(icon_for("magnifyingglas").empty());
}

}  // namespace
}  // namespace zev::look
