#include "foundation/date_formatter.h"

#include "foundation/locale.h"
#include "icu_support.h"

#include <unicode/datefmt.h>

#include <mutex>

namespace foundation {
namespace {

icu::DateFormat::EStyle icu_style(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::short_style: return icu::DateFormat::kShort;
    case DateFormatter::Style::medium: return icu::DateFormat::kMedium;
    case DateFormatter::Style::long_style: return icu::DateFormat::kLong;
    case DateFormatter::Style::full: return icu::DateFormat::kFull;
    case DateFormatter::Style::none: break;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

struct DateFormatter::Impl {
    Style date_style = Style::none;
    Style time_style = Style::none;
    std::string locale = current_locale();
    std::string time_zone = current_time_zone();
    // The ICU formatter keeps a calendar that formatting writes to, so formatting is serialised.
    mutable std::mutex mutex;
    std::unique_ptr<icu::DateFormat> format;

    void rebuild()
    {
        format.reset();
        if (date_style == Style::none && time_style == Style::none) {
            return;
        }
        format.reset(icu::DateFormat::createDateTimeInstance(icu_style(date_style), icu_style(time_style),
                                                             detail::make_locale(locale)));
        if (format) {
            format->adoptTimeZone(detail::make_time_zone(time_zone).release());
        }
    }
};

DateFormatter::DateFormatter() : impl_{std::make_unique<Impl>()} {}
DateFormatter::~DateFormatter() = default;

void DateFormatter::set_date_style(Style style)
{
    impl_->date_style = style;
    impl_->rebuild();
}

void DateFormatter::set_time_style(Style style)
{
    impl_->time_style = style;
    impl_->rebuild();
}

void DateFormatter::set_locale(std::string_view identifier)
{
    impl_->locale = std::string{identifier};
    impl_->rebuild();
}

void DateFormatter::set_time_zone(std::string_view identifier)
{
    impl_->time_zone = std::string{identifier};
    impl_->rebuild();
}

DateFormatter::Style DateFormatter::date_style() const { return impl_->date_style; }
DateFormatter::Style DateFormatter::time_style() const { return impl_->time_style; }

std::string DateFormatter::string_from_date(std::chrono::system_clock::time_point date) const
{
    const std::lock_guard lock{impl_->mutex};
    if (!impl_->format) {
        return {};
    }
    const UDate millis = std::chrono::duration<double, std::milli>{date.time_since_epoch()}.count();
    icu::UnicodeString text;
    impl_->format->format(millis, text);
    return detail::to_utf8(text);
}

}  // namespace foundation
