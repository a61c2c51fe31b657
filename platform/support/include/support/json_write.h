// JSON text written for another reader (a list bound to one SQLite parameter and read back with
// json_each): strings, numbers and null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support::json {

// text as a JSON string: `"`, `\` and the C0 controls escaped, each byte that is not UTF-8 as U+FFFD.
void append_string(std::string& out, std::string_view text);
void append_number(std::string& out, std::int64_t number);
// The shortest digits that read back as number, with a point or an exponent so that it reads back as
// a fraction; a number that is not finite as null.
void append_number(std::string& out, double number);

} // namespace support::json
