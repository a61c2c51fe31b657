/*
 * Turns an RFC 3339 timestamp into seconds since 1970 in UTC, or into nothing when the text is
 * malformed or out of range. One cursor, pos, runs from left to right through the text, and the
 * reading helpers move it only when they succeed. The fields are checked before the calendar
 * arithmetic uses them. Whole seconds are computed as integers, and the fraction is added last.
 */
#include "edvira/store.h"

#include <charconv>
#include <chrono>
#include <cstdint>

namespace edvira {
namespace {

// Reads exactly `digits` decimal digits at text[pos].
bool read_digits(std::string_view text, std::size_t& pos, std::size_t digits, int& value)
{
    if (pos + digits > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // Reached only when all digits were good. On failure pos stays put, but value may already hold
    // part of the number.
    pos += digits;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool is_leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// 0001-01-01T00:00:00Z: an earlier moment would be shown in a year before 1.
constexpr std::int64_t earliest_seconds = -62135596800;

// Needs a month from 1 to 12, as it indexes the table directly.
int days_in_month(int year, int month)
{
    constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

} // namespace

std::optional<double> parse_rfc3339(std::string_view text)
{
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!read_digits(text, pos, 4, year) || !expect(text, pos, '-') || !read_digits(text, pos, 2, month)
        || !expect(text, pos, '-') || !read_digits(text, pos, 2, day)) {
        return std::nullopt;
    }
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) {
        return std::nullopt;
    }
    ++pos;
    if (!read_digits(text, pos, 2, hour) || !expect(text, pos, ':') || !read_digits(text, pos, 2, minute)
        || !expect(text, pos, ':') || !read_digits(text, pos, 2, second)) {
        return std::nullopt;
    }
    // The month is tested before days_in_month is called, which keeps its index in range. Second
    // 60 admits a leap second and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59
        || second > 60) {
        return std::nullopt;
    }
    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        // Starts at the point itself, so that ".25" is read as 0.25.
        const std::size_t start = pos;
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            ++pos;
        }
        if (pos == start + 1) {
            return std::nullopt;
        }
        std::from_chars(text.data() + start, text.data() + pos, fraction);
    }
    int offset_minutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offset_hours = 0, offset_mins = 0;
        if (!read_digits(text, pos, 2, offset_hours) || !expect(text, pos, ':')
            || !read_digits(text, pos, 2, offset_mins) || offset_hours > 23 || offset_mins > 59) {
            return std::nullopt;
        }
        // The sign covers hours and minutes together: "-05:30" gives -330.
        offset_minutes = sign * (offset_hours * 60 + offset_mins);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    if (year == 0) {
        return std::nullopt;
    }
    // Calendar arithmetic in whole seconds covers every year of four digits (a count of
    // nanoseconds would not: it ends in 1677 and 2262).
    const std::chrono::sys_days days { std::chrono::year { year } / month / day };
    // Local time minus offset is UTC: 1970-01-01T01:00:00+01:00 gives 3600 - 3600 = 0.
    const std::int64_t seconds = static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400
        + std::int64_t { hour } * 3600 + std::int64_t { minute } * 60 + second
        - std::int64_t { offset_minutes } * 60;
    // An offset can push the first day of year 1 below the limit, as 0001-01-01T00:00:00+00:01
    // does by 60 seconds.
    if (seconds < earliest_seconds) {
        return std::nullopt;
    }
    // The fraction counts forward before 1970 too: 1969-12-31T23:59:59.5Z gives -1 + 0.5 = -0.5.
    return static_cast<double>(seconds) + fraction;
}

} // namespace edvira
