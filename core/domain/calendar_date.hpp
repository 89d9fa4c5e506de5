#pragma once

// A day of the proleptic Gregorian calendar, years 0 to 9999.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zev {

// Days from 1970-01-01 to the given proleptic Gregorian date, negative
// before it: month 1 to 12, day 1 or more (a day past the month's end runs
// on into the next month).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

class CalendarDate {
public:
    // The date, or nothing when the three do not name a day in range.
    static std::optional<CalendarDate> make(std::int32_t year, std::int32_t month, std::int32_t day);
    // Exactly "YYYY-MM-DD" (ten bytes, ASCII digits, no trimming or sign)
    // naming a real day; otherwise nothing.
    static std::optional<CalendarDate> parse(std::string_view text);
    // Whole days from `from` to `to`: negative when `to` is earlier.
    static std::int64_t days_until(const CalendarDate& from, const CalendarDate& to);

    std::int32_t year() const { return year_; }
    std::uint8_t month() const { return month_; }
    std::uint8_t day() const { return day_; }

    // "YYYY-MM-DD", zero-padded.
    std::string text() const;

    friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;

private:
    CalendarDate(std::int32_t year, std::uint8_t month, std::uint8_t day) : year_(year), month_(month), day_(day) {}
    std::int32_t year_;
    std::uint8_t month_;
    std::uint8_t day_;
};

}  // namespace zev
