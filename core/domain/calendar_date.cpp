/*
 * Checks, parses and formats calendar days and counts the days between two of them. Parsing tests
 * the shape of the text and then hands its three numbers to make, whose range checks come before
 * any date is built. Differences are found by turning each date into a day number and subtracting.
 */
#include "core/domain/calendar_date.hpp"

#include <fmt/format.h>

namespace zev {

namespace {

std::int32_t month_length(std::int32_t year, std::int32_t month) {
    switch (month) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
        default:
            // A month outside 1 to 12 has length 0, so make refuses every day in it without a
            // separate month test.
            return 0;
    }
}

}  // namespace

std::optional<CalendarDate> CalendarDate::make(std::int32_t year, std::int32_t month, std::int32_t day) {
    if (year < 0 || year > 9999) return std::nullopt;
    std::int32_t length = month_length(year, month);
    // Must come before the casts below: a day of 257 would otherwise narrow to 1 and pass as real.
    if (day < 1 || day > length) return std::nullopt;
    return CalendarDate(year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day));
}

std::optional<CalendarDate> CalendarDate::parse(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) continue;
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    auto number = [&](std::size_t from, std::size_t count) {
        std::int32_t n = 0;
        for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
        return n;
    };
    return make(number(0, 4), number(5, 2), number(8, 2));
}

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // The year is taken to start in March, so the leap day falls at its end;
    // eras of 400 years repeat exactly (146097 days).
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // Months count from March as 0, so January is 10; (153 * m + 2) / 5 gives the days before
    // month m. For January 1 that is 1532 / 5 = 306.
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 719468 moves day 0 to 1970-01-01: there era is 4 and day_of_era 135080, and 584388 + 135080
    // - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::int64_t CalendarDate::days_until(const CalendarDate& from, const CalendarDate& to) {
    return days_from_civil(to.year(), to.month(), to.day()) - days_from_civil(from.year(), from.month(), from.day());
}

std::string CalendarDate::text() const { return fmt::format("{:04}-{:02}-{:02}", year_, month_, day_); }

}  // namespace zev
