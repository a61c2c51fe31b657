#include "foundation/date_formatter.h"

#include "foundation/locale.h"
#include "icu_support.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>

#include <cmath>
#include <mutex>
#include <optional>

namespace {

icu::DateFormat::EStyle icu_style(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::short_style:
        return icu::DateFormat::kShort;
    case DateFormatter::Style::medium:
        return icu::DateFormat::kMedium;
    case DateFormatter::Style::long_style:
        return icu::DateFormat::kLong;
    case DateFormatter::Style::full:
        return icu::DateFormat::kFull;
    case DateFormatter::Style::none:
        break;
    }
    return icu::DateFormat::kNone;
}

// The locale with the calendar it uses by default named in it. A formatter that is given a calendar
// loads its symbols again for the locale with that calendar's name; naming it from the start lets it
// find the symbols it loaded first.
icu::Locale with_calendar_named(icu::Locale locale)
{
    UErrorCode status = U_ZERO_ERROR;
    char named[ULOC_KEYWORDS_CAPACITY] = {};
    if (locale.getKeywordValue("calendar", named, sizeof named, status) > 0 || U_FAILURE(status)) {
        return locale;
    }
    const std::unique_ptr<icu::StringEnumeration> preferred { icu::Calendar::getKeywordValuesForLocale(
        "calendar", locale, true, status) };
    const char* type = U_SUCCESS(status) && preferred ? preferred->next(nullptr, status) : nullptr;
    if (U_SUCCESS(status) && type != nullptr) {
        icu::Locale named_locale = locale;
        named_locale.setKeywordValue("calendar", type, status);
        if (U_SUCCESS(status)) {
            return named_locale;
        }
    }
    return locale;
}

} // namespace

struct DateFormatter::Impl {
    Style date_style = Style::none;
    Style time_style = Style::none;
    std::string locale = foundation::current_locale();
    std::string time_zone = foundation::current_time_zone();
    // The ICU formatter keeps a calendar that formatting writes to, so formatting is serialised. It is
    // made when first used, after the setters, and again after a later change.
    mutable std::mutex mutex;
    std::unique_ptr<icu::DateFormat> format; // guarded by mutex, with stale
    bool stale = true;
    // Without a time style the text is that of the day in the formatter's zone, and a list shows
    // many dates of one day: the last day formatted and its text.
    std::optional<double> last_day;
    std::string last_text;

    // The day (counted from 1970) that the moment falls on in the formatter's zone.
    std::optional<double> local_day(UDate millis) const
    {
        std::int32_t raw = 0;
        std::int32_t saving = 0;
        UErrorCode status = U_ZERO_ERROR;
        format->getTimeZone().getOffset(millis, false, raw, saving, status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        return std::floor((millis + raw + saving) / U_MILLIS_PER_DAY);
    }

    icu::DateFormat* format_locked()
    {
        if (stale) {
            rebuild();
            stale = false;
        }
        return format.get();
    }

    void rebuild()
    {
        format.reset();
        last_day.reset();
        if (date_style == Style::none && time_style == Style::none) {
            return;
        }
        format.reset(icu::DateFormat::createDateTimeInstance(icu_style(date_style), icu_style(time_style),
            with_calendar_named(foundation::detail::make_locale(locale))));
        if (format) {
            format->adoptTimeZone(foundation::detail::make_time_zone(time_zone).release());
            std::unique_ptr<icu::Calendar> calendar(format->getCalendar()->clone());
            if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(calendar.get())) {
                UErrorCode status = U_ZERO_ERROR;
                gregorian->setGregorianChange(U_DATE_MIN, status);
                if (U_SUCCESS(status)) {
                    format->adoptCalendar(calendar.release());
                }
            }
        }
    }
};

rt::Class& DateFormatter::runtime_class()
{
    static rt::Class& cls = rt::define_class<DateFormatter>("DateFormatter",
        rt::method<&DateFormatter::setDateStyle>("setDateStyle:"),
        rt::method<&DateFormatter::setTimeStyle>("setTimeStyle:"),
        rt::method<&DateFormatter::dateStyle>("dateStyle"),
        rt::method<&DateFormatter::timeStyle>("timeStyle"),
        rt::method<&DateFormatter::stringFromDate>("stringFromDate:"));
    return cls;
}

DateFormatter::DateFormatter()
    : impl_ { std::make_unique<Impl>() }
{
}
DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateStyle(Style style)
{
    const std::lock_guard lock { impl_->mutex };
    impl_->date_style = style;
    impl_->stale = true;
}

void DateFormatter::setTimeStyle(Style style)
{
    const std::lock_guard lock { impl_->mutex };
    impl_->time_style = style;
    impl_->stale = true;
}

void DateFormatter::setLocale(std::string_view identifier)
{
    const std::lock_guard lock { impl_->mutex };
    impl_->locale = std::string { identifier };
    impl_->stale = true;
}

void DateFormatter::setTimeZone(std::string_view identifier)
{
    const std::lock_guard lock { impl_->mutex };
    impl_->time_zone = std::string { identifier };
    impl_->stale = true;
}

DateFormatter::Style DateFormatter::dateStyle() const
{
    return impl_->date_style;
}
DateFormatter::Style DateFormatter::timeStyle() const
{
    return impl_->time_style;
}

rt::Id DateFormatter::stringFromDate(const rt::Id& date) const
{
    const auto* boxed = dynamic_cast<const rt::Date*>(date.get());
    return boxed != nullptr ? rt::box(string(boxed->value())) : nullptr;
}

std::string DateFormatter::string(rt::Date::TimePoint date) const
{
    const std::lock_guard lock { impl_->mutex };
    icu::DateFormat* format = impl_->format_locked();
    if (format == nullptr) {
        return {};
    }
    const UDate millis = date.time_since_epoch().count() * 1000.0;
    const std::optional<double> day
        = impl_->time_style == Style::none ? impl_->local_day(millis) : std::optional<double> {};
    if (day && day == impl_->last_day) {
        return impl_->last_text;
    }
    icu::UnicodeString text;
    format->format(millis, text);
    std::string formatted = foundation::detail::to_utf8(text);
    if (day) {
        impl_->last_day = day;
        impl_->last_text = formatted;
    }
    return formatted;
}
