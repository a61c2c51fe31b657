// The ICU-backed formatters: each pinned to a locale and time zone, so the machine's own
// settings never decide an expectation.
#include "foundation/classes.h"
#include "foundation/date_components_formatter.h"
#include "foundation/date_formatter.h"
#include "foundation/locale.h"
#include "foundation/number_formatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono;

constexpr const char* nbsp = "\u00a0";

// Whole seconds, so that every year of four digits can be written.
rt::Date::TimePoint utc(int y, unsigned m, unsigned d, int h = 12, int min = 0)
{
    return sys_seconds { sys_days { year { y } / month { m } / day { d } } } + hours { h } + minutes { min };
}

// Restores the process-wide locale and zone that a test changes.
class CurrentLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_locale_ = foundation::current_locale();
        saved_zone_ = foundation::current_time_zone();
    }
    void TearDown() override
    {
        foundation::set_current_locale(saved_locale_);
        foundation::set_current_time_zone(saved_zone_);
    }

private:
    std::string saved_locale_;
    std::string saved_zone_;
};

TEST(DateFormatter, MediumDateWithoutTimeInEachLocaleAndZone)
{
    struct Case {
        const char* locale;
        const char* zone;
        rt::Date::TimePoint date;
        const char* expected;
    };
    const Case cases[] = {
        { "en_US", "UTC", utc(2026, 12, 20), "Dec 20, 2026" },
        { "de_DE", "UTC", utc(2026, 12, 20), "20.12.2026" },
        { "de-DE", "UTC", utc(2026, 3, 1), "01.03.2026" },
        // Half past eleven at night in UTC is already the next day in Berlin.
        { "en_US", "Europe/Berlin", utc(2026, 12, 20, 23, 30), "Dec 21, 2026" },
        { "en_US", "UTC", utc(1970, 1, 1, 0), "Jan 1, 1970" },
        // Beyond the years a count of nanoseconds holds, and before the Gregorian reform of 1582
        // (shown in the Gregorian calendar all the same: 1500 has no 29 February in it).
        { "en_US", "UTC", utc(1, 1, 1, 0), "Jan 1, 1" },
        { "en_US", "UTC", utc(1500, 3, 1), "Mar 1, 1500" },
        { "en_US", "UTC", utc(1582, 10, 10), "Oct 10, 1582" },
        { "en_US", "UTC", utc(1677, 9, 20), "Sep 20, 1677" },
        { "de_DE", "UTC", utc(2262, 4, 12), "12.04.2262" },
        { "en_US", "UTC", utc(9999, 12, 31, 23, 59), "Dec 31, 9999" },
        // A locale whose own calendar is not the Gregorian one keeps it (the Buddhist era, derived
        // from the Gregorian calendar and so also without the reform; the Persian calendar); a
        // calendar named in the locale is the one shown.
        { "th_TH", "UTC", utc(2026, 12, 20), "20 ธ.ค. 2569" },
        { "th_TH", "UTC", utc(1500, 3, 1), "1 มี.ค. 2043" },
        { "fa_IR", "UTC", utc(2026, 12, 20), "۲۹ آذر ۱۴۰۵" },
        { "en_US@calendar=japanese", "UTC", utc(2026, 12, 20), "Dec 20, 8 Reiwa" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string { c.locale } + " " + c.zone + " " + c.expected);
        const auto formatter = rt::make<DateFormatter>();
        formatter->setLocale(c.locale);
        formatter->setTimeZone(c.zone);
        formatter->setDateStyle(DateFormatter::Style::medium);
        formatter->setTimeStyle(DateFormatter::Style::none);
        EXPECT_EQ(formatter->string(c.date), c.expected);
    }
}

// One formatter given one date after another, as a list's rows are: each text is its own moment's
// day in the formatter's zone, whatever the date before it was, and a change of style shows at once.
TEST(DateFormatter, DatesInTurnEachShowTheirOwnDay)
{
    const auto formatter = rt::make<DateFormatter>();
    formatter->setLocale("en_US");
    formatter->setTimeZone("Europe/Berlin");
    formatter->setDateStyle(DateFormatter::Style::medium);
    struct Case {
        rt::Date::TimePoint date;
        const char* expected;
    };
    const Case cases[] = {
        { utc(2026, 12, 20, 22, 30), "Dec 20, 2026" },
        // The same day in UTC, the next one in Berlin.
        { utc(2026, 12, 20, 23, 30), "Dec 21, 2026" },
        // The next day in UTC too, the same one in Berlin.
        { utc(2026, 12, 21, 1), "Dec 21, 2026" },
        { utc(2026, 12, 20, 12), "Dec 20, 2026" },
        // The same day a year later.
        { utc(2027, 12, 20, 12), "Dec 20, 2027" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatter->string(c.date), c.expected);
    }
    formatter->setDateStyle(DateFormatter::Style::long_style);
    EXPECT_EQ(formatter->string(utc(2027, 12, 20, 12)), "December 20, 2027");

    // With a time, moments of one day differ.
    formatter->setLocale("de_DE");
    formatter->setDateStyle(DateFormatter::Style::medium);
    formatter->setTimeStyle(DateFormatter::Style::short_style);
    EXPECT_EQ(formatter->string(utc(2026, 12, 20, 11)), "20.12.2026, 12:00");
    EXPECT_EQ(formatter->string(utc(2026, 12, 20, 11, 5)), "20.12.2026, 12:05");
}

TEST(DateFormatter, NoStylesGiveTheEmptyText)
{
    const auto formatter = rt::make<DateFormatter>();
    EXPECT_EQ(formatter->dateStyle(), DateFormatter::Style::none);
    EXPECT_EQ(formatter->string(utc(2026, 12, 20)), "");
}

TEST_F(CurrentLocale, NewFormattersTakeTheCurrentLocaleAndZone)
{
    foundation::set_current_locale("de");
    foundation::set_current_time_zone("Asia/Tokyo");
    EXPECT_EQ(foundation::current_locale(), "de");

    const auto dates = rt::make<DateFormatter>();
    dates->setDateStyle(DateFormatter::Style::medium);
    EXPECT_EQ(dates->string(utc(2026, 12, 20, 20)), "21.12.2026");

    const auto percent = rt::make<NumberFormatter>();
    percent->setNumberStyle(NumberFormatter::Style::percent);
    EXPECT_EQ(percent->string(0.25), std::string { "25" } + nbsp + "%");

    const auto durations = rt::make<DateComponentsFormatter>();
    durations->setUnitsStyle(DateComponentsFormatter::UnitsStyle::full);
    EXPECT_EQ(durations->string(7200), "2 Stunden");

    // A formatter keeps the locale it was made with.
    foundation::set_current_locale("en_US");
    EXPECT_EQ(percent->string(0.25), std::string { "25" } + nbsp + "%");
}

TEST(NumberFormatter, PercentInWholePercents)
{
    struct Case {
        const char* locale;
        double fraction;
        std::string expected;
    };
    const Case cases[] = {
        { "en_US", 0.25, "25%" },
        { "en_US", 0.0, "0%" },
        { "en_US", 1.2, "120%" },
        { "en_US", -0.5, "-50%" },
        { "en_US", 0.256, "26%" },
        // An exact half percent goes to the even neighbour.
        { "en_US", 0.125, "12%" },
        { "en_US", 0.375, "38%" },
        { "en_US", 12.34, "1,234%" },
        { "de_DE", 0.25, std::string { "25" } + nbsp + "%" },
        { "de_DE", 12.34, std::string { "1.234" } + nbsp + "%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string { c.locale } + " " + std::to_string(c.fraction));
        const auto formatter = rt::make<NumberFormatter>();
        formatter->setLocale(c.locale);
        formatter->setNumberStyle(NumberFormatter::Style::percent);
        EXPECT_EQ(formatter->string(c.fraction), c.expected);
    }
}

TEST(NumberFormatter, OtherStyles)
{
    const auto formatter = rt::make<NumberFormatter>();
    formatter->setLocale("en_US");
    EXPECT_EQ(formatter->numberStyle(), NumberFormatter::Style::none);
    EXPECT_EQ(formatter->string(12345.6), "12346");
    formatter->setNumberStyle(NumberFormatter::Style::decimal);
    EXPECT_EQ(formatter->string(12345.6), "12,345.6");
}

TEST(DateComponentsFormatter, FullUnitsUpToHours)
{
    constexpr unsigned hms
        = DateComponentsFormatter::hour | DateComponentsFormatter::minute | DateComponentsFormatter::second;
    static_assert(hms == 224);
    struct Case {
        const char* locale;
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        { "en_US", 3725, "1 hour, 2 minutes, 5 seconds" },
        { "en_US", 90000, "25 hours" },
        { "en_US", 25 * 3600 + 1, "25 hours, 1 second" },
        { "en_US", 60, "1 minute" },
        { "en_US", 3605, "1 hour, 5 seconds" },
        { "en_US", 1, "1 second" },
        { "en_US", 0, "0 seconds" },
        // Fractions of a second are rounded to the nearest second.
        { "en_US", 0.4, "0 seconds" },
        { "en_US", 59.6, "1 minute" },
        { "en_US", 3599.5, "1 hour" },
        { "en_US", -65, "-1 minute, -5 seconds" },
        { "de_DE", 3725, "1 Stunde, 2 Minuten und 5 Sekunden" },
        { "de_DE", 90000, "25 Stunden" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string { c.locale } + " " + std::to_string(c.seconds));
        const auto formatter = rt::make<DateComponentsFormatter>();
        formatter->setLocale(c.locale);
        formatter->setUnitsStyle(DateComponentsFormatter::UnitsStyle::full);
        formatter->setAllowedUnits(hms);
        EXPECT_EQ(formatter->string(c.seconds), c.expected);
    }
}

TEST(DateComponentsFormatter, TimesThatAreNotFiniteHaveNoText)
{
    const auto formatter = rt::make<DateComponentsFormatter>();
    formatter->setLocale("en_US");
    formatter->setUnitsStyle(DateComponentsFormatter::UnitsStyle::full);
    EXPECT_EQ(formatter->string(std::nan("")), std::nullopt);
    EXPECT_EQ(formatter->string(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(formatter->string(-std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(DateComponentsFormatter, UnitMaskAndStyles)
{
    const auto formatter = rt::make<DateComponentsFormatter>();
    formatter->setLocale("en_US");
    formatter->setUnitsStyle(DateComponentsFormatter::UnitsStyle::full);
    // With no mask every unit up to days is allowed.
    EXPECT_EQ(formatter->string(90000), "1 day, 1 hour");
    // Without seconds the time is rounded to whole minutes.
    formatter->setAllowedUnits(DateComponentsFormatter::hour | DateComponentsFormatter::minute);
    EXPECT_EQ(formatter->string(3690), "1 hour, 2 minutes");
    formatter->setAllowedUnits(
        DateComponentsFormatter::hour | DateComponentsFormatter::minute | DateComponentsFormatter::second);
    formatter->setUnitsStyle(DateComponentsFormatter::UnitsStyle::positional);
    EXPECT_EQ(formatter->string(3605), "1:00:05");
    formatter->setUnitsStyle(DateComponentsFormatter::UnitsStyle::short_style);
    EXPECT_EQ(formatter->string(3725), "1 hr, 2 min, 5 sec");
}

} // namespace

namespace {

using namespace rt::literals;

TEST(FormattersThroughTheRuntime, BoxedValuesInBoxedTextOut)
{
    ASSERT_TRUE(foundation::register_classes().ok());
    const rt::Id dates = rt::Class::named("DateFormatter")->create();
    rt::send(dates, "setDateStyle:"_sel, DateFormatter::Style::medium);
    std::static_pointer_cast<DateFormatter>(dates)->setLocale("en_US");
    std::static_pointer_cast<DateFormatter>(dates)->setTimeZone("UTC");
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(dates, "stringFromDate:"_sel, rt::box(utc(2026, 12, 20)))),
        "Dec 20, 2026");
    EXPECT_EQ(rt::send<rt::Id>(dates, "stringFromDate:"_sel, rt::box("not a date")), nullptr);

    const auto percent = rt::make<NumberFormatter>();
    percent->setLocale("en_US");
    rt::send(percent, "setNumberStyle:"_sel, NumberFormatter::Style::percent);
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(percent, "stringFromNumber:"_sel, rt::box(0.75))), "75%");
    EXPECT_EQ(rt::send<rt::Id>(percent, "stringFromNumber:"_sel, rt::Id {}), nullptr);

    const auto durations = rt::make<DateComponentsFormatter>();
    durations->setLocale("en_US");
    rt::send(durations, "setUnitsStyle:"_sel, DateComponentsFormatter::UnitsStyle::full);
    rt::send(durations, "setAllowedUnits:"_sel, std::uint64_t { 224 });
    EXPECT_EQ(
        rt::unbox_string(rt::send<rt::Id>(durations, "stringFromTimeInterval:"_sel, 90000.0)), "25 hours");
    EXPECT_EQ(rt::send<rt::Id>(durations, "stringFromTimeInterval:"_sel, std::nan("")), nullptr);
}

} // namespace
