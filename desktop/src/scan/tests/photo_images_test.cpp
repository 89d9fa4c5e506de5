// The images the scan makes of one photo: a PNG, decoded whole whatever the
// size asked for, makes every image of the photo not yet made in that one
// decode; a JPEG, decoded at each size's own scale, makes the one asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/src/images/cache.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::scan {
namespace ZEV_TEST_FILE {

using zev::store::testing::slurp;
using zev::store::testing::spit;

namespace fsys = std::filesystem;

fsys::path image_of(const fsys::path& dir, const std::string& key, images::Kind kind) {
    return dir / (key + std::string(images::suffix_of(kind)));
}

TEST(PhotoImages, OneDecodeOfAPngMakesEveryImageNotYetMade) {
    store::testing::TempDir tmp;
    const ModuleReaders readers;
    const auto png = zev::testing::make_png({.width = 600, .height = 400});
    const auto jpeg = zev::testing::make_jpeg({.width = 600, .height = 400});
    using K = images::Kind;

    auto made = readers.make_thumb(png, 1, image_of(tmp.path(), "p", K::tile), K::tile);
    ASSERT_TRUE(made) << made.error().debug_text();
    EXPECT_EQ(*made, (images::Made{600, 400}));
    for (const K kind : {K::tile, K::thumbnail, K::large_preview})
        EXPECT_TRUE(images::cached(image_of(tmp.path(), "p", kind))) << images::suffix_of(kind);

    // An image made already is left as it is.
    spit(image_of(tmp.path(), "q", K::thumbnail), "kept");
    ASSERT_TRUE(readers.make_thumb(png, 6, image_of(tmp.path(), "q", K::large_preview), K::large_preview));
    EXPECT_EQ(slurp(image_of(tmp.path(), "q", K::thumbnail)), "kept");
    EXPECT_TRUE(images::cached(image_of(tmp.path(), "q", K::tile)));
    EXPECT_TRUE(images::cached(image_of(tmp.path(), "q", K::large_preview)));

    ASSERT_TRUE(readers.make_thumb(jpeg, 1, image_of(tmp.path(), "j", K::thumbnail), K::thumbnail));
    EXPECT_TRUE(images::cached(image_of(tmp.path(), "j", K::thumbnail)));
    EXPECT_FALSE(fsys::exists(image_of(tmp.path(), "j", K::tile)));
    EXPECT_FALSE(fsys::exists(image_of(tmp.path(), "j", K::large_preview)));
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::scan
