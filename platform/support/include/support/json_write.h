// JSON text written for another reader (a list bound to one SQLite parameter and read back with
// json_each): strings, numbers and null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support::json {

struct StringOptions {
    // DEL, the C1 controls and U+2028 and U+2029 escaped too, so that the text stays inert when it is
    // shown on a terminal or pasted into a script.
    bool escape_every_control = false;
    // A byte that is not UTF-8 is refused (append_string answers false, having written part of the
    // text) instead of written as U+FFFD.
    bool refuse_invalid = false;
};

// text as a JSON string: `"` and `\` escaped, \n, \t and \r, the other C0 controls as \u00hh.
bool append_string(std::string& out, std::string_view text, const StringOptions& options = {});
void append_number(std::string& out, std::int64_t number);
// The shortest digits that read back as number, with a point or an exponent so that it reads back as
// a fraction; a number that is not finite as null.
void append_number(std::string& out, double number);

} // namespace support::json
