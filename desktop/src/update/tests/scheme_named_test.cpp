/*
 * Checks that a list of field names finds an offered scheme only when names, letter case, order
 * and count all match, and that an empty list answers the One scheme without asking for the
 * offered ones.
 */
#include "desktop/src/update/scheme_named.hpp"

#include <gtest/gtest.h>

namespace zev::update {
namespace ZEV_TEST_FILE {

TEST(SchemeNamed, FindsTheOfferedSchemeWithExactlyTheseFields) {
    const auto offered = platform_schemes("https://api.example");
    // The platform's rules group by "Group" and "Teacher".
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(offered[0], matching::AlbumScheme{matching::AlbumScheme::One{}});

    int asked = 0;
    // Counts its calls, so an answer given without the offered list can be told from one looked up
    // in it.
    auto counting = [&] {
        ++asked;
        return offered;
    };
    using Fields = std::vector<std::string>;
    EXPECT_EQ(scheme_named(Fields{}, counting), matching::AlbumScheme{matching::AlbumScheme::One{}});
    EXPECT_EQ(asked, 0);  // no fields: the platform is not consulted

    for (const auto& fields : {Fields{"Group"}, Fields{"Teacher"}, Fields{"Group", "Teacher"}}) {
        auto found = scheme_named(fields, counting);
        ASSERT_TRUE(found) << fields.size();
        EXPECT_EQ(std::get<matching::FieldScheme>(found->value).fields, fields);
    }
    // Swapped order, other case, an unoffered field and a repeated one each miss, as the whole
    // list is compared.
    for (const auto& fields :
         {Fields{"Teacher", "Group"}, Fields{"group"}, Fields{"Institution"}, Fields{"Group", "Teacher", "Group"}})
        EXPECT_FALSE(scheme_named(fields, counting)) << fields[0];

    EXPECT_TRUE(scheme_named(Fields{"Group"}, "https://api.example"));
}

}  // namespace
}  // namespace zev::update
