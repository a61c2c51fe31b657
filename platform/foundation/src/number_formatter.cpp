/*
 * Turns numbers into locale text through an ICU formatter, and registers the three formatter
 * classes with the runtime. Setters only record a setting and mark the ICU formatter stale; the
 * next call to string rebuilds it under the same mutex. Boxed numbers are unwrapped and take that
 * same path.
 */
#include "foundation/number_formatter.h"

#include "foundation/classes.h"
#include "foundation/date_components_formatter.h"
#include "foundation/date_formatter.h"

#include "foundation/locale.h"
#include "icu_support.h"

#include <unicode/numfmt.h>

#include <mutex>

struct NumberFormatter::Impl {
    Style style = Style::none;
    std::string locale = foundation::current_locale();
    // The ICU formatter is made when first used, after the setters, and again after a later change.
    mutable std::mutex mutex;
    std::unique_ptr<icu::NumberFormat> format; // guarded by mutex, with stale
    bool stale = true;

    // Call with the mutex held, and keep it while using the pointer, since a rebuild frees the old
    // formatter. A failed build also clears stale, so null comes back until a setter is called
    // again.
    const icu::NumberFormat* format_locked()
    {
        if (stale) {
            rebuild();
            stale = false;
        }
        return format.get();
    }

    void rebuild()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale where = foundation::detail::make_locale(locale);
        if (style == Style::percent) {
            format.reset(icu::NumberFormat::createPercentInstance(where, status));
        } else {
            format.reset(icu::NumberFormat::createInstance(where, status));
        }
        // Leaving here keeps the calls below off a null formatter; string then gives the empty
        // text.
        if (U_FAILURE(status)) {
            format.reset();
            return;
        }
        // Starts from the decimal form and trims it: in en_US 12345.6 gives "12346", not
        // "12,345.6".
        if (style == Style::none) {
            format->setGroupingUsed(false);
            format->setMaximumFractionDigits(0);
        }
    }
};

rt::Class& NumberFormatter::runtime_class()
{
    static rt::Class& cls = rt::define_class<NumberFormatter>("NumberFormatter",
        rt::method<&NumberFormatter::setNumberStyle>("setNumberStyle:"),
        rt::method<&NumberFormatter::numberStyle>("numberStyle"),
        rt::method<&NumberFormatter::stringFromNumber>("stringFromNumber:"));
    return cls;
}

NumberFormatter::NumberFormatter()
    : impl_ { std::make_unique<Impl>() }
{
}
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setNumberStyle(Style style)
{
    const std::lock_guard lock { impl_->mutex };
    impl_->style = style;
    impl_->stale = true;
}

void NumberFormatter::setLocale(std::string_view identifier)
{
    const std::lock_guard lock { impl_->mutex };
    impl_->locale = std::string { identifier };
    impl_->stale = true;
}

NumberFormatter::Style NumberFormatter::numberStyle() const
{
    return impl_->style;
}

rt::Id NumberFormatter::stringFromNumber(const rt::Id& number) const
{
    // The cast gives null for a null id as well as for another type, so both return null.
    const auto* boxed = dynamic_cast<const rt::Number*>(number.get());
    return boxed != nullptr ? rt::box(string(boxed->double_value())) : nullptr;
}

std::string NumberFormatter::string(double value) const
{
    const std::lock_guard lock { impl_->mutex };
    const icu::NumberFormat* format = impl_->format_locked();
    if (format == nullptr) {
        return {};
    }
    icu::UnicodeString text;
    format->format(value, text);
    return foundation::detail::to_utf8(text);
}

namespace foundation {

support::Status register_classes()
{
    // Registration runs once, on the first call, even with several threads; later calls get the
    // same status, a failure included.
    static const support::Status registered = [] {
        return rt::register_classes({ &NumberFormatter::runtime_class(), &DateFormatter::runtime_class(),
            &DateComponentsFormatter::runtime_class() });
    }();
    return registered;
}

} // namespace foundation
