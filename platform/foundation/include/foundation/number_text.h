#pragma once

#include <string>

namespace foundation {

// The shortest decimal text that reads back as the same double: no grouping, a point as the
// separator, no exponent, and no fractional part for a whole value (7.0 gives "7", 7.5 "7.5").
// Negative zero gives "0"; not-a-number "nan"; infinities "inf" and "-inf".
std::string plain_number_text(double value);

} // namespace foundation
