#include "foundation/number_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace foundation {

std::string plain_number_text(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (value == 0) {
        return "0";
    }
    // The fixed form of DBL_MAX has 309 digits; the shortest round trip never needs more.
    std::array<char, 400> buffer {};
    const auto result
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return { buffer.data(), result.ptr };
}

} // namespace foundation
