#include "foundation/number_formatter.h"

#include "foundation/locale.h"
#include "icu_support.h"

#include <unicode/numfmt.h>

#include <mutex>

namespace foundation {

struct NumberFormatter::Impl {
    Style style = Style::none;
    std::string locale = current_locale();
    mutable std::mutex mutex;
    std::unique_ptr<icu::NumberFormat> format;

    void rebuild()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale where = detail::make_locale(locale);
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

NumberFormatter::NumberFormatter() : impl_{std::make_unique<Impl>()} { impl_->rebuild(); }
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::set_number_style(Style style)
{
    impl_->style = style;
    impl_->rebuild();
}

void NumberFormatter::set_locale(std::string_view identifier)
{
    impl_->locale = std::string{identifier};
    impl_->rebuild();
}

NumberFormatter::Style NumberFormatter::number_style() const { return impl_->style; }

std::string NumberFormatter::string_from_number(double value) const
{
    const std::lock_guard lock{impl_->mutex};
    if (!impl_->format) {
        return {};
    }
    icu::UnicodeString text;
    impl_->format->format(value, text);
    return detail::to_utf8(text);
}

}  // namespace foundation
