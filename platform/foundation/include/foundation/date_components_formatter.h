#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// A length of time as text made of calendar units ("1 hour, 2 minutes, 5 seconds"). Only the
// allowed units are used, the largest allowed unit takes whatever is left over (with hours as
// the largest, 25 hours stays 25 hours), and the time is rounded to the smallest allowed unit.
// Formatting is safe from any thread.
class DateComponentsFormatter {
public:
    enum class UnitsStyle { positional = 0, abbreviated = 1, short_style = 2, full = 3 };
    // Calendar unit bits; a mask of 0 allows days, hours, minutes and seconds.
    enum Unit : unsigned { day = 16, hour = 32, minute = 64, second = 128 };

    DateComponentsFormatter();
    ~DateComponentsFormatter();
    DateComponentsFormatter(const DateComponentsFormatter&) = delete;
    DateComponentsFormatter& operator=(const DateComponentsFormatter&) = delete;

    void set_units_style(UnitsStyle style);
    void set_allowed_units(unsigned mask);
    void set_locale(std::string_view identifier);
    [[nodiscard]] UnitsStyle units_style() const;
    [[nodiscard]] unsigned allowed_units() const;

    // No text for a time that is not finite.
    [[nodiscard]] std::optional<std::string> string_from_time_interval(double seconds) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
