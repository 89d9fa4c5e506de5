/*
 * Checks when a photo listed in an album may be taken as the one a frame sent, and how well its
 * name fits. One frame is ranked against a table of listed photos, beside a record in which two
 * other frames hold a photo and a name, and a Taking that has already claimed one of each. A lower
 * rank is a closer name, and no rank means the photo must not be taken.
 */
#include "desktop/src/upload/albums/looking.hpp"

#include <gtest/gtest.h>

namespace zev::upload::albums {
namespace ZEV_TEST_FILE {

using ledger::Event;

provider::PhotoId photo(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return *provider::PhotoId::parse(id);
}

// The size is optional so that a case can leave it out; without a size the bytes can't be matched
// and the photo gets no rank.
provider::AlbumPhoto listed(int n, std::string name, std::optional<std::uint64_t> size = 10,
                            provider::ListedKind kind = provider::ListedKind::individual) {
    return provider::AlbumPhoto{photo(n), std::move(name), size, 11, kind, false};
}

TEST(LookingForAFramesPhoto, OnlyAPhotoThatCanBeNoOtherFramesIsRanked) {
    provider::UploadFrame frame;
    frame.photo = "4b/a.jpg";
    frame.kind = provider::PhotoKind::individual;
    // Two byte pairs are acceptable, but size and checksum must come from the same pair: 20 with
    // 21 ranks, 10 with 21 does not.
    const Looking looking{{{10, 11}, {20, 21}}};
    const provider::AlbumId album{3};

    ledger::Record record;
    record.apply(
        Event::Sending{"x", album, "held.jpg", "d", {10, 11}, {10, 11}, std::nullopt, std::nullopt, std::nullopt}, 1);
    record.apply(Event::Answered{"x", photo(9)}, 2);
    // y was sent but never answered, so it has no photo id yet and still reserves its name in
    // album 3. The capitals show that the name is compared without regard to case.
    record.apply(
        Event::Sending{"y", album, "4B_3_A.JPG", "d", {10, 11}, {10, 11}, std::nullopt, std::nullopt, std::nullopt}, 3);
    // Claims are of two kinds: photo 7 is taken by id, whatever its name, and "4b_2_a.jpg" is
    // taken by name within album 3.
    Taking taking;
    taking.photos.insert(photo(7));
    taking.names.emplace(album, upload_names::NameKey::of("4b_2_a.jpg"));

    struct Case {
        const char* what;
        provider::AlbumPhoto photo;
        std::optional<std::uint32_t> rank;
    };
    const std::vector<Case> cases{
        {"the name itself", listed(1, "a.jpg"), 0},
        {"the name with its folder", listed(1, "4b_a.jpg"), 1},
        {"the second bytes pair",
         provider::AlbumPhoto{photo(1), "a.jpg", 20, 21, provider::ListedKind::individual, false}, 0},
        {"size unknown", listed(1, "a.jpg", std::nullopt), std::nullopt},
        {"other bytes", provider::AlbumPhoto{photo(1), "a.jpg", 10, 21, provider::ListedKind::individual, false},
         std::nullopt},
        {"photo already taken", listed(7, "a.jpg"), std::nullopt},
        {"kind unknown", listed(1, "a.jpg", 10, provider::ListedKind::unknown), std::nullopt},
        {"another kind", listed(1, "a.jpg", 10, provider::ListedKind::group), std::nullopt},
        {"not one of its names", listed(1, "b.jpg"), std::nullopt},
        {"held by another frame", listed(9, "a.jpg"), std::nullopt},
        {"name already taken", listed(1, "4b_2_a.jpg"), std::nullopt},
        {"name another frame holds there", listed(1, "4b_3_a.jpg"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(looking.rank(record, frame, album, c.photo, taking), c.rank);
    }
    // The name another frame holds in this album is free in another album.
    EXPECT_EQ(looking.rank(record, frame, provider::AlbumId{4}, listed(1, "4b_3_a.jpg"), taking), 3u);
}

}  // namespace
}  // namespace zev::upload::albums
