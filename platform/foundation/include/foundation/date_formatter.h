#pragma once

#include "runtime/runtime.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// Dates as text in a locale's own form. A new formatter takes the current locale and time zone
// (foundation/locale.h) and shows nothing until a date or time style is set. Formatting is safe
// from any thread; a formatter is configured before it is shared.
class DateFormatter final : public rt::Object {
public:
    enum class Style : int { none = 0, short_style = 1, medium = 2, long_style = 3, full = 4 };

    static rt::Class& runtime_class();
    DateFormatter();
    ~DateFormatter() override;

    void setDateStyle(Style style);
    void setTimeStyle(Style style);
    Style dateStyle() const;
    Style timeStyle() const;
    void setLocale(std::string_view identifier);
    void setTimeZone(std::string_view identifier);

    // A boxed date's text, boxed; null for anything but a date.
    rt::Id stringFromDate(const rt::Id& date) const;
    // The empty text when both styles are none. Dates before the Gregorian reform are shown in
    // the Gregorian calendar too, as dates written in RFC 3339 are meant.
    std::string string(rt::Date::TimePoint date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
