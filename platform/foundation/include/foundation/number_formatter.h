#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace foundation {

// Numbers as text in a locale's own form. Style none gives whole numbers without grouping,
// decimal the locale's grouped decimal form, percent the value times 100 in whole percents.
// Formatting is safe from any thread.
class NumberFormatter {
public:
    enum class Style { none = 0, decimal = 1, percent = 3 };

    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    void set_number_style(Style style);
    void set_locale(std::string_view identifier);
    [[nodiscard]] Style number_style() const;

    [[nodiscard]] std::string string_from_number(double value) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
