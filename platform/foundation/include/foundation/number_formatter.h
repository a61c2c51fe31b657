#pragma once

#include "runtime/runtime.h"

#include <memory>
#include <string>
#include <string_view>

// Numbers as text in a locale's own form: style none gives whole numbers without grouping,
// decimal the locale's grouped decimal form, percent the value times 100 in whole percents
// (an exact half goes to the even neighbour). A new formatter takes the current locale.
// Formatting is safe from any thread; a formatter is configured before it is shared.
class NumberFormatter final : public rt::Object {
public:
    enum class Style : int { none = 0, decimal = 1, percent = 3 };

    static rt::Class& runtime_class();
    NumberFormatter();
    ~NumberFormatter() override;

    void setNumberStyle(Style style);
    Style numberStyle() const;
    void setLocale(std::string_view identifier);

    // A boxed number's text, boxed; null for anything but a number.
    rt::Id stringFromNumber(const rt::Id& number) const;
    std::string string(double value) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
