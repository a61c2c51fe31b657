#include "foundation/number_formatter.h"

#include "foundation/locale.h"
#include "icu_support.h"

#include <unicode/numfmt.h>

#include <mutex>

struct NumberFormatter::Impl {
    Style style = Style::none;
    std::string locale = foundation::current_locale();
    mutable std::mutex mutex;
    std::unique_ptr<icu::NumberFormat> format;

    void rebuild()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale where = foundation::detail::make_locale(locale);
        if (style == Style::percent) {
            format.reset(icu::NumberFormat::createPercentInstance(where, status));
        } else {
            format.reset(icu::NumberFormat::createInstance(where, status));
        }
        if (U_FAILURE(status)) {
            format.reset();
            return;
        }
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
// Classes register as the library loads, so a host finds them by name; only a clash of class names (a
// build fault) or running out of memory throws here, and either ends the process.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] const rt::Class& kNumberFormatterClass = NumberFormatter::runtime_class();

NumberFormatter::NumberFormatter()
    : impl_ { std::make_unique<Impl>() }
{
    impl_->rebuild();
}
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setNumberStyle(Style style)
{
    impl_->style = style;
    impl_->rebuild();
}

void NumberFormatter::setLocale(std::string_view identifier)
{
    impl_->locale = std::string { identifier };
    impl_->rebuild();
}

NumberFormatter::Style NumberFormatter::numberStyle() const
{
    return impl_->style;
}

rt::Id NumberFormatter::stringFromNumber(const rt::Id& number) const
{
    const auto* boxed = dynamic_cast<const rt::Number*>(number.get());
    return boxed != nullptr ? rt::box(string(boxed->double_value())) : nullptr;
}

std::string NumberFormatter::string(double value) const
{
    const std::lock_guard lock { impl_->mutex };
    if (!impl_->format) {
        return {};
    }
    icu::UnicodeString text;
    impl_->format->format(value, text);
    return foundation::detail::to_utf8(text);
}
