/*
 * Checks the written JSON form of a ledger row in both directions. Text goes through read_row to a
 * Row and, where it is accepted, usually back through write_row, so the two functions are held to
 * the same key order, spelling and set of optional parts. The writer is strict about one form,
 * while the reader takes several spellings of the same row. Refused lines are compared by their
 * exact message. The tests share no state and touch no files, so they can run in any order.
 */
#include "desktop/src/upload_record/row.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace zev::upload::ledger {
namespace ZEV_TEST_FILE {

// One line of every kind in its written form, the optional parts both
// present and left out.
constexpr std::string_view canonical[] = {
    R"({"at_ms":1718000000000,"kind":"begun","frames":120})",
    R"({"at_ms":1718000000000,"kind":"begun"})",
    R"({"at_ms":1718000900000,"kind":"ended","how":"read-back"})",
    R"({"at_ms":-5,"kind":"ended","how":"discarded","failed":["a.jpg","b.jpg"],"failures":[{"frame":"a.jpg","why":{"failure":"refused","status":413},"passwords":[7,8],"group":true},{"frame":"b.jpg","why":{"failure":"not-sent","refusal":"code-remains"}}]})",
    R"({"at_ms":1,"kind":"ended","how":"read-back","failed":["c"],"failures":[{"frame":"c","why":{"failure":"unreadable"}},{"frame":"d","why":{"failure":"not-filed","status":0}},{"frame":"e","why":{"failure":"filings-will-not-read"}},{"frame":"f","why":{"failure":"never-answered","status":502}},{"frame":"g","why":{"failure":"did-not-settle"}},{"frame":"h","why":{"failure":"unplaced"}}]})",
    R"({"at_ms":2,"kind":"planned","bytes":52428800,"subjects":[{"password":11,"subject":-3},{"password":12,"subject":4}]})",
    R"({"at_ms":2,"kind":"planned","bytes":0})",
    R"({"at_ms":3,"kind":"named","frame":"x/ü.jpg","album":-9,"name":"Anna \"A\".jpg"})",
    R"({"at_ms":4,"kind":"sending","frame":"a.jpg","album":5,"name":"a.jpg","sha256":"00ff","sent":{"size":10,"crc":4294967295},"original":{"size":12,"crc":0},"replacing":null})",
    R"({"at_ms":4,"kind":"sending","frame":"a.jpg","album":5,"name":"a.jpg","sha256":"00ff","sent":{"size":10,"crc":1},"original":{"size":10,"crc":1},"replacing":"0f8fad5b-d9cb-469f-a165-70867728950e","order":4294967295,"album_name":"Class 4B"})",
    R"({"at_ms":5,"kind":"answered","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
    R"({"at_ms":6,"kind":"failed","frame":"a.jpg"})",
    R"({"at_ms":6,"kind":"failed","frame":"a.jpg","cut":true})",
    R"({"at_ms":7,"kind":"adopted","frame":"a.jpg","album":5,"name":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","sha256":"ab","sent":{"size":1,"crc":2},"original":{"size":3,"crc":4},"ours":true})",
    R"({"at_ms":7,"kind":"adopted","frame":"a.jpg","album":5,"name":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","sha256":"ab","sent":{"size":1,"crc":2},"original":{"size":3,"crc":4}})",
    R"({"at_ms":8,"kind":"filed","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","passwords":[]})",
    R"({"at_ms":9,"kind":"read-back","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","passwords":[1,2]})",
    R"({"at_ms":10,"kind":"refused","frame":"a.jpg","sha256":"ab","why":"unreadable"})",
    R"({"at_ms":11,"kind":"to-fix","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"a.jpg","fix":"move","from":1,"to":2,"about":{"filed":[1],"wanted":[2],"group":true,"album":"Class 1","belongs_in":"Class 2"}})",
    R"({"at_ms":11,"kind":"to-fix","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"a.jpg","fix":"replace-code","from":1,"to":2})",
    R"({"at_ms":11,"kind":"to-fix","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"a.jpg","fix":"delete","why":"kind-changed","about":{"album":"X"}})",
    R"({"at_ms":11,"kind":"to-fix","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"a.jpg","fix":"maybe-duplicate"})",
    R"({"at_ms":12,"kind":"read-back-due","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","mismatch":true})",
    R"({"at_ms":12,"kind":"read-back-due","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
    R"({"at_ms":13,"kind":"gone","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
    R"({"at_ms":14,"kind":"fix-seen","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
    R"({"at_ms":15,"kind":"moved","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","album":6,"name":"b.jpg","adopted":true})",
    R"({"at_ms":16,"kind":"stored","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","sent":{"size":1,"crc":2},"stored":{"size":1,"crc":3}})",
    R"({"at_ms":17,"kind":"fix-done","frame":"a.jpg","photo":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
    R"({"at_ms":18,"kind":"spent","bytes":18446744073709551615,"active_ms":61000})",
    R"({"at_ms":19,"kind":"let-go","to_fix":3,"failed":0})",
    R"({"at_ms":20,"kind":"stopped","remedy":{"remedy":"free-space","needed":100,"free":5},"cause":{"cause":"no-room","needed":100,"free":5}})",
    R"({"at_ms":20,"kind":"stopped","remedy":{"remedy":"album-for-everyone","albums":[]},"cause":{"cause":"into-album-for-everyone","albums":[]}})",
    R"({"at_ms":20,"kind":"stopped","remedy":{"remedy":"contact-support"},"cause":{"cause":"refused","error":"refused-418"}})",
    R"({"at_ms":20,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"album-will-not-list","album":"9001"}})",
    R"({"at_ms":20,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"faulted","status":503}})",
    R"({"at_ms":20,"kind":"stopped","remedy":{"remedy":"sign-in-again"},"cause":{"cause":"ledger-not-kept","why":"No space left on device"}})",
    R"({"at_ms":21,"kind":"cleared"})",
};

// Takes each canonical line from text to Row and back to text. A key written in another order, an
// optional part written when it is absent, or a number that loses digits makes the result differ
// from the input. The `spent` line, for instance, carries 18446744073709551615, the largest
// unsigned 64-bit value, which would not survive a trip through a double.
TEST(UploadRow, EveryKindWritesBackByteForByte) {
    // These views are still compared after the row they came from is gone, so the name that kind()
    // gives must not live inside the row.
    std::set<std::string_view> kinds;
    for (std::string_view line : canonical) {
        SCOPED_TRACE(line);
        auto row = read_row(line);
        // The row is dereferenced below, so a failed read has to end the test here instead of
        // being counted and passed over.
        ASSERT_TRUE(row) << row.error().message();
        EXPECT_EQ(write_row(*row), line);
        kinds.insert(row->event.kind());
    }
    // Several lines share a kind, so the set counts distinct names: 22 here, one for each
    // alternative of the variant. A new alternative without a canonical line makes the two numbers
    // differ and fails the test.
    EXPECT_EQ(kinds.size(), std::variant_size_v<Event::Kinds>);
}

TEST(UploadRow, EmptyOptionalPartsAreLeftOutAndRequiredEmptyOnesWritten) {
    auto photo = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(write_row({1, Event::Begun{}}), R"({"at_ms":1,"kind":"begun"})");
    // Both lists of an ended row are empty here and both keys vanish, so a reader has to take a
    // missing list as an empty one.
    EXPECT_EQ(write_row({1, Event::Ended{Settled::read_back, {}, {}}}),
              R"({"at_ms":1,"kind":"ended","how":"read-back"})");
    // An empty password list is still written as `[]`, because the reader refuses a filed row that
    // lacks the key, as the table of malformed lines shows.
    EXPECT_EQ(
        write_row({1, Event::Filed{"f", photo, {}}}),
        R"({"at_ms":1,"kind":"filed","frame":"f","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","passwords":[]})");
    // A default FixAbout drops the whole `about` object; it is not written as an empty one.
    EXPECT_EQ(
        write_row({1, Event::ToFix{"f", photo, "n", Fix{Fix::Move{PasswordId{1}, PasswordId{2}}}, FixAbout{}}}),
        R"({"at_ms":1,"kind":"to-fix","frame":"f","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","fix":"move","from":1,"to":2})");
    // The three trailing optionals are all empty but do not come out alike: `replacing` is written
    // as null, while `order` and `album_name` are left out.
    Event::Sending first{"f", AlbumId{1}, "n", "d", {1, 2}, {1, 2}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(
        write_row({1, first}),
        R"({"at_ms":1,"kind":"sending","frame":"f","album":1,"name":"n","sha256":"d","sent":{"size":1,"crc":2},"original":{"size":1,"crc":2},"replacing":null})");
}

// Feeds the reader rows that the writer would not produce but that still carry one clear meaning,
// and checks what they mean either by writing them back or by looking at the fields.
TEST(UploadRow, ReaderForgivesOrderUnknownKeysNullsAndCase) {
    // "kind" last, an unknown key at every level, nulls for optional values.
    auto row = read_row(
        R"(  {"frame":"a","photo":"0F8FAD5B-D9CB-469F-A165-70867728950E","extra":[1],"passwords":[3],"at_ms":4,"kind":"filed"} )");
    ASSERT_TRUE(row) << row.error().message();
    // Writing the row back shows what was normalised: the photo id is now lower case, `extra` is
    // gone and the keys stand in the writer's order. Since `kind` came last in the input, the
    // reader cannot count on knowing the kind when it meets the other fields.
    EXPECT_EQ(
        write_row(*row),
        R"({"at_ms":4,"kind":"filed","frame":"a","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","passwords":[3]})");

    // Covers two ways of saying "no value": `replacing` is missing altogether, while `order` and
    // `album_name` are null. The nested objects are loosened too, with an unknown `x` in `sent`
    // and the two keys of `original` swapped.
    auto sending = read_row(
        R"({"at_ms":1,"kind":"sending","frame":"f","album":1,"name":"n","sha256":"d","sent":{"size":1,"crc":2,"x":0},"original":{"crc":2,"size":1},"order":null,"album_name":null})");
    ASSERT_TRUE(sending) << sending.error().message();
    const auto& s = std::get<Event::Sending>(sending->event.value);
    EXPECT_FALSE(s.replacing);
    EXPECT_FALSE(s.order);
    EXPECT_FALSE(s.album_name);

    // The inner tags are as free in position as the outer one, since `error` stands before `cause`
    // here. Keys that the chosen variant does not use are skipped without a look at their type, so
    // `"albums":7` does no harm under `try-later`.
    auto stopped = read_row(
        R"({"at_ms":1,"kind":"stopped","cause":{"error":"x","cause":"not-kept"},"remedy":{"remedy":"try-later","albums":7}})");
    ASSERT_TRUE(stopped) << stopped.error().message();
    EXPECT_EQ(std::get<Event::Stopped>(stopped->event.value).cause, StopCause::plain(StopCause::Kind::not_kept));
}

// Pairs each bad line with the full message it must give. Comparing the whole text, and not just
// the failure, shows that a line is refused for the intended reason and not for some other slip in
// it.
TEST(UploadRow, MalformedLinesAreRefusedWithTheReadersMessage) {
    struct Case {
        std::string_view line;
        std::string_view message;
    };
    // Several entries sit just past a limit: 70000 is above 65535, the largest u16, `order` may
    // not be 0, and the photo ids are one digit short, have an underscore for a dash, or hold the
    // letter g. In the line with trailing text the object takes 28 characters and a space follows,
    // so the stray x is at column 30, counted from 1.
    constexpr Case cases[] = {
        {R"({"kind":"begun"})", "missing field `at_ms`"},
        {R"({"at_ms":1,"at_ms":2,"kind":"begun"})", "duplicate field `at_ms`"},
        {R"({"at_ms":1})", "missing field `kind`"},
        {R"({"at_ms":1,"kind":"begun","kind":"begun"})", "duplicate field `kind`"},
        {R"({"at_ms":1.5,"kind":"begun"})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"at_ms":1,"kind":"begun","frames":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"at_ms":1,"kind":"failed","frame":"a","frame":"b"})", "duplicate field `frame`"},
        {R"({"at_ms":1,"kind":"filed","frame":"a","photo":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
         "missing field `passwords`"},
        {R"({"at_ms":1,"kind":"gone","frame":"a","photo":"0f8fad5b-d9cb-469f-a165-70867728950"})", "not a photo id"},
        {R"({"at_ms":1,"kind":"gone","frame":"a","photo":"0f8fad5b_d9cb-469f-a165-70867728950e"})", "not a photo id"},
        {R"({"at_ms":1,"kind":"gone","frame":"a","photo":"0g8fad5b-d9cb-469f-a165-70867728950e"})", "not a photo id"},
        {R"({"at_ms":1,"kind":"sending","frame":"f","album":1,"name":"n","sha256":"d","sent":{"size":1,"crc":2},"original":{"size":1,"crc":2},"replacing":null,"order":0})",
         "invalid value: integer `0`, expected a nonzero u32"},
        {R"({"at_ms":1,"kind":"sending","frame":"f","album":1,"name":"n","sha256":"d","sent":{"size":1},"original":{"size":1,"crc":2}})",
         "missing field `crc`"},
        {R"({"at_ms":1,"kind":"to-fix","frame":"f","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","fix":"move","from":1})",
         "missing field `to`"},
        {R"({"at_ms":1,"kind":"to-fix","frame":"f","photo":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","fix":"delete","why":"nope"})",
         "unknown variant `nope`, expected one of `filed-under-somebody-else`, `in-another-album`, "
         "`no-longer-delivered`, `kind-changed`"},
        {R"({"at_ms":1,"kind":"ended","how":"paused"})",
         "unknown variant `paused`, expected `read-back` or `discarded`"},
        {R"({"at_ms":1,"kind":"ended","how":"read-back","failures":[{"frame":"a","why":{"failure":"refused"}}]})",
         "missing field `status`"},
        {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"no-room","free":1}})",
         "missing field `needed`"},
        {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"faulted","status":70000}})",
         "invalid value: integer `70000`, expected u16"},
        {R"({"at_ms":1,"kind":"stopped","remedy":"try-later","cause":{"cause":"unreachable"}})",
         "invalid type: string \"try-later\", expected internally tagged enum Remedy"},
        {R"({"at_ms":1,"kind":"cleared"} x)", "trailing characters at line 1 column 30"},
        {R"([1,"begun"])", "invalid type: sequence, expected struct Row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto row = read_row(c.line);
        // Asking a successful result for its error is undefined, so a line that reads by mistake
        // must stop the test before the message is compared.
        ASSERT_FALSE(row);
        EXPECT_EQ(row.error().message(), c.message);
    }
    // An unknown kind gets a message that goes on to list the known ones. Only its beginning is
    // compared, so the list may grow at its end without touching this test, but `begun` and
    // `ended` have to stay first.
    auto paused = read_row(R"({"at_ms":1,"kind":"paused"})");
    ASSERT_FALSE(paused);
    EXPECT_TRUE(paused.error().message().starts_with("unknown variant `paused`, expected one of `begun`, `ended`"));
}

}  // namespace
}  // namespace zev::upload::ledger
