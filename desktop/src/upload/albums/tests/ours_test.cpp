/*
 * Checks how photos the record knows as ours are told from other people's in an album listing, and
 * how two fresh reads are judged against a listing already known. A photo is ours by id together
 * with exact name and bytes, or by a kept name alone. The verdicts build on that test, so a change
 * to our own photo is told apart from a change beside it.
 */
#include "desktop/src/upload/albums/ours.hpp"

#include <gtest/gtest.h>

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

PhotoId id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *PhotoId::parse(text);
}

// The default size and checksum equal the {10, 1} recorded below, so a case has to pass other
// values to differ in bytes.
AlbumPhoto listed(int n, std::string name, std::uint64_t size = 10, std::uint32_t crc = 1) {
    return AlbumPhoto{id(n), std::move(name), size, crc, ListedKind::individual, false};
}

constexpr AlbumId A{11};

TEST(Ours, HoldsOurPhotosByIdNameAndBytesOrByName) {
    // The three photos cover the ways bytes can match: one recorded pair, a second pair accepted
    // beside the first, and a flag that accepts whatever bytes are listed. "kept.jpg" belongs to
    // no id and is matched by name.
    Ours ours;
    ours.photos[id(1)] = OurPhoto{"a.jpg", {10, 1}, std::nullopt, false};
    ours.photos[id(2)] = OurPhoto{"b.jpg", {10, 1}, ledger::SizeCrc{20, 2}, false};
    ours.photos[id(3)] = OurPhoto{"c.jpg", {10, 1}, std::nullopt, true};
    ours.names = {"kept.jpg"};
    struct Case {
        AlbumPhoto photo;
        bool held;
    };
    AlbumPhoto unsized = listed(1, "a.jpg");
    unsized.file_size.reset();
    // The name must match in case as well, so "A.jpg" is not ours. Photo 9 as "a.jpg" fails
    // because that name counts just together with id 1, while "kept.jpg" passes under an id and
    // size not on record.
    const Case cases[] = {
        {listed(1, "a.jpg"), true},        {listed(1, "A.jpg"), false},
        {listed(1, "a.jpg", 11), false},   {unsized, false},
        {listed(2, "b.jpg", 20, 2), true}, {listed(3, "c.jpg", 99, 9), true},
        {listed(9, "kept.jpg", 5), true},  {listed(9, "a.jpg"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo.file_name + " " + c.photo.id.text());
        EXPECT_EQ(ours.holds(c.photo), c.held);
    }
    std::vector<AlbumPhoto> all = {listed(1, "a.jpg"), listed(9, "x.jpg"), listed(9, "kept.jpg")};
    // The two calls are not complements: "kept.jpg" is ours and so not left out, yet it is missing
    // from kept_in, which goes by id.
    EXPECT_EQ(ours.left_out_of(all), std::vector<AlbumPhoto>{listed(9, "x.jpg")});
    EXPECT_EQ(ours.kept_in(all), std::set<PhotoId>{id(1)});  // by name alone is not kept
}

TEST(Ours, JudgesTwoReadsBesideAKnownListing) {
    Ours ours;
    ours.photos[id(1)] = OurPhoto{"a.jpg", {10, 1}, std::nullopt, false};
    const naming::AlbumListing known{{listed(1, "a.jpg"), listed(5, "theirs.jpg")}, A};
    using V = Ours::Verdict;
    const std::vector<AlbumPhoto> same = known.photos;
    // Our photo 1 has another size here, which either read may report; one such read is enough for
    // ours_altered.
    const std::vector<AlbumPhoto> ours_changed = {listed(1, "a.jpg", 77), listed(5, "theirs.jpg")};
    // Our photo is untouched and photo 6 stands in place of 5. Seen by both reads this is a
    // settled change beside ours, seen by one it means the reads disagree.
    const std::vector<AlbumPhoto> beside = {listed(1, "a.jpg"), listed(6, "new.jpg")};
    EXPECT_EQ(ours.beside(known, same, same), V::unchanged);
    EXPECT_EQ(ours.beside(known, ours_changed, same), V::ours_altered);
    EXPECT_EQ(ours.beside(known, same, ours_changed), V::ours_altered);
    EXPECT_EQ(ours.beside(known, beside, beside), V::changed_beside);
    EXPECT_EQ(ours.beside(known, same, beside), V::reads_disagree);

    Ours any = ours;
    // Size 77 now passes as ours, so nothing counts as altered and the difference between the two
    // reads decides.
    any.photos[id(1)].any_bytes = true;
    EXPECT_EQ(any.beside(known, same, ours_changed), V::reads_disagree);  // ours, listed differently by the reads
}

}  // namespace
}  // namespace zev::upload::albums
