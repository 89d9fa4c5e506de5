/*
 * Tests the naming rules from the bottom up: which names share a key, what sendable replaces, how
 * a logical name splits into name and folder, and which rank a listed name has. Most tests run a
 * table of cases, with SCOPED_TRACE naming the failing row. The rank table goes through
 * rank_among_its_names, so it exercises splitting, keying and number parsing together.
 */
#include "core/upload/name_key.hpp"

#include <gtest/gtest.h>

namespace zev::upload_names {
namespace ZEV_TEST_FILE {

TEST(NameKey, NamesThatCollideOnThePlatformShareAKey) {
    struct Case {
        std::string_view name;
        std::string_view key;
    };
    constexpr Case cases[] = {
        {"IMG_1.JPG", "img_1.jpg"},
        {"img_1.jpg", "img_1.jpg"},
        {" img_1.jpg", "img_1.jpg"},
        {"img_1.jpg\u3000", "img_1.jpg"},
        {"img_1.jpg\u200B", "img_1.jpg"},
        {"img\u00AD_1.jpg", "img_1.jpg"},
        {"\u00C4.jpg", "a.jpg"},   // precomposed
        {"A\u0308.jpg", "a.jpg"},  // decomposed
        {"Caf\u00E9.jpg", "cafe.jpg"},
        {"\uFB01le.jpg", "file.jpg"},        // ligature
        {"\uFF21\uFF22.jpg", "ab.jpg"},      // full-width letters
        {"Stra\u00DFe.jpg", "strasse.jpg"},  // full folding
        {"\u2460.jpg", "1.jpg"},             // circled digit
        {"a b.jpg", "a b.jpg"},
        {"ab.jpg", "ab.jpg"},
        {"", ""},
        {" \u0301\u200B\uFE0F\t", ""},
        {"\xff.jpg", "\uFFFD.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameKey::of(c.name).text(), c.key);
    }
    // White space is trimmed only at the ends, so an inner space still tells names apart.
    EXPECT_NE(NameKey::of("a b.jpg"), NameKey::of("ab.jpg"));
}

TEST(NameKey, SendableReplacesOnlyTheCharactersThePlatformRefuses) {
    EXPECT_EQ(sendable("a\"b\\c"), "a_b_c");
    // The length of 7 is given because the text holds a NUL, where a plain literal would end.
    EXPECT_EQ(sendable(std::string_view("x\ny\rz\0w", 7)), "x_y_z_w");
    // Accents, spaces and parentheses pass through: sendable does not normalize as the key does.
    EXPECT_EQ(sendable("Caf\u00E9 (1).jpg"), "Caf\u00E9 (1).jpg");
}

TEST(Shape, LogicalNamesGiveANameAndAFolderWhereThereIsAUsableOne) {
    struct Case {
        std::string_view logical;
        Shape shape;
    };
    // The folder is missing where there is no slash, where the component is empty ("/IMG.jpg" and
    // "a//IMG.jpg") and where it begins with '@'. A trailing slash gives an empty name but keeps
    // the folder.
    const Case cases[] = {
        {"Class 4B/IMG_0412.JPG", {"IMG_0412.JPG", "Class 4B"}},
        {"2024/Class 4B/IMG_0412.JPG", {"IMG_0412.JPG", "Class 4B"}},
        {"IMG_0412.JPG", {"IMG_0412.JPG", std::nullopt}},
        {"@eaDir/IMG.jpg", {"IMG.jpg", std::nullopt}},
        {"/IMG.jpg", {"IMG.jpg", std::nullopt}},
        {"a//IMG.jpg", {"IMG.jpg", std::nullopt}},
        {"a/", {"", "a"}},
        {"x\"y/a\\b.jpg", {"a_b.jpg", "x_y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logical);
        EXPECT_EQ(Shape::of(c.logical), c.shape);
    }
    Shape with{"IMG.jpg", "Class 4B"};
    EXPECT_EQ(with.candidate(0), "IMG.jpg");
    EXPECT_EQ(with.candidate(1), "Class 4B_IMG.jpg");
    // The largest rank a 32-bit number holds is still written in full.
    EXPECT_EQ(with.candidate(4294967295u), "Class 4B_4294967295_IMG.jpg");
    Shape without{"IMG.jpg", std::nullopt};
    // Without a folder rank 1 has nothing to add, so numbering starts to show at 2.
    EXPECT_EQ(without.candidate(1), "IMG.jpg");
    EXPECT_EQ(without.candidate(2), "2_IMG.jpg");
}

TEST(Shape, RanksTellWhichCandidateAListedNameIs) {
    struct Case {
        std::string_view logical;
        std::string_view file_name;
        std::optional<std::uint32_t> rank;
    };
    // "class 4b_7_img.jpg" loses "class 4b_" in front and "_img.jpg" behind, which leaves 7. The
    // refused rows leave a middle that candidate would not write: "07", "1", "0", "+5", one above
    // the 32-bit limit, or nothing at all. Others have the wrong folder, or the number after the
    // name.
    const Case cases[] = {
        {"Class 4B/IMG.jpg", "class 4b_7_img.jpg", 7},
        {"Class 4B/IMG.jpg", "Class 4B_img.jpg", 1},
        {"Class 4B/IMG.jpg", "IMG.JPG", 0},
        {"Class 4B/IMG.jpg", "Class 4B_2_IMG.jpg", 2},
        {"Class 4B/IMG.jpg", "Class 4B_4294967295_IMG.jpg", 4294967295u},
        {"Class 4B/IMG.jpg", "Class 4B_07_IMG.jpg", std::nullopt},
        {"Class 4B/IMG.jpg", "Class 4B_1_IMG.jpg", std::nullopt},
        {"Class 4B/IMG.jpg", "Class 4B_0_IMG.jpg", std::nullopt},
        {"Class 4B/IMG.jpg", "Class 4B_+5_IMG.jpg", std::nullopt},
        {"Class 4B/IMG.jpg", "Class 4B_4294967296_IMG.jpg", std::nullopt},
        {"Class 4B/IMG.jpg", "Class 4B__IMG.jpg", std::nullopt},
        {"Class 4B/IMG.jpg", "Other_3_IMG.jpg", std::nullopt},
        {"IMG.jpg", "3_IMG.jpg", 3},
        {"IMG.jpg", "img.jpg", 0},
        {"IMG.jpg", "IMG.jpg_3", std::nullopt},
        {"IMG.jpg", "1_IMG.jpg", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.logical) + " | " + std::string(c.file_name));
        EXPECT_EQ(rank_among_its_names(c.logical, c.file_name), c.rank);
    }
}

}  // namespace
}  // namespace zev::upload_names
