/*
 * Ids are parsed from JSON, written back, compared and, for BootId, chosen from several sources.
 * The numeric table goes through one helper that turns every outcome into text; the other tests
 * call the readers and comparisons directly. Error messages are matched word for word, so a change
 * of wording breaks these tests.
 */
#include "core/domain/ids.hpp"

#include <gtest/gtest.h>

namespace zev {
namespace ZEV_TEST_FILE {

// Folds success and both stages of failure into one string, so a table row can expect either the
// rewritten id or an error text.
std::string read_job_id_text(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error().message();
    auto id = read_job_id(*v);
    return id ? json::write_compact(write_json(*id)) : id.error().message();
}

TEST(NumericIds, ReadOnlySignedSixtyFourBitIntegers) {
    struct Case {
        std::string_view text;
        std::string_view answer;
    };
    // 9223372036854775808 is one past the signed maximum and fails on range, while 1e3 fails on
    // type although its value is whole.
    const Case cases[] = {
        {"-1", "-1"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"1.5", "invalid type: floating point `1.5`, expected i64"},
        {"1e3", "invalid type: floating point `1000.0`, expected i64"},
        {"\"12\"", "invalid type: string \"12\", expected i64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_job_id_text(c.text), c.answer);
    }
    EXPECT_EQ(to_string(JobId{4711}), "4711");
    EXPECT_EQ(to_string(StudioId{-3}), "-3");
}

TEST(BootIdChosen, KeepsAUuidElseCountElseLaunch) {
    struct Case {
        std::string_view reported;
        std::optional<std::int32_t> count;
        std::string_view chosen;
    };
    // A UUID needs its hyphens, hex digits and exact length, in upper or lower case, and is kept
    // as reported. Otherwise a positive count is used: 3 gives boot-count-3, while 0 and -2 fall
    // through to the launch text.
    const Case cases[] = {
        {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", std::nullopt, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", 3, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"},
        {"0A1B2C3D4E5F60718293A4B5C6D7E8F9", 3, "boot-count-3"},
        {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9-0000", 3, "boot-count-3"},
        {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9-", 3, "boot-count-3"},
        {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8Fg", 3, "boot-count-3"},
        {"", 3, "boot-count-3"},
        {"nope", 0, "launch-fb"},
        {"nope", -2, "launch-fb"},
        {"nope", std::nullopt, "launch-fb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        EXPECT_EQ(BootId::chosen(c.reported, "fb", c.count).text, c.chosen);
    }
}

TEST(EventIdJson, RoundTripsAndOrdersByDeviceThenSeq) {
    auto v = json::parse(R"({"seq":10,"device":"a","other":1})");
    ASSERT_TRUE(v);
    auto id = read_event_id(*v);
    ASSERT_TRUE(id);
    EXPECT_EQ(json::write_compact(write_json(*id)), R"({"device":"a","seq":10})");
    // The sequence compares as a number, so 2 precedes 10, which text order would reverse.
    EXPECT_LT((EventId{DeviceId{"a"}, 2}), (EventId{DeviceId{"a"}, 10}));
    EXPECT_LT((EventId{DeviceId{"a"}, 10}), (EventId{DeviceId{"ab"}, 1}));
    auto twice = json::parse(R"({"device":"a","seq":1,"seq":2})");
    EXPECT_EQ(read_event_id(*twice).error().message(), "duplicate field `seq`");
}

TEST(TextIds, OrderByUnsignedBytes) {
    EXPECT_LT(DeviceId{"a"}, DeviceId{"ab"});
    // As unsigned bytes 'z' is 122 and 0xc3 is 195; a comparison of signed chars would turn this
    // order round.
    EXPECT_LT(DeviceId{"z"}, DeviceId{"\xc3\xa9"});
    EXPECT_TRUE(PersonId{"person-local-1"}.is_local());
    EXPECT_FALSE(PersonId{"person-1"}.is_local());
}

}  // namespace
}  // namespace zev
