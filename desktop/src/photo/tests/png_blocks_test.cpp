/*
 * Checks the PNG chunk layer from raw bytes up to the metadata taken from a file. chunks lists a
 * file's chunks through IEND, itxt and text_of decode the text kinds, and bounded_inflate limits
 * what compressed text may expand to. blocks reads through a Reader and gathers the size, the Exif
 * block and the XMP packet. Metadata that is oversized or undecodable is passed over, while a
 * broken chunk structure or a short IHDR refuses the file. The helpers assemble files chunk by
 * chunk, so that a case can damage one of them.
 */
#include "desktop/src/photo/png_blocks.hpp"

#include <gtest/gtest.h>

#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::photo::png_chunks {
namespace ZEV_TEST_FILE {

using namespace zev::testing;

Buffer signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

Buffer concat(std::initializer_list<Buffer> parts) {
    Buffer out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Width and height are big-endian in the first eight bytes: for i = 0 the shift is 24, for i = 3
// it is 0. Bit depth 8 and colour type 2 follow, and the remaining three bytes stay zero.
Buffer ihdr(std::uint32_t width, std::uint32_t height) {
    Buffer data(13, 0);
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        data[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    data[8] = 8;
    data[9] = 2;
    return png_chunk("IHDR", data);
}

// Keeps an absent text apart from an empty one, which gives "".
std::string text(const std::optional<Buffer>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

// The Reader is a named local because blocks advances through it, and the file must stay alive
// while it is read.
preview::Result<Blocks> blocks_of(const Buffer& file) {
    Reader reader(file);
    return blocks(reader);
}

// Turns either outcome into text, so a failed check prints the reason.
std::string refusal(const preview::Result<Blocks>& result) {
    return result ? std::string("ok") : result.error().debug();
}

TEST(PngChunkList, WalksToIendAndRefusesShortFiles) {
    Buffer bad_crc = png_chunk("tEXt", bytes_of("a"));
    bad_crc.back() ^= 0xFF;
    Buffer file = concat({signature(), ihdr(4, 3), bad_crc, png_chunk("IEND", {}), bytes_of("trailing")});
    auto list = chunks(file);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_TRUE((*list)[1].is("tEXt"));  // listed although its CRC is wrong
    // The signature takes 8 bytes, IHDR 25 and the next length and type 8, so the one data byte
    // spans 41 to 42.
    EXPECT_EQ((*list)[1].data, (Range{8 + 25 + 8, 8 + 25 + 9}));
    // The list ends with IEND; the 8 bytes of "trailing" belong to no chunk and cause no error.
    EXPECT_EQ((*list)[2].whole.end, file.size() - 8);

    Buffer no_iend = concat({signature(), ihdr(4, 3), png_chunk("IDAT", bytes_of("xx"))});
    EXPECT_EQ(chunks(no_iend).error(), "a chunk is longer than the file");
    // A single leftover byte is too short even for a chunk's length field and gets the same
    // refusal as a clean end without IEND.
    no_iend.push_back(0);
    EXPECT_EQ(chunks(no_iend).error(), "a chunk is longer than the file");
    EXPECT_EQ(chunks(bytes_of("\x89PNG")).error(), "not a PNG");
    Buffer long_chunk = concat({signature(), png_chunk("IHDR", Buffer(13, 0))});
    // Offset 11 is the low byte of the IHDR length, which now claims 200 data bytes where 13
    // exist.
    long_chunk[11] = 200;
    EXPECT_EQ(chunks(long_chunk).error(), "a chunk is longer than the file");
}

TEST(PngChunkBuild, ChunkBytesMatchLibpng) {
    // libpng writes IEND as 00 00 00 00 49 45 4E 44 AE 42 60 82.
    const std::array<std::uint8_t, 4> iend = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(chunk_bytes(iend, {}), (Buffer{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    Buffer png = make_png({});
    auto list = chunks(png);
    ASSERT_TRUE(list);
    const auto& first = list->front();
    // Rebuilding the first chunk from its type and data must reproduce the length and CRC found in
    // the file, which starts its chunks at offset 8.
    EXPECT_EQ(chunk_bytes(first.type, std::span(png).subspan(first.data.start, first.data.end - first.data.start)),
              Buffer(png.begin() + 8, png.begin() + static_cast<std::ptrdiff_t>(first.whole.end)));
}

TEST(PngItxt, ParsesAndRebuilds) {
    struct Case {
        const char* name;
        Buffer data;
        bool parses;
        std::string text;
    };
    // Keyword, NUL, flag 1, method 0, then an empty language and an empty translated keyword, each
    // ended by a NUL.
    Buffer compressed = concat({bytes_of(std::string_view("k\0\1\0\0\0", 6)), zlib_compress(bytes_of("packed"))});
    // The method byte counts only when the flag is 1, so flag 0 with method 7 parses. Flags other
    // than 0 and 1 are refused, as is data that ends before one of the required NULs. An empty
    // keyword and an empty text are both allowed.
    const Case cases[] = {
        {"flag 0, any method", bytes_of(std::string_view("k\0\0\7en\0K\0hello", 14)), true, "hello"},
        {"flag 1, method 0", compressed, true, "packed"},
        {"flag 1, method 1", bytes_of(std::string_view("k\0\1\1\0\0x", 7)), false, ""},
        {"flag 2", bytes_of(std::string_view("k\0\2\0\0\0x", 7)), false, ""},
        {"empty keyword and text", bytes_of(std::string_view("\0\0\0\0\0", 5)), true, ""},
        {"no NUL after translated keyword", bytes_of(std::string_view("k\0\0\0en\0K", 8)), false, ""},
        {"no keyword NUL", bytes_of("keyword"), false, ""},
        {"nothing after method", bytes_of(std::string_view("k\0\0\0", 4)), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = itxt(c.data);
        ASSERT_EQ(parsed.has_value(), c.parses);
        if (c.parses) {
            EXPECT_EQ(text(parsed->text()), c.text);
        }
    }
    // The explicit length matters: without it the string would end at its first NUL.
    Buffer original = bytes_of(std::string_view("k\0\0\0en\0K\0hello", 14));
    auto parsed = itxt(original);
    ASSERT_TRUE(parsed);
    // language_and_translated is carried over as raw bytes with both NULs inside, so "en" and "K"
    // survive the new text. The rebuilt data has flag and method 0, that is, uncompressed text.
    EXPECT_EQ(itxt_data(parsed->keyword, parsed->language_and_translated, bytes_of("new")),
              bytes_of(std::string_view("k\0\0\0en\0K\0new", 12)));
    EXPECT_EQ(itxt_data(bytes_of("k"), Buffer{0, 0}, bytes_of("t")), bytes_of(std::string_view("k\0\0\0\0\0t", 7)));
}

TEST(PngText, TextOfEachKind) {
    auto type = [](std::string_view name) {
        // The array holds four bytes, so a name must not be longer.
        std::array<std::uint8_t, 4> t{};
        std::copy(name.begin(), name.end(), t.begin());
        return t;
    };
    // Without the NUL after the keyword there is no text at all; with the NUL and nothing behind
    // it the text is empty.
    EXPECT_EQ(text(text_of(type("tEXt"), bytes_of("no nul"))), "(none)");
    EXPECT_EQ(text(text_of(type("tEXt"), bytes_of(std::string_view("key\0", 4)))), "");
    EXPECT_EQ(text(text_of(type("tEXt"), bytes_of(std::string_view("key\0v", 5)))), "v");
    // The second zero is the compression method; nothing follows it, and no bytes are not a zlib
    // stream.
    EXPECT_EQ(text(text_of(type("zTXt"), bytes_of(std::string_view("key\0\0", 5)))), "(none)");
    Buffer ztxt = concat({bytes_of(std::string_view("key\0\0", 5)), zlib_compress(bytes_of("zipped"))});
    EXPECT_EQ(text(text_of(type("zTXt"), ztxt)), "zipped");
    // Qualified because the namespace under test has its own itxt_data with other parameters.
    EXPECT_EQ(text(text_of(type("iTXt"), zev::testing::itxt_data("k", "plain"))), "plain");
    EXPECT_EQ(text(text_of(type("IDAT"), bytes_of("x"))), "(none)");
}

TEST(PngInflate, BoundedTo16MiB) {
    Buffer stream = zlib_compress(bytes_of("a stream of text"));
    Buffer followed = concat({stream, bytes_of("after")});
    // zlib_len measures the stream itself and leaves out the bytes behind it.
    EXPECT_EQ(zlib_len(followed), stream.size());
    // Cuts into the four-byte checksum at the end, so the stream counts as incomplete.
    Buffer cut(stream.begin(), stream.end() - 3);
    EXPECT_EQ(zlib_len(cut), std::nullopt);
    EXPECT_EQ(bounded_inflate(cut), std::nullopt);

    // The limit is inclusive: exactly max_inflate bytes pass and one more fails, however small the
    // compressed input is.
    Buffer exactly(max_inflate, 'x');
    EXPECT_EQ(bounded_inflate(zlib_compress(exactly))->size(), max_inflate);
    Buffer over(max_inflate + 1, 'x');
    Buffer bomb = zlib_compress(over);
    EXPECT_LT(bomb.size(), 64u * 1024);
    EXPECT_EQ(bounded_inflate(bomb), std::nullopt);
    EXPECT_EQ(zlib_len(bomb), std::nullopt);
    // What a failed inflate spent is told, so a caller's allowance goes down by it.
    std::size_t spent = 0;
    EXPECT_EQ(bounded_inflate(bomb, 1000, &spent), std::nullopt);
    // One byte past the limit of 1000 has to be produced to learn that the output is too long.
    EXPECT_EQ(spent, 1001u);
    EXPECT_EQ(bounded_inflate(cut, max_inflate, &spent), std::nullopt);
    // Each call sets spent afresh instead of adding to it, so the 1001 from before is gone. The
    // text has 16 bytes, which bounds what the cut stream can yield.
    EXPECT_LE(spent, 16u);
    EXPECT_EQ(bounded_inflate(stream, max_inflate, &spent)->size(), 16u);
    EXPECT_EQ(spent, 16u);
    EXPECT_EQ(text(text_of(std::array<std::uint8_t, 4>{'i', 'T', 'X', 't'},
                           concat({bytes_of(std::string_view("k\0\1\0\0\0", 6)), bomb}))),
              "(none)");
}

TEST(PngBlocks, TakesSizeExifAndXmp) {
    Exif exif;
    exif.model = "M";
    std::string packet = "<x:xmpmeta>date</x:xmpmeta>";
    auto found = blocks_of(make_png({.width = 33, .height = 21, .exif = exif, .xmp = packet, .xmp_compressed = true}));
    ASSERT_TRUE(found) << refusal(found);
    EXPECT_EQ(found->width, 33u);
    EXPECT_EQ(found->height, 21u);
    // The block must equal the bare TIFF bytes, without chunk framing.
    EXPECT_EQ(found->exif, tiff_block(exif));
    EXPECT_EQ(found->xmp, packet);

    // XMP after the image data is still found.
    found = blocks_of(make_png({.xmp = packet, .xmp_after_idat = true}));
    EXPECT_EQ(found->xmp, packet);

    // An XMP iTXt that is not UTF-8 is passed over; a later one qualifies.
    Buffer bad = png_chunk("iTXt", zev::testing::itxt_data("XML:com.adobe.xmp", "\xFF\xFE"));
    Buffer other_keyword = png_chunk("iTXt", zev::testing::itxt_data("Comment", "not xmp"));
    found = blocks_of(make_png({.xmp = packet, .xmp_after_idat = true, .before_idat = {bad, other_keyword}}));
    EXPECT_EQ(found->xmp, packet);

    // Buffer of 0x80 and above: a byte-order mark and text beyond ASCII.
    const std::string marked = "<?xpacket begin=\"\xEF\xBB\xBF\"?><x:xmpmeta>Gr\xC3\xBC\xC3\x9F</x:xmpmeta>";
    // Both routes, stored and inflated, must hand the bytes on unchanged.
    for (bool compressed : {false, true}) {
        found = blocks_of(make_png({.xmp = marked, .xmp_compressed = compressed}));
        EXPECT_EQ(found->xmp, marked);
    }

    // Only the first eXIf counts.
    Exif second;
    second.model = "second";
    found = blocks_of(make_png({.exif = exif, .before_idat = {png_chunk("eXIf", tiff_block(second))}}));
    EXPECT_EQ(found->exif, tiff_block(exif));
}

TEST(PngBlocks, OversizedMetadataChunkIsSkipped) {
    // One byte over the limit. The chunk is dropped, but the walk goes on to IEND and the file
    // still succeeds.
    Buffer huge(max_metadata_chunk + 1, 0);
    Buffer file = concat({signature(), ihdr(2, 2), png_chunk("eXIf", huge), png_chunk("IEND", {})});
    auto found = blocks_of(file);
    ASSERT_TRUE(found) << refusal(found);
    EXPECT_FALSE(found->exif);
}

TEST(PngBlocks, EmptyMetadataChunksAreRead) {
    auto found = blocks_of(
        concat({signature(), ihdr(2, 2), png_chunk("eXIf", {}), png_chunk("iTXt", {}), png_chunk("IEND", {})}));
    ASSERT_TRUE(found) << refusal(found);
    // An empty eXIf gives a present but empty block, unlike the skipped one above. An empty iTXt
    // has no keyword, so it yields no XMP.
    EXPECT_EQ(found->exif, Buffer{});
    EXPECT_FALSE(found->xmp);
}

TEST(PngBlocks, Refusals) {
    Buffer png = make_png({});
    // Leaves 6 of the 12 bytes of IEND.
    Buffer truncated(png.begin(), png.end() - 6);
    // This file lacks IEND too, yet the refusal names the first chunk, because that check comes
    // before the end is reached.
    Buffer first_not_ihdr = concat({signature(), png_chunk("tEXt", bytes_of(std::string_view("a\0b", 3)))});
    // Width and height alone need 8 bytes, so 7 are too few.
    Buffer short_ihdr = concat({signature(), png_chunk("IHDR", Buffer(7, 0)), png_chunk("IEND", {})});
    Buffer no_iend = concat({signature(), ihdr(1, 1)});
    Buffer empty_ihdr = concat({signature(), png_chunk("IHDR", {}), png_chunk("IEND", {})});
    struct Case {
        const char* name;
        Buffer file;
        std::string refusal;
    };
    // The four-byte file is refused for its length here, whereas chunks calls the same bytes "not
    // a PNG".
    const Case cases[] = {
        {"not a PNG", bytes_of("GIF89a and more"), "Container(\"not a PNG\")"},
        {"short file", bytes_of("\x89PNG"), "Container(\"a chunk is longer than the file\")"},
        {"first chunk", first_not_ihdr, "Container(\"the first chunk is not IHDR\")"},
        {"short IHDR", short_ihdr, "Container(\"a short IHDR\")"},
        {"empty IHDR", empty_ihdr, "Container(\"a short IHDR\")"},
        {"truncated", truncated, "Container(\"a chunk is longer than the file\")"},
        {"no IEND", no_iend, "Container(\"a chunk is longer than the file\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(blocks_of(c.file)), c.refusal);
    }
}

}  // namespace
}  // namespace zev::photo::png_chunks
