/*
 * Exercises the line-file functions on files written into a fresh temporary folder for each test
 * that needs one. Reading goes through read_lines with a decoder, so the decoder judges complete
 * lines and a torn tail alike. append_lines is given text and no decoder, and there a tail is kept
 * or cut by whether it parses as JSON. Results carry errors as values, so the tests first settle
 * success or failure and then look at the content or the error.
 */
#include "store/fs/jsonl.hpp"

#include "store/fs/tests/support/temp_dir.hpp"
#include "core/support/try.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace zev::fs {
namespace ZEV_TEST_FILE {

using zev::fs::testing::slurp;
using zev::fs::testing::spit;

using fs::testing::TempDir;

// Records are objects with an integer "n".
json::Result<std::int64_t> decode_n(std::string_view line) {
    // A failed step returns its error at once, so text that is not JSON and an object without "n"
    // both end as a failed decode.
    auto value = ZEV_TRY(json::parse(line));
    auto record = ZEV_TRY(json::Record::open(value, "Line", {"n"}));
    return record.required("n", json::read_i64);
}

TEST(JsonLinesRead, CutsAtLineFeedsAndForgivesOnlyATornLastLine) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<std::int64_t> records;  // when it reads
        bool invalid = false;
    };
    // The final line feed decides what a bad line means. After a good record, a bare {} is dropped
    // as torn, while {} followed by a line feed is a complete line and fails the whole read.
    const Case cases[] = {
        {"empty file", "", {}},
        {"one line", "{\"n\":1}\n", {1}},
        {"unterminated record still counts", "{\"n\":1}", {1}},
        {"torn tail dropped", "{\"n\":1}\n{\"n\":", {1}},
        {"torn tail that misses a field dropped", "{\"n\":1}\n{}", {1}},
        {"crlf lines read", "{\"n\":1}\r\n{\"n\":2}\r\n", {1, 2}},
        {"repeated record returned twice", "{\"n\":1}\n{\"n\":1}\n", {1, 1}},
        {"only a line feed", "\n", {}, true},
        {"blank line between records", "{\"n\":1}\n\n{\"n\":2}\n", {}, true},
        {"two objects on a line", "{\"n\":1}{\"n\":2}\n", {}, true},
        {"complete line missing a field", "{}\n", {}, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir / "f.jsonl", c.text);
        auto read = read_lines(dir / "f.jsonl", decode_n);
        if (c.invalid) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind(), LinesError::Kind::invalid_data);
        } else {
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(*read, c.records);
        }
    }
}

TEST(JsonLinesRead, MissingFileIsNoRecordsAndADirectoryIsAnError) {
    TempDir dir;
    auto missing = read_lines(dir / "absent.jsonl", decode_n);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    // A path that exists but is no readable file must not pass for an absent one, which would look
    // like an empty list of records.
    std::filesystem::create_directory(dir / "d.jsonl");
    auto directory = read_lines(dir / "d.jsonl", decode_n);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().kind(), LinesError::Kind::io);
}

// What follows a prefix: the prefix is compared block by block, so a
// difference past the first block, or a file shorter than the prefix, must
// read as not beginning with it.
TEST(ReadAfter, TheBytesAfterAPrefixOnlyWhenTheFileBeginsWithIt) {
    TempDir dir;
    std::string big(700'000, 'x');
    // Every 97th byte gets a varying letter, 'a' at 0 and 't' at 97 (97 % 26 is 19), so the text
    // is not one uniform run that would match itself at a wrong offset.
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
    spit(dir / "f", big + "tail");
    std::string off = big;
    off[big.size() - 5] = '!';  // in the third block of the comparison
    struct Case {
        std::string prefix;
        std::optional<std::string> after;
    };
    // An empty string and no value differ here: a prefix equal to the whole file leaves "" after
    // it, while a prefix that does not match leaves nullopt.
    const Case cases[] = {
        {"", big + "tail"},         {big.substr(0, 3), big.substr(3) + "tail"},
        {big, std::string("tail")}, {big + "tail", std::string()},
        {off, std::nullopt},        {big + "tails", std::nullopt},  // longer than the file
    };
    for (const Case& c : cases) {
        auto got = read_after(dir / "f", c.prefix);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, c.after) << "prefix of " << c.prefix.size() << " bytes";
    }
    // An absent file is a success holding no value, even for the empty prefix that any existing
    // file begins with; a directory is an error.
    auto absent = read_after(dir / "absent", "");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    std::filesystem::create_directory(dir / "d");
    EXPECT_FALSE(read_after(dir / "d", ""));
}

TEST(JsonLinesRead, InvalidLineCarriesTheDecodersMessage) {
    TempDir dir;
    spit(dir / "f.jsonl", "{\"n\":1}\n{\"m\":2}\n");
    auto read = read_lines(dir / "f.jsonl", decode_n);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "missing field `n`");
}

TEST(JsonLinesAppend, MendsATornTailBeforeWriting) {
    struct Case {
        std::string_view name;
        std::string before;
        std::string after;
    };
    // Lines longer than the blocks the tail is looked for in.
    const std::string long_line = "{\"s\":\"" + std::string(100'000, 'x') + "\"}";
    // The long line has 100,008 bytes, and its first 90,000 lack the closing quote and brace, so
    // that tail cannot parse and is cut. The uncut line has no "n" and is still kept, since being
    // valid JSON is enough.
    const Case cases[] = {
        {"long torn tail is cut", "{\"n\":1}\n" + long_line.substr(0, 90'000), "{\"n\":1}\n{\"n\":9}\n"},
        {"long tail that parses gets its line feed", "{\"n\":1}\n" + long_line,
         "{\"n\":1}\n" + long_line + "\n{\"n\":9}\n"},
        {"long first line, torn second", long_line + "\n{\"n", long_line + "\n{\"n\":9}\n"},
        {"new file", "", "{\"n\":9}\n"},
        {"clean end", "{\"n\":1}\n", "{\"n\":1}\n{\"n\":9}\n"},
        {"torn unparsable tail is cut", "{\"n\":1}\n{\"n\":", "{\"n\":1}\n{\"n\":9}\n"},
        {"tail that parses gets its line feed", "{\"n\":1}\n{\"n\":2}", "{\"n\":1}\n{\"n\":2}\n{\"n\":9}\n"},
        {"whole file torn", "{\"n", "{\"n\":9}\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the file the previous one left; an empty "before" then tests
        // creation.
        std::filesystem::remove(dir / "f.jsonl");
        if (!c.before.empty()) spit(dir / "f.jsonl", c.before);
        ASSERT_TRUE(append_lines(dir / "f.jsonl", "{\"n\":9}\n", false));
        EXPECT_EQ(slurp(dir / "f.jsonl"), c.after);
    }
}

TEST(JsonLinesAppend, EmptyAppendCreatesTheFileAndMendsItsTail) {
    TempDir dir;
    ASSERT_TRUE(append_lines(dir / "new.jsonl", "", true));
    EXPECT_TRUE(std::filesystem::exists(dir / "new.jsonl"));
    EXPECT_EQ(slurp(dir / "new.jsonl"), "");
    spit(dir / "torn.jsonl", "{\"n\":1}\n{\"n");
    // Even with nothing to append, the torn {"n is cut back to the end of the last complete line.
    ASSERT_TRUE(append_lines(dir / "torn.jsonl", "", false));
    EXPECT_EQ(slurp(dir / "torn.jsonl"), "{\"n\":1}\n");
}

TEST(JsonLinesAppend, ALastByteThatReadsAsNothingIsAnUnexpectedEnd) {
    // A kernel attribute file claims 4096 bytes and holds a few: the read of
    // its "last byte" returns nothing.
    const char* attribute = "/sys/devices/system/cpu/online";
    Fd fd(::open(attribute, O_RDONLY | O_CLOEXEC));
    // The attribute file belongs to Linux sysfs, so a machine that cannot open it skips the test.
    if (!fd) GTEST_SKIP() << "no " << attribute << " here";
    auto mended = mend_tail(fd.get());
    ASSERT_FALSE(mended);
    EXPECT_TRUE(mended.error().is_unexpected_end());
    EXPECT_EQ(mended.error().message(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace zev::fs
