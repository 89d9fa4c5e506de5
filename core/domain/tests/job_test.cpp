/*
 * Covers calendar dates from construction to day arithmetic, then the job rules built on them: the
 * band of a shoot date, the name shown for a job and its JSON form. Dates are mostly written as
 * text and go through the date helper, so a fault in CalendarDate::parse also shows up in the
 * day-count and band tests.
 */
#include "core/domain/job.hpp"

#include <gtest/gtest.h>

namespace zev {
namespace ZEV_TEST_FILE {

// Shorthand for literals that are real days; text that parse refuses has no value to unwrap.
CalendarDate date(std::string_view text) { return CalendarDate::parse(text).value(); }

TEST(CalendarDateMake, AcceptsRealDaysOnly) {
    // 2024 divides by 4 and 2000 by 400, so both have a 29 February; 1900 divides by 100 but not
    // by 400 and is refused below. Year 0 follows the same rule and is a leap year.
    EXPECT_TRUE(CalendarDate::make(2024, 2, 29));
    EXPECT_TRUE(CalendarDate::make(2000, 2, 29));
    EXPECT_TRUE(CalendarDate::make(0, 2, 29));
    EXPECT_TRUE(CalendarDate::make(9999, 12, 31));
    struct Case {
        std::int32_t year, month, day;
    };
    const Case refused[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 0, 1},
                            {2024, 13, 1}, {2024, 1, 0},  {10000, 1, 1}, {-1, 1, 1}};
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_FALSE(CalendarDate::make(c.year, c.month, c.day));
    }
}

TEST(CalendarDateParse, ReadsExactlyTheTenByteForm) {
    auto parsed = CalendarDate::parse("2024-01-05");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->year(), 2024);
    EXPECT_EQ(parsed->month(), 1);
    EXPECT_EQ(parsed->day(), 5);
    EXPECT_EQ(parsed->text(), "2024-01-05");
    EXPECT_EQ(date("0000-02-29").text(), "0000-02-29");
    // Each text breaks one part of the form: width, separator, surrounding space, sign, non-ASCII
    // digits, a day that does not exist, or no text at all.
    for (std::string_view text : {"2024-1-05", "2024/01/05", " 2024-01-05", "2024-01-05 ", "+024-01-05",
                                  "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-01-05", "2023-02-29", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(CalendarDate::parse(text));
    }
}

TEST(CalendarDateDaysUntil, CountsAcrossMonthsLeapDaysAndCenturies) {
    struct Case {
        std::string_view from, to;
        std::int64_t days;
    };
    // The count is signed and leaves out the starting day. From 2024-02-28 to 2024-03-01 is 2
    // because the 29th lies between, while the same span in 2100 is 1. The last row is 25 cycles
    // of 146097 days, less one for the final day.
    const Case cases[] = {
        {"2023-12-31", "2024-01-01", 1},     {"2024-02-28", "2024-03-01", 2},       {"2100-02-28", "2100-03-01", 1},
        {"2024-03-01", "2024-02-28", -2},    {"2024-06-10", "2024-06-10", 0},       {"0000-01-01", "0001-01-01", 366},
        {"1970-01-01", "2000-01-01", 10957}, {"0000-01-01", "9999-12-31", 3652424},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(CalendarDate::days_until(date(c.from), date(c.to)), c.days);
    }
}

TEST(CalendarDate, DayNumbersCountFromTheUnixEpochAndRunPastAMonthsEnd) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // 10957 days reach 2000-01-01; 31 for January and 29 for the leap February make 11017.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(0, 1, 1), -719528);
    // days_from_civil does not check the day against the month, unlike CalendarDate::make: 30
    // February lies two days past the 28th in 2023 and one past the 29th in 2024.
    EXPECT_EQ(days_from_civil(2023, 2, 30), days_from_civil(2023, 3, 2));
    EXPECT_EQ(days_from_civil(2024, 2, 30), days_from_civil(2024, 3, 1));
}

TEST(JobBand, PastOnlyMoreThanFiveDaysAgo) {
    const CalendarDate today = date("2024-06-10");
    EXPECT_FALSE(band(date("2024-06-10"), today));
    EXPECT_FALSE(band(date("2024-06-20"), today));
    // Exactly five days back still gives no band; 2024-06-04, six days back, is the first that
    // does.
    EXPECT_FALSE(band(date("2024-06-05"), today));
    EXPECT_TRUE(band(date("2024-06-04"), today));
    EXPECT_FALSE(band(std::nullopt, today));
}

TEST(JobDisplayName, ClientNameThenNameThenId) {
    Job job;
    job.id = JobId{4711};
    job.name = "Spring";
    job.client_name = "  Oak School ";
    EXPECT_EQ(job.display_name(), "  Oak School ");
    job.client_name = " \xc2\xa0 ";
    EXPECT_EQ(job.display_name(), "Spring");
    job.client_name = "";
    EXPECT_EQ(job.display_name(), "Spring");
    job.client_name.reset();
    EXPECT_EQ(job.display_name(), "Spring");
    // The two names follow different rules: a client name of white space is passed over, but a job
    // name is passed over only when empty, so three spaces are shown as they stand.
    job.name = "   ";
    EXPECT_EQ(job.display_name(), "   ");
    job.name = "";
    job.client_name = "  ";
    EXPECT_EQ(job.display_name(), "4711");
}

TEST(JobJson, ReadsWithUnknownStatusAndBadDayAsAbsentAndWritesEveryKey) {
    // The unknown status and the impossible 30 February are read as absent and do not fail the
    // job. The client was not sent at all, and all three are written as null.
    auto v = json::parse(
        R"({"id":7,"name":"n","internal_name":"i","status":"archived","shoot_date":"2024-02-30","extra":1})");
    ASSERT_TRUE(v);
    auto job = read_job(*v);
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->status);
    EXPECT_FALSE(job->shoot_date);
    EXPECT_FALSE(job->client);
    EXPECT_EQ(json::write_compact(write_json(*job)),
              R"({"id":7,"name":"n","internal_name":"i","status":null,"shoot_date":null,"client":null,)"
              R"("client_name":null,"estimated_subjects":null})");

    // Every optional field is set, so a field lost in writing or reading breaks the equality
    // below.
    Job full{JobId{8}, "n", "i", JobStatus::live, date("2024-06-01"), 42, "C", 30u};
    auto text = json::write_compact(write_json(full));
    EXPECT_EQ(text, R"({"id":8,"name":"n","internal_name":"i","status":"live","shoot_date":"2024-06-01",)"
                    R"("client":42,"client_name":"C","estimated_subjects":30})");
    auto back = json::read_document(text, read_job);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);

    // Required fields are strict where the optional ones above are lenient, and a repeated key is
    // an error instead of the last value winning.
    auto missing = json::parse(R"({"id":7,"name":"n"})");
    EXPECT_EQ(read_job(*missing).error().message(), "missing field `internal_name`");
    auto twice = json::parse(R"({"id":7,"name":"n","internal_name":"i","name":"m"})");
    EXPECT_EQ(read_job(*twice).error().message(), "duplicate field `name`");
}

}  // namespace
}  // namespace zev
