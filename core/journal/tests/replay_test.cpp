/*
 * Checks reading, encoding, replaying and upgrading of journals against fixed lines whose bytes
 * and checksums are written out. Most tests join golden lines, damaged copies of them and lines
 * made by line_of into a file, replay it, and compare tear, issues, records and high water. In
 * golden_lines the header is at index 0, and the events with seq 1, 2 and 3 are at 1, 6 and 7;
 * many expected numbers follow from that. golden_lines copies header_line, so header_line has to
 * be defined first.
 */
#include "core/journal/replay.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/event/tests/support/events.hpp"

namespace zev::journal {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;

// Golden lines: checksums computed by an independent CRC-32.
const std::string header_line =
    "2dd1a9f5\t{\"record\":\"header\",\"format\":\"zev.device-journal\",\"version\":5,\"job_id\":7,\"studio_id\":3,"
    "\"device_id\":\"D\",\"actor_id\":\"person-1\"}\n";
// Each line is long and is written as several literals.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
const std::string golden_lines[] = {
    header_line,
    "2bd745e7\t{\"record\":\"event\",\"job_id\":7,\"device_id\":\"D\",\"seq\":1,\"wall_ms\":1700000000000,"
    "\"wall_offset_minutes\":60,\"monotonic_ms\":5001,\"boot_id\":\"boot\",\"kind\":{\"type\":\"tap\",\"subjects\":[{"
    "\"type\":\"issued\",\"subject_id\":4711},{\"type\":\"provisional\",\"device\":\"D\",\"seq\":1}]},\"actor_id\":"
    "\"person-1\"}\n",
    "23cc18fc\t{\"record\":\"clock_sample\",\"device_id\":\"D\",\"at_ms\":1700000000500,\"wall_offset_minutes\":60,"
    "\"monotonic_ms\":5500,\"boot_id\":\"boot\"}\n",
    "5b8ba72b\t{\"record\":\"calibration_mark\",\"device_id\":\"D\",\"at_ms\":1700000000600,\"wall_offset_minutes\":60,"
    "\"monotonic_ms\":5600,\"boot_id\":\"boot\"}\n",
    "ef7c141d\t{\"record\":\"roster_load\",\"device_id\":\"D\",\"at_ms\":1700000000700,\"digest\":{\"subjects\":2,"
    "\"checksum\":305419896}}\n",
    "937ff339\t{\"record\":\"studio_resolution\",\"device_id\":\"D\",\"at_ms\":1700000000800,\"studio_id\":3}\n",
    "71560b06\t{\"record\":\"event\",\"job_id\":7,\"device_id\":\"D\",\"seq\":2,\"wall_ms\":1700000001000,"
    "\"wall_offset_minutes\":60,\"monotonic_ms\":6000,\"boot_id\":\"boot\",\"kind\":{\"type\":\"subject_flag\","
    "\"subject\":{\"type\":\"issued\",\"subject_id\":4711},\"flag\":\"needs_review\",\"state\":\"raised\",\"after_ms\":"
    "null},\"actor_id\":\"person-1\"}\n",
    "f3a86a3c\t{\"record\":\"event\",\"job_id\":7,\"device_id\":\"D\",\"seq\":3,\"wall_ms\":1,\"wall_offset_minutes\":"
    "0,"
    "\"monotonic_ms\":1,\"boot_id\":\"b\",\"kind\":{\"type\":\"group_tap\",\"anchor\":1,\"field\":\"tab\\there "
    "\\\"q\\\" "
    "\\\\ \\u0001 \x7f \xc3\xa9\"},\"actor_id\":\"p\"}\n",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

std::string golden_file() {
    // Plain joining is enough, because each golden line carries its own LF.
    std::string file;
    for (const auto& line : golden_lines) file += line;
    return file;
}

// Takes any record kind by conversion to Record. value() throws when encoding fails, so a bad
// fixture ends the test instead of giving an empty line.
std::string line_of(const Record& record) { return encode(record).value(); }

// The defaults repeat the fields of header_line, so header() can be compared with the header read
// from the golden file. Tests vary just the version or the device.
Header header(std::uint32_t version = 5, std::string device = "D") {
    return Header{"zev.device-journal", version, JobId{7}, StudioId{3}, DeviceId{std::move(device)},
                  PersonId{"person-1"}};
}

// Guards the written format in both directions: each line must verify, read and encode to the same
// bytes. A changed key order, escape or number form would fail here, and so would files already
// written in the old form.
TEST(JournalGolden, EveryRecordKindReadsAndEncodesByteForByte) {
    for (const auto& line : golden_lines) {
        SCOPED_TRACE(line);
        // Cuts off the LF, which verified_body is told about by the flag instead.
        auto body = verified_body(std::string_view(line).substr(0, line.size() - 1), true);
        ASSERT_TRUE(body);
        auto record = read_record(*body);
        ASSERT_TRUE(record);
        EXPECT_EQ(encode(*record).value(), line);
    }
}

TEST(JournalGolden, ReplayOfTheGoldenFileIsClean) {
    const std::string file = golden_file();
    Replay r = replay(file);
    EXPECT_FALSE(r.tear);
    EXPECT_TRUE(r.issues.empty());
    ASSERT_TRUE(r.header);
    EXPECT_EQ(*r.header, header());
    EXPECT_EQ(r.claim, (FramingClaim{"zev.device-journal", 5}));
    EXPECT_EQ(r.records.size(), std::size(golden_lines));
    EXPECT_EQ(r.high_water, 3u);
    EXPECT_EQ(r.recovered_through(), 3u);
    // Encoding the records one after another must give the file back, which also proves that none
    // was lost, doubled or moved.
    std::string again;
    for (const auto& rec : r.records) again += line_of(rec);
    EXPECT_EQ(again, file);
}

// `record` comes first and the other keys keep a fixed order of their own, unlike the sorted keys
// that upgrade_framing writes.
TEST(JournalRecord, HeaderBodyIsCompactAndOrdered) {
    EXPECT_EQ(
        encode_body(header()).value(),
        R"({"record":"header","format":"zev.device-journal","version":5,"job_id":7,"studio_id":3,"device_id":"D","actor_id":"person-1"})");
}

// Shows where the reader gives way and where it doesn't. Key order, unknown members, trailing
// blanks, a null clock offset and a digest written as an array are accepted. A repeated `record`
// key, a second value, a tag in other letter case or a missing field is not. Limits come in pairs:
// version 4294967295 reads and 4294967296 doesn't, seq 1 reads and seq 0 doesn't. The format name
// isn't judged here, so "f" will do.
TEST(JournalRecord, ReaderTolerance) {
    struct Case {
        std::string_view body;
        bool reads;
    };
    const Case cases[] = {
        {R"({"actor_id":"p","device_id":"D","studio_id":3,"job_id":7,"version":5,"format":"f","record":"header","note":"x"})",
         true},
        {R"({"record":"header","format":"f","version":4294967295,"job_id":7,"studio_id":3,"device_id":"D","actor_id":"p"})",
         true},
        {R"({"record":"header","format":"f","version":4294967296,"job_id":7,"studio_id":3,"device_id":"D","actor_id":"p"})",
         false},
        {R"({"record":"header","format":"f","version":-1,"job_id":7,"studio_id":3,"device_id":"D","actor_id":"p"})",
         false},
        {R"({"record":"Header","format":"f","version":5,"job_id":7,"studio_id":3,"device_id":"D","actor_id":"p"})",
         false},
        {R"({"record":"studio_resolution","device_id":"D","at_ms":1,"studio_id":3}  	)", true},
        {R"({"record":"studio_resolution","device_id":"D","at_ms":1,"studio_id":3} {})", false},
        {R"({"record":"studio_resolution","record":"studio_resolution","device_id":"D","at_ms":1,"studio_id":3})",
         false},
        {R"({"device_id":"D","at_ms":1,"studio_id":3})", false},
        {R"({"record":"clock_sample","device_id":"D","at_ms":1,"wall_offset_minutes":null,"monotonic_ms":2,"boot_id":"b"})",
         true},
        {R"({"record":"clock_sample","device_id":"D","at_ms":1,"wall_offset_minutes":60})", false},
        {R"({"record":"event","job_id":7,"device_id":"D","seq":0,"wall_ms":1,"wall_offset_minutes":0,"monotonic_ms":1,"boot_id":"b","kind":{"type":"void","supersedes":{"device":"D","seq":1}},"actor_id":"p"})",
         false},
        {R"({"record":"event","job_id":7,"device_id":"D","seq":1,"wall_ms":1,"wall_offset_minutes":0,"monotonic_ms":1,"boot_id":"b","kind":{"type":"void","supersedes":{"device":"D","seq":1}},"actor_id":"p"})",
         true},
        {R"({"record":"roster_load","device_id":"D","at_ms":1,"digest":[2,5]})", true},
        {R"({"record":"roster_load","device_id":"D","at_ms":1,"digest":{"subjects":2}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto record = read_record(c.body);
        EXPECT_EQ(record.has_value(), c.reads);
        // The fault exists just for a body that didn't read. It is the same one for all these
        // causes.
        if (!c.reads) {
            EXPECT_EQ(record.error(), LineFault::Unreadable);
        }
    }
}

// An absent clock offset must stay absent when written again, not turn into null, or the line's
// bytes and checksum would change.
TEST(JournalRecord, OptionalClockFieldsAreLeftOutWhenAbsent) {
    auto sample = read_record(R"({"record":"clock_sample","device_id":"D","at_ms":1,"monotonic_ms":2,"boot_id":"b"})");
    ASSERT_TRUE(sample);
    EXPECT_FALSE(sample->get<clock::ClockSample>()->wall_offset_minutes);
    EXPECT_EQ(encode_body(*sample).value(),
              R"({"record":"clock_sample","device_id":"D","at_ms":1,"monotonic_ms":2,"boot_id":"b"})");

    struct Case {
        std::string_view body;
        bool readings;
    };
    // Readings are kept whole or not at all: a missing boot_id, a repeated monotonic_ms or an
    // offset of the wrong type drops all three, yet the mark itself still reads.
    const Case marks[] = {
        {R"({"record":"calibration_mark","device_id":"D","at_ms":1,"wall_offset_minutes":60,"monotonic_ms":2})", false},
        {R"({"record":"calibration_mark","device_id":"D","at_ms":1,"wall_offset_minutes":60,"monotonic_ms":2,"boot_id":"b"})",
         true},
        {R"({"record":"calibration_mark","device_id":"D","at_ms":1,"wall_offset_minutes":60,"monotonic_ms":2,"monotonic_ms":3,"boot_id":"b"})",
         false},
        {R"({"record":"calibration_mark","device_id":"D","at_ms":1,"wall_offset_minutes":"x","monotonic_ms":2,"boot_id":"b"})",
         false},
    };
    for (const auto& c : marks) {
        SCOPED_TRACE(c.body);
        auto mark = read_record(c.body);
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->get<clock::CalibrationMark>()->readings.has_value(), c.readings);
    }
    // The first mark had an offset of 60 and a monotonic time of 2 but no boot_id, so neither
    // value is written back. Such a line doesn't encode to the bytes it was read from.
    EXPECT_EQ(encode_body(*read_record(marks[0].body)).value(),
              R"({"record":"calibration_mark","device_id":"D","at_ms":1})");
}

TEST(JournalRecord, TextThatIsNotUtf8WouldNotSerialize) {
    Header bad = header();
    // The byte 0xff can't occur in UTF-8, so the header can be built but not written as JSON.
    bad.actor_id.text = "\xff";
    auto line = encode(bad);
    ASSERT_FALSE(line);
    // Checks the arm and the start of the message, leaving the detail that follows open.
    EXPECT_TRUE(std::holds_alternative<JournalError::WouldNotSerialize>(line.error().arm));
    EXPECT_TRUE(line.error().message().starts_with("a journal record would not serialize: "));
}

// No lines means no bad line, so there is no tear. Without a claim the missing header is reported,
// and with no header record there is no line number to give.
TEST(JournalReplay, EmptyFileHasOnlyAHeaderMissing) {
    Replay r = replay("");
    EXPECT_TRUE(r.records.empty());
    EXPECT_FALSE(r.claim);
    EXPECT_FALSE(r.tear);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0], JournalIssue{JournalIssue::HeaderMissing{std::nullopt}});
}

TEST(JournalReplay, TornLastLineIsReportedWithTheGoodPrefixLength) {
    std::string good = golden_lines[0] + golden_lines[1];
    // Takes away just the LF. The text is whole and its checksum fits, but the line counts as
    // unfinished.
    std::string torn = golden_lines[6].substr(0, golden_lines[6].size() - 1);
    Replay r = replay(good + torn);
    ASSERT_TRUE(r.tear);
    // The offset is the length of the good prefix, so a cut there keeps both records. The torn
    // line is number 3 of 3, hence one line lost.
    EXPECT_EQ(*r.tear, (Tear{good.size(), 3, 1, LineFault::Unterminated}));
    EXPECT_EQ(r.records.size(), 2u);
    // The torn line verifies nothing, so it does not raise the high water.
    EXPECT_EQ(r.high_water, 1u);
}

TEST(JournalReplay, TrailingBlankLines) {
    const std::string good = golden_lines[0] + golden_lines[1];
    Replay one = replay(good + "\n");
    EXPECT_FALSE(one.tear);
    EXPECT_EQ(one.records.size(), 2u);

    Replay two = replay(good + "\n\n");
    ASSERT_TRUE(two.tear);
    EXPECT_EQ(*two.tear, (Tear{good.size(), 3, 1, LineFault::Unframed}));
}

TEST(JournalReplay, CrCrLfLineFailsItsChecksum) {
    std::string crlf = golden_lines[1];
    // Goes in before the LF, at size - 1, to make a CRLF ending.
    crlf.insert(crlf.size() - 1, "\r");
    EXPECT_FALSE(replay(golden_lines[0] + crlf).tear);

    std::string crcrlf = golden_lines[1];
    // One CR is dropped on reading and the other stays in the body, where the checksum no longer
    // fits.
    crcrlf.insert(crcrlf.size() - 1, "\r\r");
    Replay r = replay(golden_lines[0] + crcrlf);
    ASSERT_TRUE(r.tear);
    EXPECT_EQ(r.tear->fault, LineFault::ChecksumMismatch);
}

// The first line has neither checksum nor TAB, so it is a tear at offset 0 and no record is kept,
// but its text is still probed as plain JSON.
TEST(JournalReplay, UnframedFirstLineStillClaims) {
    const std::string file =
        R"({"record":"header","format":"zev.device-journal","version":2,"job_id":7,"studio_id":3,"device_id":"D","actor_id":"p"})"
        "\r\n" +
        golden_lines[1];
    Replay r = replay(file);
    EXPECT_TRUE(r.records.empty());
    ASSERT_TRUE(r.tear);
    EXPECT_EQ(*r.tear, (Tear{0, 1, 2, LineFault::Unframed}));
    EXPECT_EQ(r.claim, (FramingClaim{"zev.device-journal", 2}));
    // Version 2 lies outside 3 to 5 and is reported as such. That claim also holds back the
    // HeaderMissing issue, which is why there is just one.
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0], JournalIssue{JournalIssue::FramingVersion{2}});
    // The good event after the tear still raises the high water.
    EXPECT_EQ(r.high_water, 1u);
}

TEST(JournalReplay, FramedFirstLineWithBadChecksumClaimsNothing) {
    std::string line = golden_lines[0];
    // Puts in a digit that differs from the one there and is still hexadecimal, so the line keeps
    // its framed shape and fails on the sum.
    line[0] = line[0] == '0' ? '1' : '0';
    Replay r = replay(line);
    // The TAB keeps the line from being read as plain JSON, so its text claims nothing. With no
    // claim, the missing header is what gets reported.
    EXPECT_FALSE(r.claim);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0], JournalIssue{JournalIssue::HeaderMissing{std::nullopt}});
}

TEST(JournalReplay, HeaderAndRecordIssues) {
    event::LogEvent own = ev("D", 1, tap({issued(1)}));
    event::LogEvent foreign = ev("E", 9, tap({issued(1)}));
    // The last argument is the job: 8, where the header has 7. The device matches, so the job
    // alone makes this event foreign.
    event::LogEvent other_job = ev("D", 12, tap({issued(1)}), 0, "person-1", 8);
    const std::string file = line_of(header(6)) + line_of(own) + line_of(foreign) +
                             line_of(StudioResolution{DeviceId{"D"}, 1, StudioId{4}}) + line_of(other_job) +
                             line_of(StudioResolution{DeviceId{"E"}, 1, StudioId{4}}) + line_of(header(5, "X"));
    Replay r = replay(file);
    ASSERT_TRUE(r.header);
    const std::vector<JournalIssue> expected = {
        JournalIssue{JournalIssue::FramingVersion{6}},
        JournalIssue{JournalIssue::ForeignRecord{3}},
        JournalIssue{JournalIssue::StudioMismatch{4, StudioId{3}, StudioId{4}}},
        JournalIssue{JournalIssue::ForeignRecord{5}},
        JournalIssue{JournalIssue::ForeignRecord{6}},
    };
    // Order matters in this comparison: the issue from the claim comes first, then those of the
    // records in file order.
    EXPECT_EQ(r.issues, expected);
    EXPECT_EQ(r.records.size(), 7u);
    EXPECT_EQ(r.high_water, 1u);  // neither another device's nor another job's events count
    // Counts all kept events, so seq 12 of the other job wins over the 1 in high_water.
    EXPECT_EQ(r.recovered_through(), 12u);
}

// A header that isn't the first record is named by its line but not adopted. With no header to
// compare against, the event of device E raises no ForeignRecord.
TEST(JournalReplay, HeaderOnALaterLineIsMissingAtThatLine) {
    Replay r =
        replay(line_of(ev("E", 4, tap({issued(1)}))) + line_of(header()) + line_of(ev("D", 2, tap({issued(1)}))));
    EXPECT_FALSE(r.header);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0], JournalIssue{JournalIssue::HeaderMissing{2}});
    // Events before any header count whatever their device.
    EXPECT_EQ(r.high_water, 4u);
}

TEST(JournalReplay, GoodLinesAfterATearRaiseHighWaterOnly) {
    const std::string file = golden_lines[0] + golden_lines[1] + "garbage\n" + golden_lines[6];
    Replay r = replay(file);
    EXPECT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.high_water, 2u);
    EXPECT_EQ(r.recovered_through(), 1u);
    EXPECT_EQ(r.tear->lines, 2u);
}

// Compares the shortcut with the real thing: for each file and each prefix length, records_within
// must count what a fresh replay of that prefix keeps. The files cover CRLF, trailing blanks, a
// tear in the middle, a line cut short and an empty file.
TEST(JournalReplay, TheRecordsWithinAPrefixAreThoseOfItsOwnReplay) {
    std::string crlf = golden_lines[1];
    crlf.insert(crlf.size() - 1, "\r");
    const std::string good = golden_file();
    const std::string files[] = {
        good,
        good + "\n",
        good + "\n\n" + golden_lines[1],
        golden_lines[0] + crlf + golden_lines[2],
        golden_lines[0] + golden_lines[1] + "garbage\n" + golden_lines[6],
        golden_lines[0] + golden_lines[1] + golden_lines[2].substr(0, 30),
        "",
    };
    for (const std::string& file : files) {
        const Replay whole = replay(file);
        // Goes one past the end, where records_within must clamp the length as substr does.
        for (std::size_t length = 0; length <= file.size() + 1; ++length) {
            SCOPED_TRACE(::testing::Message() << "file of " << file.size() << " bytes, prefix of " << length);
            const Replay own = replay(std::string_view(file).substr(0, length));
            const std::size_t within = records_within(whole, file, length);
            // Has to be an ASSERT: it shows that own.records is no longer than whole.records,
            // which the std::equal below needs to stay in range.
            ASSERT_EQ(within, own.records.size());
            EXPECT_TRUE(std::equal(own.records.begin(), own.records.end(), whole.records.begin()));
        }
    }
}

// The header line occurs again as the third line, and both copies are left out while the events
// keep their order.
TEST(JournalRecordLines, SkipTheFirstLineAndItsCopies) {
    const std::string file = golden_lines[0] + golden_lines[1] + golden_lines[0] + golden_lines[6];
    auto lines = record_lines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], golden_lines[1]);
    EXPECT_EQ(lines[1], golden_lines[6]);

    // The bad line ends the scan, so just the header is good and the event behind it isn't
    // returned.
    EXPECT_TRUE(record_lines(golden_lines[0] + "bad\n" + golden_lines[1]).empty());
    EXPECT_TRUE(record_lines(golden_lines[0]).empty());
}

TEST(JournalUpgrade, VersionThreeHeaderIsRewrittenWithSortedKeysAndTheRestUntouched) {
    // Holds a bad line on purpose: the upgrade checks the first line alone and must copy
    // everything after it as it stands.
    const std::string rest = golden_lines[1] + "not even a good line\n" + golden_lines[6];
    const std::string file = line_of(header(3)) + rest;
    auto upgraded = upgrade_framing(file);
    ASSERT_TRUE(upgraded);
    const std::string expected_body =
        R"({"actor_id":"person-1","device_id":"D","format":"zev.device-journal","job_id":7,"record":"header","studio_id":3,"version":5})";
    // The checksum is new as well, since it covers the rewritten body.
    EXPECT_EQ(*upgraded, frame(expected_body).value() + rest);

    Replay before = replay(file);
    Replay after = replay(*upgraded);
    EXPECT_EQ(after.claim, (FramingClaim{"zev.device-journal", 5}));
    EXPECT_EQ(after.header, header(5));
    // Both replays stop at the same bad line with two records, and both reach a high water of 2
    // through the event behind it.
    EXPECT_EQ(after.records.size(), before.records.size());
    EXPECT_EQ(after.high_water, before.high_water);
}

// Three ways to fail: no line at all, a framed line that is an event, and a header in plain JSON.
// The last would still give replay a claim, but the upgrade needs a first line that verifies.
TEST(JournalUpgrade, RefusesWhatIsNotAFramedHeader) {
    EXPECT_EQ(upgrade_framing("").error(), JournalError{JournalError::FirstLineNotHeader{}});
    EXPECT_EQ(upgrade_framing(golden_lines[1]).error(), JournalError{JournalError::FirstLineNotHeader{}});
    EXPECT_EQ(upgrade_framing("{\"record\":\"header\",\"format\":\"f\",\"version\":3}\n").error(),
              JournalError{JournalError::FirstLineNotHeader{}});
}

}  // namespace
}  // namespace zev::journal
