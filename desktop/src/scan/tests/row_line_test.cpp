// The quick reading of `photos.jsonl` lines against the strict reader: for
// every line, written or damaged, a row read quickly is the row the strict
// reader gives, and a line the quick reading declines keeps the strict
// reader's answer and message.
#include "desktop/src/scan/row_line.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zev::scan {

using scan_dir::FileStamp;
namespace ZEV_TEST_FILE {

// Parses the line into a whole JSON value first and then interprets it, giving the error of
// whichever stage fails. This never goes through the quick reading, so it can serve as the
// yardstick for `decode`.
json::Result<PhotoRow> strictly(std::string_view line) {
    auto value = json::parse(line);
    if (!value) return std::unexpected(value.error());
    return photo_row::read(*value);
}

// `decode` answers what the strict reader answers, value or message.
void same_as_strict(std::string_view line) {
    const auto decoded = photo_row::decode(line);
    const auto strict = strictly(line);
    // Both sides must agree on success before either is dereferenced. A failed ASSERT leaves only
    // this helper, and the calling test goes on with its next line.
    ASSERT_EQ(decoded.has_value(), strict.has_value()) << line;
    if (decoded) {
        EXPECT_EQ(*decoded, *strict) << line;
    } else {
        EXPECT_EQ(decoded.error().message(), strict.error().message()) << line;
    }
    // The check runs one way: the quick reading may decline any line, but what it accepts the
    // strict reader must accept too, with an equal row.
    if (const auto quick = photo_row::read_written_form(line)) {
        ASSERT_TRUE(strict.has_value()) << "read quickly, refused strictly: " << line;
        EXPECT_EQ(*quick, *strict) << line;
    }
}

// The tests below search the encoded line for these very values, such as `"size":24000123`, so a
// change here must be repeated in their tables. `physical_id` and `stamp` stay unset, which makes
// the line begin with `{"id"`.
PhotoRow base_row() {
    PhotoRow row;
    row.id = "Day 1/IMG_0001.JPG";
    row.size = 24'000'123;
    row.mtime_ms = 1'714'557'600'123;
    row.meta = photo::PhotoMeta{"Canon EOS R5", "0123", 1'714'557'600'000, false, 1, 8192, 5464};
    row.thumb = ThumbState{ThumbState::Made{TileSource::header}};
    row.code = CodeState{CodeState::NotACandidate{}};
    row.tag = photo::TagState::untagged();
    row.read_by = 2;
    return row;
}

// Every form the writer makes, one change from the usual row at a time.
std::vector<PhotoRow> written_rows() {
    std::vector<PhotoRow> rows;
    // Starts from a fresh base row each time, so changes never add up and a failure points to one
    // form.
    auto with = [&rows](auto change) {
        PhotoRow row = base_row();
        change(row);
        rows.push_back(std::move(row));
    };
    with([](PhotoRow&) {});
    with([](PhotoRow& r) { r.physical_id = "Day 1/img_0001.jpg"; });
    // 999'999'999 is the largest count of nanoseconds within a second.
    with([](PhotoRow& r) { r.stamp = FileStamp{FileStamp::Unix{2049, 7'340'033, 1'714'557'600, 999'999'999}}; });
    with([](PhotoRow& r) { r.stamp = FileStamp{FileStamp::Unix{0, 0, -3, 0}}; });
    with([](PhotoRow& r) { r.stamp = FileStamp{FileStamp::Content{}}; });
    with([](PhotoRow& r) { r.container = photo::Container::cr3; });
    with([](PhotoRow& r) { r.container = photo::Container::png; });
    // Empty strings, a negative time and absent dimensions together: these must come back as empty
    // or absent, not as some default.
    with([](PhotoRow& r) { r.meta = photo::PhotoMeta{"", "", -1, true, 8, std::nullopt, std::nullopt}; });
    with([](PhotoRow& r) {
        r.meta = photo::MetaReading(std::unexpect, photo::Unreadable{photo::Unreadable::Why::Io, "denied"});
    });
    with([](PhotoRow& r) {
        r.meta = photo::MetaReading(std::unexpect, photo::Unreadable{photo::Unreadable::Why::NoExif, ""});
    });
    with([](PhotoRow& r) {
        r.meta = photo::MetaReading(std::unexpect,
                                    photo::Unreadable{photo::Unreadable::Why::Container, "Unknown image format"});
    });
    with([](PhotoRow& r) {
        r.meta = photo::MetaReading(std::unexpect, photo::Unreadable{photo::Unreadable::Why::Io, ""});
    });
    with([](PhotoRow& r) { r.thumb = ThumbState{ThumbState::Pending{}}; });
    with([](PhotoRow& r) { r.thumb = ThumbState{ThumbState::Made{TileSource::full_decode}}; });
    // The quotes inside the message have to be escaped in JSON, unlike the plain "too big" that
    // follows.
    with([](PhotoRow& r) { r.thumb = ThumbState{ThumbState::Failed{"Io(\"no\")"}}; });
    with([](PhotoRow& r) { r.thumb = ThumbState{ThumbState::Failed{"too big"}}; });
    with([](PhotoRow& r) { r.code = CodeState{CodeState::Pending{}}; });
    with([](PhotoRow& r) { r.code = CodeState{CodeState::None{photo::qr::Rung::ladder}}; });
    with(
        [](PhotoRow& r) { r.code = CodeState{CodeState::Decoded{1'700'000'000'000, "0042", photo::qr::Rung::third}}; });
    with([](PhotoRow& r) { r.tag.reset(); });
    with([](PhotoRow& r) { r.tag = photo::TagState::unresolved(); });
    with([](PhotoRow& r) { r.tag = photo::TagState::unreadable(); });
    with([](PhotoRow& r) {
        r.tag = photo::TagState::of({SubjectId{3}, SubjectId{9}}, photo::Against{1, 2, 5, std::nullopt});
    });
    with([](PhotoRow& r) { r.tag = photo::TagState::unknown(photo::Against{}); });
    // Mixes escaped quotes with letters outside ASCII, which take more than one byte each in
    // UTF-8.
    with([](PhotoRow& r) { r.id = "Tag \"é\"/ü.jpg"; });
    // From here on the numbers sit at the ends of their types, where a reader that builds them
    // digit by digit is closest to overflowing.
    with([](PhotoRow& r) { r.size = std::numeric_limits<std::uint64_t>::max(); });
    with([](PhotoRow& r) { r.mtime_ms = std::numeric_limits<std::int64_t>::min(); });
    with([](PhotoRow& r) { r.mtime_ms = std::numeric_limits<std::int64_t>::max(); });
    with([](PhotoRow& r) { r.read_by = std::numeric_limits<std::uint32_t>::max(); });
    with([](PhotoRow& r) { r.read_by = 0; });
    return rows;
}

TEST(RowLine, EveryWrittenFormReadsBackAsWritten) {
    // Counts the rows the quick reading accepts. Correct results alone would not show that it had
    // stopped accepting anything, because `decode` would still answer through the strict reader.
    // With thirty rows and six allowed to decline, at least 24 must be quick.
    std::size_t quick = 0;
    for (const PhotoRow& row : written_rows()) {
        const std::string line = photo_row::encode(row);
        same_as_strict(line);
        EXPECT_EQ(photo_row::decode(line).value(), row) << line;
        if (photo_row::read_written_form(line)) ++quick;
    }
    // The usual forms are read without the strict reader; only escapes,
    // other stamps and tags with codes take it.
    EXPECT_GE(quick, written_rows().size() - 6);
    // The count does not say which rows were declined, so the usual row and one without metadata
    // are checked by themselves.
    EXPECT_TRUE(photo_row::read_written_form(photo_row::encode(base_row())));
    PhotoRow unreadable = base_row();
    unreadable.meta = photo::MetaReading(std::unexpect, photo::Unreadable{photo::Unreadable::Why::Container, "x"});
    EXPECT_TRUE(photo_row::read_written_form(photo_row::encode(unreadable)));
}

TEST(RowLine, LinesNotAsWrittenKeepTheStrictAnswer) {
    const std::string line = photo_row::encode(base_row());
    // Each pair replaces a piece of the written line. 18446744073709551616 is one past the largest
    // unsigned 64-bit value, and the two long `mtime_ms` values lie one outside the signed range
    // at either end. Not all of the results are bad lines: a space after a colon, a missing
    // `read_by` or an extra key is fine for the strict reader, but the writer never produces it,
    // so the quick reading must leave it alone.
    const std::vector<std::pair<std::string, std::string>> changes{
        {R"("size":24000123)", R"("size":024000123)"},
        {R"("size":24000123)", R"("size":24000123.0)"},
        {R"("size":24000123)", R"("size":2.4e7)"},
        {R"("size":24000123)", R"("size":-1)"},
        {R"("size":24000123)", R"("size":18446744073709551616)"},
        {R"("mtime_ms":1714557600123)", R"("mtime_ms":-0)"},
        {R"("mtime_ms":1714557600123)", R"("mtime_ms":9223372036854775808)"},
        {R"("mtime_ms":1714557600123)", R"("mtime_ms":-9223372036854775809)"},
        {R"("mtime_ms":1714557600123)", R"("mtime_ms": 1714557600123)"},
        {R"("orientation":1)", R"("orientation":256)"},
        {R"("width":8192)", R"("width":4294967296)"},
        {R"("read_by":2)", R"("read_by":4294967296)"},
        {R"("id":"Day 1/IMG_0001.JPG")", R"("id":"Day 1\/IMG_0001.JPG")"},
        {R"("id":"Day 1/IMG_0001.JPG")", "\"id\":\"Day 1\tIMG\""},
        {R"("id":"Day 1/IMG_0001.JPG")", R"("id":"a","id":"b")"},
        {R"("container":"jpeg")", R"("container":"gif")"},
        {R"("thumb":{"thumb":"made","from":"header"})", R"("thumb":{"thumb":"made","from":"header","x":1})"},
        {R"("thumb":{"thumb":"made","from":"header"})", R"("thumb":{"from":"header","thumb":"made"})"},
        {R"("code":{"code":"not-a-candidate"})", R"("code":{"code":"none","rung":"rope"})"},
        {R"("tag":{"is":"untagged"})", R"("tag":{"is":"not-read"})"},
        {R"("tag":{"is":"untagged"})", R"("tag":{"is":"untagged","extra":true})"},
        {R"("tag":{"is":"untagged"})", R"("tag":null)"},
        {R"("subsecond":false)", R"("subsecond":0)"},
        {R"(,"read_by":2})", R"(})"},
        {R"(,"read_by":2})", R"(,"read_by":2,"more":1})"},
        {R"(,"read_by":2})", R"(,"read_by":2} )"},
        {R"(,"read_by":2})", R"(,"read_by":2}x)"},
        {R"({"id")", R"({"stamp":null,"id")"},
    };
    // A file without metadata: the detail only with the reasons that have one.
    PhotoRow unreadable = base_row();
    unreadable.meta = photo::MetaReading(std::unexpect, photo::Unreadable{photo::Unreadable::Why::Container, "x"});
    const std::string unreadable_line = photo_row::encode(unreadable);
    const std::string container = R"({"Err":{"why":"container","detail":"x"}})";
    // Covers a detail that is missing, one given with `no-exif`, members in another order, an
    // unknown reason, extra members, and `Err` as a bare string or next to `Ok`.
    const std::vector<std::string> unreadable_metas{
        R"({"Err":{"why":"container"}})",
        R"({"Err":{"why":"no-exif","detail":"x"}})",
        R"({"Err":{"why":"no-exif","detail":null}})",
        R"({"Err":{"detail":"x","why":"container"}})",
        R"({"Err":{"why":"lost"}})",
        R"({"Err":{"why":"io","detail":"x","more":1}})",
        R"({"Err":"io"})",
        R"({"Err":{"why":"io","detail":"x"},"Ok":null})",
    };
    // If the piece were not found, `replace` would be handed `npos` and throw, so the test stops
    // here with a plain failure.
    ASSERT_NE(unreadable_line.find(container), std::string::npos);
    for (const std::string& meta : unreadable_metas) {
        std::string changed = unreadable_line;
        changed.replace(changed.find(container), container.size(), meta);
        // Agreement with the strict reader is not enough: the quick reading must also have
        // declined the line.
        EXPECT_FALSE(photo_row::read_written_form(changed)) << changed;
        same_as_strict(changed);
    }
    for (const auto& [from, to] : changes) {
        const auto at = line.find(from);
        // Names the piece that is no longer in the line, which happens when the base row or the
        // writer changes without this table.
        ASSERT_NE(at, std::string::npos) << from;
        std::string changed = line;
        changed.replace(at, from.size(), to);
        EXPECT_FALSE(photo_row::read_written_form(changed)) << changed;
        same_as_strict(changed);
    }
}

TEST(RowLine, EveryCutOrDroppedByteKeepsTheStrictAnswer) {
    // The stamp and the decoded code are added so that the cuts below also fall inside those two
    // parts.
    PhotoRow row = base_row();
    row.stamp = FileStamp{FileStamp::Unix{2049, 7'340'033, 1'714'557'600, 5}};
    row.code = CodeState{CodeState::Decoded{1'700'000'000'000, "0042", photo::qr::Rung::third}};
    const std::string line = photo_row::encode(row);
    // Goes through every byte position twice over: once ending the line there, and once taking out
    // only that byte.
    for (std::size_t at = 0; at < line.size(); ++at) {
        // The first cut is the empty text, and the last lacks only the closing brace.
        same_as_strict(std::string_view(line).substr(0, at));
        // Dropping a byte can leave a valid line: without its first digit, 24000123 becomes
        // 4000123. Both readers must then accept the line and agree on the changed value.
        std::string dropped = line;
        dropped.erase(at, 1);
        same_as_strict(dropped);
    }
}

}  // namespace
}  // namespace zev::scan
