// The plug-in's manifest as the host reads it: the entry class of every text that the JSON reader
// reads as an object with a string "entryClass", and a refusal of every other text, the reader's
// edge cases included (a byte-order mark, a NUL that ends the text, numbers too large for a double,
// strings of malformed UTF-8 or with half a surrogate pair, repeated keys, the depth limit).
#include <gtest/gtest.h>

#include "json_verdicts.h"
#include "manifest_oracle.h"
#include "plugin.h"

namespace {

using quickpane::manifest_entry_class;
using quickpane::testing::document_entry_class;

TEST(Manifest, FindsTheEntryClassWhereTheJsonReaderFindsIt)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string text;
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
        // Not JSON, or not an object with the member.
        { "empty", "", none },
        { "white space alone", " \n", none },
        { "an array", R"([{"entryClass":"X"}])", none },
        { "a string", R"("X")", none },
        { "an object without the key", R"({"entry":"X"})", none },
        { "the key's value an object", R"({"entryClass":{"name":"X"}})", none },
        { "the key's value null", R"({"entryClass":null})", none },
        { "an object not closed", R"({"entryClass":"X")", none },
        { "a second value after the object", R"({"entryClass":"X"} {})", none },
        { "text after the object", R"({"entryClass":"X"}x)", none },
        { "UTF-8 outside a string", "{\"entryClass\":\"X\"}\xC2\xA0", none },
        { "a string not closed", R"({"entryClass":"X})", none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(manifest_entry_class(c.text), c.entry);
        EXPECT_EQ(document_entry_class(c.text), c.entry) << "the JSON reader's events show it otherwise";
    }
}

// Beside the entry class, a member may hold any value: the manifest is refused exactly where the
// reader's verdict table refuses that value.
TEST(Manifest, RefusesAnOtherMemberWhereTheJsonReaderRefusesItsValue)
{
    for (const auto& verdict : support::testing::json_value_verdicts()) {
        SCOPED_TRACE(verdict.what);
        const std::string text = "{\"entryClass\":\"X\",\"v\":" + verdict.value + "}";
        EXPECT_EQ(
            manifest_entry_class(text), verdict.accepted ? std::optional<std::string>("X") : std::nullopt);
    }
}

} // namespace
