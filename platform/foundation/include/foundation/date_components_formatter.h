#pragma once

#include "runtime/runtime.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A length of time as text made of calendar units ("1 hour, 2 minutes, 5 seconds"). Only the
// allowed units are used and the largest of them takes whatever is left over (with hours the
// largest, 25 hours stays 25 hours); the time is rounded to the smallest allowed unit, and
// units that come out as zero are left out except in the positional style. A new formatter
// takes the current locale. Formatting is safe from any thread; a formatter is configured
// before it is shared.
class DateComponentsFormatter final : public rt::Object {
public:
    enum class UnitsStyle : int { positional = 0, abbreviated = 1, short_style = 2, full = 3 };
    // Calendar unit bits; a mask of 0 allows days, hours, minutes and seconds.
    enum Unit : std::uint64_t { day = 16, hour = 32, minute = 64, second = 128 };

    static rt::Class& runtime_class();
    DateComponentsFormatter();
    ~DateComponentsFormatter() override;

    void setUnitsStyle(UnitsStyle style);
    UnitsStyle unitsStyle() const;
    void setAllowedUnits(std::uint64_t mask);
    std::uint64_t allowedUnits() const;
    void setLocale(std::string_view identifier);

    // Boxed text, or null for a time that is not finite.
    rt::Id stringFromTimeInterval(double seconds) const;
    std::optional<std::string> string(double seconds) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
