/*
 * Table cases run through two validating factories, and each refusal is compared with its exact
 * message. Accepted text must come back byte for byte, so neither factory may trim it or change
 * its case. read_dimension_field is held to the same refusal as DimensionField::try_from.
 */
#include "core/domain/access_code.hpp"

#include <gtest/gtest.h>

#include "core/domain/dimension_field.hpp"

namespace zev {
namespace ZEV_TEST_FILE {

TEST(AccessCodeMake, RefusesEmptyThenBytesThenComma) {
    struct Case {
        std::string_view text;
        std::string_view refusal;  // empty: accepted unchanged
    };
    // The row ",\t" fixes the order of the checks: the comma comes first in the text, yet the tab
    // is the byte reported. A comma is blamed only when no byte is refused.
    const Case cases[] = {
        {"", "an access code cannot be empty"},
        {" ", ""},
        {" AbC-12 ", ""},
        {"ab,c", "an access code cannot hold ',', the separator between two codes on one frame"},
        {"a\tb", "an access code cannot hold byte 0x09"},
        {"caf\xc3\xa9", "an access code cannot hold byte 0xc3"},
        {",\t", "an access code cannot hold byte 0x09"},
        {"a\x7f", "an access code cannot hold byte 0x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto code = AccessCode::make(std::string(c.text));
        if (c.refusal.empty()) {
            ASSERT_TRUE(code);
            EXPECT_EQ(code->text(), c.text);
        } else {
            EXPECT_EQ(code.error().message(), c.refusal);
        }
    }
}

TEST(DimensionFieldTryFrom, RefusesBlankKeepsSpaces) {
    struct Case {
        std::string_view text;
        bool accepted;
    };
    // Blank reaches beyond ASCII: the last two refused rows are multi-byte UTF-8 sequences.
    const Case cases[] = {
        {"", false},       {"   ", false},  {"\t", false}, {"\xc2\xa0", false}, {"\xe2\x80\x83", false},
        {" Group ", true}, {"Group", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto field = DimensionField::try_from(c.text);
        ASSERT_EQ(field.has_value(), c.accepted);
        if (field)
            EXPECT_EQ(field->text(), c.text);
        else
            EXPECT_EQ(field.error().message(), "a dimension field names a dimension");
    }
    auto v = json::parse(R"("  ")");
    EXPECT_EQ(read_dimension_field(*v).error().message(), "a dimension field names a dimension");
}

}  // namespace
}  // namespace zev
