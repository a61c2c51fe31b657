// Plain number text: the shortest decimal that reads back as the same value, never localized.
#include "foundation/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using foundation::plain_number_text;

TEST(PlainNumberText, ShortestDecimalWithAPoint)
{
    struct Case {
        double value;
        const char* expected;
    };
    // Covers both early returns (-0.0 equals 0, so its sign is dropped) and sizes where an
    // exponent would be shorter: 1e20 is written with all 21 digits, 1e-7 with seven decimals.
    const Case cases[] = {
        { 7.0, "7" },
        { 7.5, "7.5" },
        { -2.25, "-2.25" },
        { 0.1, "0.1" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 12345678.0, "12345678" },
        { 1e20, "100000000000000000000" },
        { 1e-7, "0.0000001" },
        { -0.0, "0" },
        { std::nan(""), "nan" },
        { std::numeric_limits<double>::infinity(), "inf" },
        { -std::numeric_limits<double>::infinity(), "-inf" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(plain_number_text(c.value), c.expected);
    }
}

TEST(PlainNumberText, ReadsBackAsTheSameValue)
{
    // 0.1 + 0.2 needs 17 significant digits (0.30000000000000004); DBL_MAX has the longest whole
    // part, and denorm_min puts its one digit at the 324th decimal.
    const double values[] = { 0.1 + 0.2, 1.0 / 7.0, 123.456, -9.87654321e-5, DBL_MAX, -DBL_MAX, DBL_MIN,
        std::numeric_limits<double>::denorm_min(), 2.5e15 + 0.5 };
    for (const double value : values) {
        const std::string text = plain_number_text(value);
        SCOPED_TRACE(text);
        // An "e" or a grouping comma would fail here.
        EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos);
        // Exact equality is intended: a single lost digit could read back as a neighbouring
        // double.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value);
    }
}

} // namespace
