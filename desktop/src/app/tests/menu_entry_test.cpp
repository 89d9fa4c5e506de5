// Reading the rows of a pop-up menu: every kind, both record forms, and the
// refusals that make the whole argument unreadable.
#include <gtest/gtest.h>

#include "desktop/src/app/menu_entry.hpp"

namespace zev::app {
namespace ZEV_TEST_FILE {

json::Result<std::vector<MenuEntry>> read(std::string_view text) {
    return json::read_document(text, read_menu_entries);
}

std::string refusal(std::string_view text) {
    auto read_back = read(text);
    return read_back ? std::string("read") : read_back.error().description();
}

TEST(MenuEntry, ReadsEveryKindWithAbsentAndNullOptionals) {
    auto rows = read(R"([
        {"kind":"header","title":"Sort","extra":1},
        {"kind":"separator","title":"ignored"},
        {"kind":"item","id":"0","title":"A","enabled":true},
        {"kind":"item","id":"1","title":"B","enabled":false,"checked":null,"symbol":null,"subtitle":"why","action":"x"},
        {"kind":"item","id":"2","title":"C","enabled":true,"checked":false,"symbol":"checkmark"},
        {"kind":"submenu","title":"More","entries":[]}
    ])");
    ASSERT_TRUE(rows) << rows.error().description();
    const std::vector<MenuEntry> want = {
        {MenuHeader{"Sort"}},
        {MenuSeparator{}},
        {MenuItem{"0", "A", true, std::nullopt, std::nullopt, std::nullopt}},
        {MenuItem{"1", "B", false, std::nullopt, std::nullopt, "why"}},
        {MenuItem{"2", "C", true, false, "checkmark", std::nullopt}},
        {MenuSubmenu{"More", std::nullopt, std::nullopt, {}}},
    };
    EXPECT_EQ(*rows, want);
    EXPECT_EQ(read("[]")->size(), 0u);
}

TEST(MenuEntry, IdsAreCollectedDepthFirstThroughNestedSubmenus) {
    auto rows = read(R"([
        {"kind":"item","id":"a","title":"A","enabled":true},
        {"kind":"submenu","title":"S","entries":[
            {"kind":"submenu","title":"T","entries":[
                {"kind":"submenu","title":"U","entries":[{"kind":"item","id":"deep","title":"D","enabled":true}]}]},
            {"kind":"item","id":"a","title":"Again","enabled":true}]},
        {"kind":"item","id":"z","title":"Z","enabled":true}
    ])");
    ASSERT_TRUE(rows) << rows.error().description();
    EXPECT_EQ(item_ids(*rows), (std::vector<std::string>{"a", "deep", "a", "z"}));
}

TEST(MenuEntry, TheArrayFormHoldsTheKindThenTheFieldsInOrder) {
    auto rows =
        read(R"([["item","x","X",true,null,null,null],["header","H"],["separator"],["submenu","S",null,true,[]]])");
    ASSERT_TRUE(rows) << rows.error().description();
    EXPECT_EQ((*rows)[0], (MenuEntry{MenuItem{"x", "X", true, std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ((*rows)[3], (MenuEntry{MenuSubmenu{"S", std::nullopt, true, {}}}));
}

TEST(MenuEntry, RefusalsNameWhatIsWrong) {
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {R"({"kind":"separator"})", "invalid type: map, expected a sequence"},
        {R"([5])", "invalid type: integer `5`, expected internally tagged enum MenuEntry"},
        {R"([{"title":"x"}])", "missing field `kind`"},
        {R"([{"kind":"header","kind":"header","title":"x"}])", "duplicate field `kind`"},
        {R"([{"kind":"Item"}])", "unknown variant `Item`, expected one of `item`, `separator`, `header`, `submenu`"},
        {R"([{"kind":"item","id":"x","title":"X"}])", "missing field `enabled`"},
        {R"([{"kind":"item","id":"x","title":"X","enabled":"yes"}])",
         "invalid type: string \"yes\", expected a boolean"},
        {R"([{"kind":"header","title":"a","title":"b"}])", "duplicate field `title`"},
        {R"([{"kind":"submenu","title":"S"}])", "missing field `entries`"},
        {R"([{"kind":"submenu","title":"S","entries":[{"kind":"item","id":"x","title":"X"}]}])",
         "missing field `enabled`"},
        {R"([["item","x","X"]])", "invalid length 2, expected struct variant MenuEntry::Item with 6 elements"},
        {R"([["header"]])", "invalid length 0, expected struct variant MenuEntry::Header with 1 element"},
        {R"([["submenu","S",null,null,[],1]])", "invalid length 5, expected 4 elements in sequence"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(refusal(text), message) << text;
}

}  // namespace
}  // namespace zev::app
