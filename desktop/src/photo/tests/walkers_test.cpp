/*
 * Checks, on bytes held in memory, the parsers that step through a photo file: JPEG markers, box
 * sizes and TIFF directory entries. The tests feed hand-built input and pin both the positions or
 * sizes returned and the input refused. None of them touches the disk or depends on another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "desktop/src/photo/boxes.hpp"
#include "desktop/src/photo/jpeg.hpp"
#include "desktop/src/photo/tiff.hpp"

namespace zev::photo {
namespace ZEV_TEST_FILE {

using Bytes = std::vector<std::uint8_t>;

TEST(JpegMarker, LengthsAreCheckedAgainstTheBytes) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<jpeg::Fault> fault;
        std::size_t end = 0;
    };
    // A segment's length counts its own two bytes but not the marker's: length 4 after a 2-byte
    // marker ends at 6, while length 5 would end at 7, past the 6 bytes given. A fill 0xFF is
    // stepped over alone, so its end is 1.
    const Case cases[] = {
        {"segment", {0xFF, 0xE1, 0x00, 0x04, 'a', 'b'}, std::nullopt, 6},
        {"fill byte", {0xFF, 0xFF, 0xE1}, std::nullopt, 1},
        {"restart", {0xFF, 0xD3}, std::nullopt, 2},
        {"no 0xFF", {0x00, 0xE1, 0x00, 0x02}, jpeg::Fault::not_a_marker},
        {"no marker byte", {0xFF}, jpeg::Fault::not_a_marker},
        {"no length", {0xFF, 0xE1, 0x00}, jpeg::Fault::no_length},
        {"length below 2", {0xFF, 0xE1, 0x00, 0x01}, jpeg::Fault::short_length},
        {"past the end", {0xFF, 0xE1, 0x00, 0x05, 'a', 'b'}, jpeg::Fault::past_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto marker = jpeg::marker_at(c.bytes, 0);
        if (c.fault) {
            ASSERT_FALSE(marker);
            EXPECT_EQ(marker.error(), *c.fault);
        } else {
            ASSERT_TRUE(marker);
            EXPECT_EQ(marker->end, c.end);
        }
    }
    // A caller may stop at the scan before its length is read.
    const Bytes scan = {0xFF, 0xDA};
    // By default a scan marker needs its length, so these two bytes fail; `alone_or_sos` lets the
    // marker through without one.
    EXPECT_FALSE(jpeg::marker_at(scan, 0));
    EXPECT_EQ(jpeg::marker_at(scan, 0, jpeg::alone_or_sos)->code, jpeg::sos);
}

TEST(BoxExtent, SizesBelowTheirHeaderOrPastTheParentAreRefused) {
    auto header = [](std::uint32_t size, std::uint64_t large = 0) {
        boxes::Header h;
        h.size = size;
        h.large_size = large;
        return h;
    };
    EXPECT_EQ(boxes::extent(header(0), 40), 40u);  // runs to the end of its parent
    EXPECT_EQ(boxes::extent(header(8), 40), 8u);
    EXPECT_FALSE(boxes::extent(header(7), 40));
    EXPECT_FALSE(boxes::extent(header(41), 40));
    // Size 1 hands over to the 64-bit size, whose field makes the header 16 bytes long, so 16 is
    // the least accepted.
    EXPECT_EQ(boxes::extent(header(1, 16), 40), 16u);
    EXPECT_FALSE(boxes::extent(header(1, 15), 40));
    // The largest 64-bit value must not wrap round in a sum and pass as small.
    EXPECT_FALSE(boxes::extent(header(1, std::numeric_limits<std::uint64_t>::max()), 40));
}

TEST(TiffEntries, ValuesLieInTheEntryOrAtTheirOffset) {
    // Two entries, big-endian: SHORT x2 inline, ASCII x9 at offset 0x20; then type 14.
    const Bytes table = {0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x82, 0x98,
                         0x00, 0x02, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00};
    auto read = tiff::table(table, 2, Order::big, 10);
    ASSERT_EQ(read.entries.size(), 2u);
    // The caller's start of 10 plus one 12-byte entry.
    EXPECT_EQ(read.entries[1].offset, 22u);
    auto inline_place = tiff::place_of(read.entries[0], Order::big);
    ASSERT_TRUE(inline_place);
    EXPECT_TRUE(inline_place->in_entry);
    EXPECT_EQ(inline_place->size, 4u);
    // Nine 1-byte characters do not fit the four value bytes, so those bytes are read as an
    // offset.
    auto outside = tiff::place_of(read.entries[1], Order::big);
    ASSERT_TRUE(outside);
    EXPECT_FALSE(outside->in_entry);
    EXPECT_EQ(outside->offset, 0x20u);
    tiff::Entry unknown = read.entries[0];
    unknown.type = 14;
    EXPECT_FALSE(tiff::place_of(unknown, Order::big));
    EXPECT_EQ(tiff::byte_order(Bytes{'I', 'I', 0x2A, 0x00}), Order::little);
    // The 42 must be stored in the order the letters announce.
    EXPECT_FALSE(tiff::byte_order(Bytes{'I', 'I', 0x00, 0x2A}));
}

}  // namespace
}  // namespace zev::photo
