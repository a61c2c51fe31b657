#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace foundation {

// Dates as text in a locale's own form. A new formatter takes the current locale and time
// zone and shows nothing until a date or time style is set. Formatting is safe from any
// thread; changing the settings is not meant to race with it.
class DateFormatter {
public:
    enum class Style { none = 0, short_style = 1, medium = 2, long_style = 3, full = 4 };

    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    void set_date_style(Style style);
    void set_time_style(Style style);
    void set_locale(std::string_view identifier);
    void set_time_zone(std::string_view identifier);
    [[nodiscard]] Style date_style() const;
    [[nodiscard]] Style time_style() const;

    // The empty text when both styles are none.
    [[nodiscard]] std::string string_from_date(std::chrono::system_clock::time_point date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
