// The JSON values the tree's reader accepts and refuses, its edge cases included: the table that
// the reader's own test holds it to, and that a format read with it (the quick panel's manifest)
// is compared with.
#pragma once

#include "support/json_pull.h"

#include <string>
#include <vector>

namespace support::testing {

struct JsonVerdict {
    const char* what;
    std::string value;
    bool accepted;
};

inline std::vector<JsonVerdict> json_value_verdicts()
{
    using namespace std::string_literals;
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    return {
        { "literals", "[true,false,null]", true },
        { "numbers of every form", "[1,-2.5e3,0,-0,0.5E-3,1e+2,1E2]", true },
        { "white space of every kind", " [ 1 ,\t2\r\n, {\"a\" :\n3}] ", true },
        { "empty containers", R"({"a":{},"b":[]})", true },
        { "a number as small as a double can be", "1e-400", true },
        { "an integer of 300 digits", std::string(300, '9'), true },
        { "every escape", R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00")", true },
        { "a NUL written as an escape", R"("A\u0000B")", true },
        { "UTF-8 of two, three and four bytes", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", true },
        { "a key that repeats", R"({"a":1,"a":2})", true },
        { "arrays nested to the limit", nested(JsonPull::max_depth - 1), true },
        { "arrays nested past the limit", nested(JsonPull::max_depth + 1), false },
        { "an object not closed", R"({"a":1)", false },
        { "a string not closed", R"("abc)", false },
        { "a comma after the last member", R"({"a":1,})", false },
        { "a comma after an array's last item", "[1,]", false },
        { "a member without a value", R"({"a":})", false },
        { "a key that is not a string", "{a:1}", false },
        { "a comment", "[1 /* one */]", false },
        { "a form feed as white space", "[1,\f2]", false },
        { "a literal cut short", "tru", false },
        { "a literal in capitals", "True", false },
        { "a leading zero", "01", false },
        { "a plus sign", "+1", false },
        { "a point without digits after it", "1.", false },
        { "a point without digits before it", ".5", false },
        { "an exponent without digits", "1e+", false },
        { "a minus sign alone", "-", false },
        { "a number too large for a double", "1e309", false },
        { "a negative number too large for a double", "-1.8e308", false },
        { "an integer of 400 digits", std::string(400, '9'), false },
        { "a control character in a string", "\"A\tB\"", false },
        { "an unknown escape", R"("\x41")", false },
        { "an escape with three hex digits", R"("\u041")", false },
        { "a low surrogate alone", R"("\udc00")", false },
        { "a high surrogate alone", R"("\ud83d")", false },
        { "a high surrogate before another escape", R"("\ud83d\u0041")", false },
        { "a high surrogate before a plain character", R"("\ud83dA")", false },
        { "a continuation byte alone", "\"\x80\"", false },
        { "an overlong encoding", "\"\xC0\xAF\"", false },
        { "an overlong three-byte encoding", "\"\xE0\x80\xAF\"", false },
        { "a surrogate in UTF-8", "\"\xED\xA0\x80\"", false },
        { "a code point past U+10FFFF", "\"\xF4\x90\x80\x80\"", false },
        { "a sequence cut short", "\"\xE2\x82\"", false },
        { "UTF-8 outside a string", "[1,\xC2\xA0 2]", false },
        { "a NUL byte inside a string", "\"A\0B\""s, false },
    };
}

} // namespace support::testing
