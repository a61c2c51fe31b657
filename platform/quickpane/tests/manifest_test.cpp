// The plug-in's manifest as the host reads it: the entry class of every text that a full JSON library
// reads as an object with a string "entryClass", and a refusal of every other text, the library's
// edge cases included (a byte-order mark, a NUL that ends the text, numbers too large for a double,
// strings of malformed UTF-8 or with half a surrogate pair, repeated keys).
#include <gtest/gtest.h>

#include "manifest_oracle.h"
#include "plugin.h"

namespace {

using quickpane::manifest_entry_class;
using quickpane::testing::document_entry_class;

// Gives depth opening brackets and then as many closing ones, so 2 yields "[[]]" with the
// innermost array empty. A depth of 0 yields an empty string, which is no JSON value, so callers
// pass at least 1. The 10000 levels used below hold a reader to accepting depth that costs it one
// nesting level per bracket.
std::string nested_arrays(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Every row goes through both readers and is held against one expected value, so a row records
// what the JSON library does as well as what the host's reader must do. A new edge case needs only
// a new row.
TEST(Manifest, FindsTheEntryClassWhereAJsonLibraryFindsIt)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        // A std::string, since some texts hold NUL bytes. Those rows carry the s suffix, which
        // keeps the literal's full length; without it the row with a NUL inside the string would
        // stop after X and merely repeat the case of a string not closed.
        std::string text;
        // An empty optional and an empty string are different results: the row with an empty class
        // name expects "", which does not compare equal to none.
        std::optional<std::string> entry; // none: not a manifest
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        { "the plug-in's own", R"({"entryClass": "AXKinoroModuleGlue"})", "AXKinoroModuleGlue" },
        { "white space of every kind around every token", " \t\r\n{ \"entryClass\" :\n\"X\" \t}\r\n", "X" },
        { "a byte-order mark first", "\xEF\xBB\xBF{\"entryClass\":\"X\"}", "X" },
        // Only the whole mark is skipped.
        { "half a byte-order mark", "\xEF\xBB{\"entryClass\":\"X\"}", none },
        { "other members of every kind",
            R"({"a":[1,-2.5e3,0,-0,0.5E-3,1e+2,true,false,null,{"b":{}},[]],"entryClass":"X","c":{"d":"e"}})",
            "X" },
        { "an empty class name (the host refuses it by its length)", R"({"entryClass":""})", "" },
        { "the key only in an inner object", R"({"inner":{"entryClass":"X"}})", none },
        { "the key only in an array's object", R"({"list":[{"entryClass":"X"}]})", none },
        { "the key repeated: the last is kept", R"({"entryClass":"A","entryClass":"B"})", "B" },
        { "the key repeated, the last not a string", R"({"entryClass":"A","entryClass":1})", none },
        { "the key repeated, the first not a string", R"({"entryClass":{"x":1},"entryClass":"B"})", "B" },
        { "the key written with an escape", R"({"entry\u0043lass":"X"})", "X" },
        { "a value of every escape", R"({"entryClass":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00"})",
            "\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "a NUL written as an escape", R"({"entryClass":"A\u0000B"})", "A\0B"s },
        { "UTF-8 of two, three and four bytes", "{\"entryClass\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}",
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "a NUL byte ends the text", "{\"entryClass\":\"X\"}\0{ not read"s, "X" },
        { "a NUL byte before the object ends", "{\"entryClass\":\"X\"\0}"s, none },
        { "a NUL byte inside a string", "{\"entryClass\":\"X\0\"}"s, none },
        { "a number as small as a double can be", R"({"entryClass":"X","n":1e-400})", "X" },
        { "an integer of 300 digits", "{\"entryClass\":\"X\",\"n\":" + std::string(300, '9') + "}", "X" },
        { "arrays nested deep", "{\"entryClass\":\"X\",\"n\":" + nested_arrays(10000) + "}", "X" },
        // Not JSON, or not an object with the member.
        { "empty", "", none },
        { "white space alone", " \n", none },
        { "an array", R"([{"entryClass":"X"}])", none },
        { "a string", R"("X")", none },
        { "an object without the key", R"({"entry":"X"})", none },
        { "the key's value an object", R"({"entryClass":{"name":"X"}})", none },
        { "the key's value null", R"({"entryClass":null})", none },
        { "an object not closed", R"({"entryClass":"X")", none },
        { "a string not closed", R"({"entryClass":"X})", none },
        { "a comma after the last member", R"({"entryClass":"X",})", none },
        { "a comma after an array's last item", R"({"entryClass":"X","a":[1,]})", none },
        { "a member without a value", R"({"entryClass":"X","a":})", none },
        { "a key that is not a string", R"({entryClass:"X"})", none },
        { "a comment", "{\"entryClass\":\"X\" /* the glue */}", none },
        { "a second value after the object", R"({"entryClass":"X"} {})", none },
        { "text after the object", R"({"entryClass":"X"}x)", none },
        { "a form feed as white space", "{\"entryClass\":\"X\"}\f", none },
        { "a literal cut short", R"({"entryClass":"X","a":tru})", none },
        { "a literal in capitals", R"({"entryClass":"X","a":True})", none },
        { "a leading zero", R"({"entryClass":"X","n":01})", none },
        { "a plus sign", R"({"entryClass":"X","n":+1})", none },
        { "a point without digits after it", R"({"entryClass":"X","n":1.})", none },
        { "a point without digits before it", R"({"entryClass":"X","n":.5})", none },
        { "an exponent without digits", R"({"entryClass":"X","n":1e+})", none },
        { "a minus sign alone", R"({"entryClass":"X","n":-})", none },
        { "a number too large for a double", R"({"entryClass":"X","n":1e309})", none },
        { "a negative number too large for a double", R"({"entryClass":"X","n":-1.8e308})", none },
        { "an integer of 400 digits", "{\"entryClass\":\"X\",\"n\":" + std::string(400, '9') + "}", none },
        { "a control character in a string", "{\"entryClass\":\"A\tB\"}", none },
        { "an unknown escape", R"({"entryClass":"\x41"})", none },
        { "an escape with three hex digits", R"({"entryClass":"\u041"})", none },
        { "a low surrogate alone", R"({"entryClass":"\udc00"})", none },
        { "a high surrogate alone", R"({"entryClass":"\ud83d"})", none },
        { "a high surrogate before another escape", R"({"entryClass":"\ud83d\u0041"})", none },
        { "a high surrogate before a plain character", R"({"entryClass":"\ud83dA"})", none },
        { "a continuation byte alone", "{\"entryClass\":\"\x80\"}", none },
        { "an overlong encoding", "{\"entryClass\":\"\xC0\xAF\"}", none },
        { "an overlong three-byte encoding", "{\"entryClass\":\"\xE0\x80\xAF\"}", none },
        { "a surrogate in UTF-8", "{\"entryClass\":\"\xED\xA0\x80\"}", none },
        { "a code point past U+10FFFF", "{\"entryClass\":\"\xF4\x90\x80\x80\"}", none },
        { "a sequence cut short", "{\"entryClass\":\"\xE2\x82\"}", none },
        { "UTF-8 outside a string", "{\"entryClass\":\"X\"}\xC2\xA0", none },
    };
    // The checks are EXPECTs, so one failing row does not hide the rows after it.
    for (const Case& c : cases) {
        // All rows fail on the same two lines, so this trace is what tells which row it was.
        SCOPED_TRACE(c.what);
        // The string is passed whole rather than through c_str(), so its length covers the bytes
        // after a NUL and the reader itself has to decide where the text ends.
        EXPECT_EQ(manifest_entry_class(c.text), c.entry);
        // Checked separately to tell failures apart: if only this line fails, the library departs
        // from the table; if only the line above fails, the host's reader does; if both fail with
        // the same value, look at the row.
        EXPECT_EQ(document_entry_class(c.text), c.entry) << "the JSON library reads it otherwise";
    }
}

} // namespace
