/*
 * Splits a time in seconds into counts of calendar units by plain arithmetic, then lets ICU turn
 * those counts into text for a locale. Setters store the settings, and those that the ICU
 * formatter depends on also mark it stale. The next call to string() rebuilds it under the mutex,
 * so several changes in a row cost one rebuild. Failures, whether from a non-finite time or from
 * ICU, come out as an empty optional, which the boxed form turns into null.
 */
#include "foundation/date_components_formatter.h"

#include "foundation/locale.h"
#include "icu_support.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// create is an ICU factory; the caller owns the unit it returns.
struct UnitInfo {
    std::uint64_t bit;
    double seconds;
    icu::MeasureUnit* (*create)(UErrorCode&);
};

// Largest first.
constexpr std::array<UnitInfo, 4> units { {
    { DateComponentsFormatter::day, 86400.0, &icu::MeasureUnit::createDay },
    { DateComponentsFormatter::hour, 3600.0, &icu::MeasureUnit::createHour },
    { DateComponentsFormatter::minute, 60.0, &icu::MeasureUnit::createMinute },
    { DateComponentsFormatter::second, 1.0, &icu::MeasureUnit::createSecond },
} };

constexpr std::uint64_t all_units = DateComponentsFormatter::day | DateComponentsFormatter::hour
    | DateComponentsFormatter::minute | DateComponentsFormatter::second;

// The full style, and a value outside the enumerators, falls through to the wide form.
UMeasureFormatWidth icu_width(DateComponentsFormatter::UnitsStyle style)
{
    switch (style) {
    case DateComponentsFormatter::UnitsStyle::positional:
        return UMEASFMT_WIDTH_NUMERIC;
    case DateComponentsFormatter::UnitsStyle::abbreviated:
        return UMEASFMT_WIDTH_NARROW;
    case DateComponentsFormatter::UnitsStyle::short_style:
        return UMEASFMT_WIDTH_SHORT;
    case DateComponentsFormatter::UnitsStyle::full:
        break;
    }
    return UMEASFMT_WIDTH_WIDE;
}

} // namespace

struct DateComponentsFormatter::Impl {
    UnitsStyle style = UnitsStyle::positional;
    std::uint64_t allowed = 0;
    // Read once at construction, so a later change of the current locale doesn't reach an existing
    // formatter.
    std::string locale = foundation::current_locale();
    // The ICU formatter is made when first used, after the setters, and again after a later change.
    mutable std::mutex mutex;
    std::unique_ptr<icu::MeasureFormat> format; // guarded by mutex, with stale
    bool stale = true;

    // The caller must hold the mutex and keep it while using the pointer, since a rebuild destroys
    // the old formatter.
    icu::MeasureFormat* format_locked()
    {
        if (stale) {
            rebuild();
            stale = false;
        }
        return format.get();
    }

    // A failure leaves format null with stale cleared, so formatting yields nothing until a setter
    // marks it stale again.
    void rebuild()
    {
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::MeasureFormat>(
            foundation::detail::make_locale(locale), icu_width(style), status);
        if (U_FAILURE(status)) {
            format.reset();
        }
    }

    // Unknown bits are dropped first: a mask of 8 becomes 0 and so allows all units, while 8 | 32
    // allows hours only.
    [[nodiscard]] std::uint64_t effective_units() const
    {
        const std::uint64_t mask = allowed & all_units;
        return mask == 0 ? all_units : mask;
    }
};

rt::Class& DateComponentsFormatter::runtime_class()
{
    static rt::Class& cls = rt::define_class<DateComponentsFormatter>("DateComponentsFormatter",
        rt::method<&DateComponentsFormatter::setUnitsStyle>("setUnitsStyle:"),
        rt::method<&DateComponentsFormatter::unitsStyle>("unitsStyle"),
        rt::method<&DateComponentsFormatter::setAllowedUnits>("setAllowedUnits:"),
        rt::method<&DateComponentsFormatter::allowedUnits>("allowedUnits"),
        rt::method<&DateComponentsFormatter::stringFromTimeInterval>("stringFromTimeInterval:"));
    return cls;
}

DateComponentsFormatter::DateComponentsFormatter()
    : impl_ { std::make_unique<Impl>() }
{
}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
DateComponentsFormatter::~DateComponentsFormatter() = default;

void DateComponentsFormatter::setUnitsStyle(UnitsStyle style)
{
    const std::lock_guard lock { impl_->mutex };
    impl_->style = style;
    impl_->stale = true;
}

void DateComponentsFormatter::setAllowedUnits(std::uint64_t mask)
{
    // The mask only selects measures in string(); the ICU formatter doesn't depend on it, so it
    // isn't made stale.
    impl_->allowed = mask;
}

void DateComponentsFormatter::setLocale(std::string_view identifier)
{
    const std::lock_guard lock { impl_->mutex };
    impl_->locale = std::string { identifier };
    impl_->stale = true;
}

DateComponentsFormatter::UnitsStyle DateComponentsFormatter::unitsStyle() const
{
    return impl_->style;
}
std::uint64_t DateComponentsFormatter::allowedUnits() const
{
    return impl_->allowed;
}

rt::Id DateComponentsFormatter::stringFromTimeInterval(double seconds) const
{
    const auto text = string(seconds);
    return text ? rt::box(*text) : nullptr;
}

std::optional<std::string> DateComponentsFormatter::string(double seconds) const
{
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    const std::uint64_t mask = impl_->effective_units();
    double smallest = 1.0;
    // The table runs from largest to smallest, so the last match is the smallest allowed unit.
    for (const auto& unit : units) {
        if ((mask & unit.bit) != 0) {
            smallest = unit.seconds;
        }
    }
    const double sign = seconds < 0 ? -1.0 : 1.0;
    // Rounding the whole time before splitting lets a carry reach the larger units: 3599.6 becomes
    // 3600 and shows as 1 hour, not 59 minutes and 60 seconds. Working on the magnitude makes -90
    // and 90 split alike.
    double left = std::round(std::fabs(seconds) / smallest) * smallest;

    // Zero units are left out, except in the positional form, which keeps every unit below
    // the first one shown ("1:00:05"). With nothing to show, the smallest unit shows 0.
    const bool positional = impl_->style == UnitsStyle::positional;
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    for (const auto& unit : units) {
        if ((mask & unit.bit) == 0) {
            continue;
        }
        // Larger units take whole multiples and pass on the rest. With days and minutes allowed,
        // 90061 is first rounded to 90060, giving 1 day and then 61 minutes from the remaining
        // 3660.
        const double count
            = unit.seconds == smallest ? std::round(left / unit.seconds) : std::floor(left / unit.seconds);
        left -= count * unit.seconds;
        const bool shown = count != 0 || (positional && !measures.empty())
            || (unit.seconds == smallest && measures.empty());
        if (shown) {
            // The measure takes ownership of the created unit, and each one carries the sign. An
            // ICU error stays in status through later calls, so one check after the loop is
            // enough.
            measures.emplace_back(icu::Formattable { sign * count }, unit.create(status), status);
        }
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }

    // Held until the text is made, so that no setter or other caller can trigger a rebuild while
    // format is in use.
    const std::lock_guard lock { impl_->mutex };
    icu::MeasureFormat* format = impl_->format_locked();
    if (format == nullptr) {
        return std::nullopt;
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return foundation::detail::to_utf8(text);
}
