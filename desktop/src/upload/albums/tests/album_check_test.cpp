/*
 * Builds a six-frame plan, a record that has them sent and answered as photos 1 to 6 in album 3,
 * and a listing of that album that departs from the record in several ways. It then checks which
 * frame names taken_up_by returns, once for album 3 and once for an album the record places no
 * frame in. Frames worked this round are passed separately, because a photo missing from the
 * listing counts just for those.
 */
#include "desktop/src/upload/albums/album_check.hpp"

#include <gtest/gtest.h>

namespace zev::upload::albums {
namespace ZEV_TEST_FILE {

using ledger::Event;

provider::PhotoId photo(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return *provider::PhotoId::parse(id);
}

// Size 10 and checksum 11 equal the bytes in the record's events, so a listed photo can differ
// from its frame by id, name or kind but not by bytes.
provider::AlbumPhoto listed(int n, std::string name, provider::ListedKind kind = provider::ListedKind::individual) {
    return provider::AlbumPhoto{photo(n), std::move(name), 10, 11, kind, false};
}

TEST(AlbumCheck, FramesTheListingContradictsAreTakenUpOnce) {
    const provider::AlbumId album{3};
    engine::Prepared prepared = engine::Prepared::nothing(JobId{7});
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        provider::UploadFrame frame;
        frame.photo = name;
        frame.kind = std::string_view(name) == "a" ? provider::PhotoKind::group : provider::PhotoKind::individual;
        prepared.frames.push_back(frame);
    }
    ledger::Record record;
    std::int64_t at = 0;
    int n = 0;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        record.apply(Event::Sending{name,
                                    album,
                                    std::string(name) + ".jpg",
                                    "d",
                                    {10, 11},
                                    {10, 11},
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt},
                     ++at);
        // The ids follow the order of the names, so a is photo 1 and f is photo 6.
        record.apply(Event::Answered{name, photo(++n)}, ++at);
    }
    // Photo 51 is already noted against c, so it does not take c up again, while the unnoted photo
    // 50 does take b up.
    record.apply(Event::ToFix{"c", photo(51), "C.jpg", ledger::Fix{ledger::Fix::MaybeDuplicate{}}, {}}, ++at);

    const std::vector<provider::AlbumPhoto> listing{
        listed(1, "a.jpg", provider::ListedKind::individual),  // a: planned a group photo
        listed(2, "b.jpg"),
        listed(50, "B.JPG"),  // b: someone else's photo under its name
        listed(3, "c.jpg"),
        listed(51, "C.jpg"),  // c: that duplicate already listed to fix
        listed(6, "f.jpg")};
    // d and e are missing from the listing; only d was worked this round.
    EXPECT_EQ(taken_up_by(record, prepared, album, listing, {"d", "f"}), (std::vector<std::string>{"a", "b", "d"}));
    // Another album knows none of them.
    EXPECT_TRUE(taken_up_by(record, prepared, provider::AlbumId{4}, listing, {"d", "f"}).empty());
}

}  // namespace
}  // namespace zev::upload::albums
