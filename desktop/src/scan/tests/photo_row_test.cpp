/*
 * Checks how a photo row is written as one JSON line, which departures from that form still read,
 * and when a stored row may stand for a file. `photo_row::encode` and `photo_row::decode` are
 * tried against exact text and against each other, starting from one sample row. The reuse checks
 * then compare that row with a size, an mtime and a stamp, using the sample's own numbers, so
 * changing the sample means changing them as well.
 */
#include "desktop/src/scan/photo_row.hpp"

#include <gtest/gtest.h>

namespace zev::scan {

using scan_dir::FileStamp;
namespace ZEV_TEST_FILE {

// `thumb` and `code` keep their defaults, and `physical_id` and `tag` stay unset. The reading
// number 2 is the one `reusable` accepts further down.
PhotoRow fresh_row() {
    PhotoRow row;
    row.id = "Day 1/IMG_0001.JPG";
    row.size = 1234;
    row.mtime_ms = -5;
    row.stamp = FileStamp{FileStamp::Unix{1, 2, 3, 4}};
    row.container = photo::Container::jpeg;
    // The height is unset, and inside `meta` that is written as an explicit null.
    row.meta = photo::PhotoMeta{"EOS R5", "0123", 1714557600000, true, 6, 8192, std::nullopt};
    row.read_by = 2;
    return row;
}

// The comparison is on the whole text, so key order counts. Unset `physical_id` and `tag` have no
// key at all, unlike the height.
const std::string fresh_line =
    R"({"id":"Day 1/IMG_0001.JPG","size":1234,"mtime_ms":-5,)"
    R"("stamp":{"kind":"unix","device":1,"inode":2,"changed_s":3,"changed_ns":4},"container":"jpeg",)"
    R"("meta":{"Ok":{"model":"EOS R5","body":"0123","shot_at_ms":1714557600000,"subsecond":true,"orientation":6,"width":8192,"height":null}},)"
    R"("thumb":{"thumb":"pending"},"code":{"code":"not-a-candidate"},"read_by":2})";

TEST(PhotoRowLine, FreshRowWritesItsKeysInOrderAndReadsBack) {
    EXPECT_EQ(photo_row::encode(fresh_row()), fresh_line);
    EXPECT_EQ(photo_row::decode(fresh_line).value(), fresh_row());

    PhotoRow full = fresh_row();
    // `physical_id` is written ahead of `id`, so a line that has one no longer begins with `id`.
    full.physical_id = "a.jpg";
    // `std::unexpect` builds the error side of the reading, which is written under `Err` instead
    // of `Ok`.
    full.meta =
        photo::MetaReading(std::unexpect, photo::Unreadable{photo::Unreadable::Why::Container, "Unknown image format"});
    full.thumb = ThumbState{ThumbState::Made{TileSource::full_decode}};
    full.code = CodeState{CodeState::Decoded{1700000000000, "0042", photo::qr::Rung::third}};
    full.tag = photo::TagState::untagged();
    std::string line = photo_row::encode(full);
    EXPECT_TRUE(line.starts_with(R"({"physical_id":"a.jpg","id":)"));
    EXPECT_NE(
        line.find(
            R"("thumb":{"thumb":"made","from":"full-decode"},"code":{"code":"decoded","epoch_ms":1700000000000,"session":"0042","rung":"third"},"tag":)"),
        std::string::npos);
    EXPECT_EQ(photo_row::decode(line).value(), full);
}

TEST(PhotoRowLine, ReadingToleranceAndRefusals) {
    const std::string base_tail =
        R"("container":"jpeg","meta":{"Err":{"why":"no-exif"}},"thumb":{"thumb":"pending"},"code":{"code":"pending"})";
    // `extra` lands between `mtime_ms` and `container`, so each piece passed in must end with its
    // own comma.
    auto line = [&](std::string_view extra) {
        return R"({"id":"a","size":1,"mtime_ms":2,)" + std::string(extra) + base_tail + "}";
    };
    struct Case {
        std::string name;
        std::string text;
        std::string refusal;  // empty: reads
    };
    // A stamp or tag that makes no sense is tolerated, while a bad `read_by`, container or thumb
    // refuses the whole line. 4294967296 is one more than 32 bits hold. When several keys are
    // missing, the message names the first in field order, here `size` before `thumb`.
    const Case cases[] = {
        {"no read_by reads 0", line(""), ""},
        {"read_by -1", line(R"("read_by":-1,)"), "invalid value: integer `-1`, expected u32"},
        {"read_by too large", line(R"("read_by":4294967296,)"), "invalid value: integer `4294967296`, expected u32"},
        {"stamp a string", line(R"("stamp":"x",)"), ""},
        {"stamp empty object", line(R"("stamp":{},)"), ""},
        {"stamp of unknown kind", line(R"("stamp":{"kind":"apfs"},)"), ""},
        {"tag null", line(R"("tag":null,)"), ""},
        {"tag a number", line(R"("tag":5,)"), ""},
        {"container as one-key object",
         R"({"id":"a","size":1,"mtime_ms":2,"container":{"png":null},"meta":{"Err":{"why":"no-exif"}},"thumb":{"thumb":"pending"},"code":{"code":"pending"}})",
         ""},
        {"container upper case",
         R"({"id":"a","size":1,"mtime_ms":2,"container":"JPEG","meta":{"Err":{"why":"no-exif"}},"thumb":{"thumb":"pending"},"code":{"code":"pending"}})",
         "unknown variant `JPEG`, expected one of `jpeg`, `png`, `tiff`, `cr3`"},
        {"id twice", line(R"("id":"b",)"), "duplicate field `id`"},
        {"extra key", line(R"("note":[1,2],)"), ""},
        {"made without from",
         R"({"id":"a","size":1,"mtime_ms":2,"container":"jpeg","meta":{"Err":{"why":"no-exif"}},"thumb":{"thumb":"made"},"code":{"code":"pending"}})",
         "missing field `from`"},
        {"none with rung first",
         R"({"id":"a","size":1,"mtime_ms":2,"container":"jpeg","meta":{"Err":{"why":"no-exif"}},"thumb":{"thumb":"pending"},"code":{"rung":"third","code":"none"}})",
         ""},
        {"size and thumb missing",
         R"({"id":"a","mtime_ms":2,"container":"jpeg","meta":{"Err":{"why":"no-exif"}},"code":{"code":"pending"}})",
         "missing field `size`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = photo_row::decode(c.text);
        if (c.refusal.empty()) {
            EXPECT_TRUE(row) << row.error().message();
        } else {
            ASSERT_FALSE(row);
            EXPECT_EQ(row.error().message(), c.refusal);
        }
    }
    EXPECT_EQ(photo_row::decode(line("")).value().read_by, 0u);
    // The unreadable stamp is read as no stamp, which in turn keeps such a row from being reused.
    EXPECT_FALSE(photo_row::decode(line(R"("stamp":"x",)")).value().stamp);
    // Entries 8 and 13 are picked by position: the container given as a one-key object, and the
    // code whose `rung` comes before its `code`.
    EXPECT_EQ(photo_row::decode(cases[8].text).value().container, photo::Container::png);
    EXPECT_EQ(photo_row::decode(cases[13].text).value().code, (CodeState{CodeState::None{photo::qr::Rung::third}}));
    // A tag that does not interpret, or says "not-read", is no tag: the row
    // reads without one and writes back without the key.
    for (std::string_view tag :
         {R"("tag":5,)", R"("tag":{"is":"bogus"},)", R"("tag":{"is":"not-read"},)", R"("tag":null,)"}) {
        SCOPED_TRACE(tag);
        auto row = photo_row::decode(line(tag));
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->tag);
        EXPECT_EQ(photo_row::encode(*row), photo_row::encode(photo_row::decode(line("")).value()));
    }
    // The same rule holds for a row built in memory: a tag of "not read" is left out when writing.
    PhotoRow not_read = photo_row::decode(line("")).value();
    not_read.tag = photo::TagState::not_read();
    EXPECT_EQ(photo_row::encode(not_read).find("\"tag\""), std::string::npos);
    // Malformed JSON inside the stamp fails the line.
    EXPECT_FALSE(photo_row::decode(R"({"id":"a","stamp":{"kind":)"));
}

TEST(PhotoRowReuse, NeedsAMatchingStampAndTheCurrentReading) {
    PhotoRow row = fresh_row();
    // Only the device number differs from the sample, 9 against 1, and the stamp must still match.
    const FileStamp moved_device{FileStamp::Unix{9, 2, 3, 4}};
    EXPECT_TRUE(photo_row::reusable(row, 1234, -5, moved_device));
    EXPECT_FALSE(photo_row::reusable(row, 1235, -5, moved_device));
    // One nanosecond of difference in the change time is enough to refuse the row.
    EXPECT_FALSE(photo_row::reusable(row, 1234, -5, FileStamp{FileStamp::Unix{1, 2, 3, 5}}));
    // The stamp still matches, but an older reading number rules out reuse.
    row.read_by = 1;
    EXPECT_FALSE(photo_row::reusable(row, 1234, -5, moved_device));
    row.read_by = 2;
    // `reusable` asks for more than `still_describes`; both turn down a stamp that differs.
    EXPECT_TRUE(photo_row::still_describes(row, 1234, -5, moved_device));
    EXPECT_FALSE(photo_row::still_describes(row, 1234, -5, FileStamp{FileStamp::Unix{1, 2, 3, 5}}));
    row.stamp.reset();
    // Reuse needs a stamp on the row itself, even when size and mtime agree.
    EXPECT_FALSE(photo_row::reusable(row, 1234, -5, moved_device));
    // The sheet's check takes a row without a stamp on size and mtime alone.
    EXPECT_TRUE(photo_row::still_describes(row, 1234, -5, std::nullopt));
    EXPECT_FALSE(photo_row::still_describes(row, 1234, -6, std::nullopt));
}

}  // namespace
}  // namespace zev::scan
