// Snapshots that do not follow the format: each is refused with one reason that says where it is wrong,
// and the registry then loads nothing and fails every match.
#include "registry/model.h"
#include <temp_tree.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct malformed_case {
    std::string why;
    std::string text;
    std::string reason;
};

void PrintTo(const malformed_case& c, std::ostream* os)
{
    *os << c.why;
}

// An entry "a" of class X with the given members added.
std::string entry_a(const std::string& members)
{
    return R"j({"classes": {}, "entries": [{"id": "a", "class": "X")j" + members + "}]}";
}

std::string nested(int depth)
{
    std::string text = R"j({"classes": {}, "entries": [{"id": "a", "class": "X", "properties": {"N": )j";
    for (int i = 0; i < depth; ++i) {
        text += R"j({"k": )j";
    }
    text += "1" + std::string(static_cast<std::size_t>(depth), '}') + "}}]}";
    return text;
}

std::vector<malformed_case> malformed_cases()
{
    return {
        // Not JSON at all, or not one object.
        { "an empty file", "", "line 1, column 1: unexpected end of the file" },
        { "plain text", "hello", "line 1, column 1: expected a JSON value" },
        { "an array at the top", "[]", "line 1, column 1: a snapshot is one JSON object" },
        { "text after the object", R"j({"classes": {}, "entries": []} x)j",
            "line 1, column 32: text after the JSON value" },
        { "a cut-off file", "{\"classes\": {},\n\"entries\": [{\"id\": \"a\"",
            "line 2, column 23: entry \"a\": unexpected end of the file" },
        { "a trailing comma", entry_a(R"j(, "properties": {"N": 1,})j"),
            "line 1, column 77: entry \"a\": expected a key in double quotes" },
        { "a leading zero", entry_a(R"j(, "properties": {"N": 012})j"),
            "line 1, column 75: entry \"a\": invalid number" },
        { "a number beyond any range", entry_a(R"j(, "properties": {"N": 1e999})j"),
            "line 1, column 75: entry \"a\": number out of range" },
        { "bytes that are not UTF-8",
            "{\"classes\": {}, \"entries\": [{\"id\": \"a\xff\", \"class\": \"X\"}]}",
            "line 1, column 38: entries[0]: invalid UTF-8 in string" },
        { "a raw tab in a string", "{\"classes\": {}, \"entries\": [{\"id\": \"a\tb\", \"class\": \"X\"}]}",
            "line 1, column 38: entries[0]: control character in string" },
        { "an unknown escape", R"j({"classes": {}, "entries": [{"id": "a\q", "class": "X"}]})j",
            "line 1, column 38: entries[0]: invalid escape in string" },
        { "half a surrogate pair", R"j({"classes": {}, "entries": [{"id": "a\ud800", "class": "X"}]})j",
            "line 1, column 38: entries[0]: unpaired surrogate in \\u escape" },
        { "nesting too deep for the reader", nested(300),
            "line 1, column 1587: entry \"a\": nesting deeper than 256 levels" },

        // The top level.
        { "no \"entries\"", R"j({"classes": {}})j", "line 1, column 1: missing \"entries\"" },
        { "no \"classes\"", R"j({"entries": []})j", "line 1, column 1: missing \"classes\"" },
        { "a key twice", R"j({"classes": {}, "classes": {}, "entries": []})j",
            "line 1, column 17: duplicate key \"classes\"" },
        { "\"classes\" as an array", R"j({"classes": [], "entries": []})j",
            "line 1, column 13: \"classes\" must be an object" },
        { "a superclass that is a number", R"j({"classes": {"A": 5}, "entries": []})j",
            "line 1, column 19: the superclass of \"A\" must be a string or null" },
        { "classes that derive from each other", R"j({"classes": {"A": "B", "B": "A"}, "entries": []})j",
            "line 1, column 14: class \"A\": superclass cycle: \"A\" -> \"B\" -> \"A\"" },
        { "a match error that is text",
            R"j({"classes": {}, "match_errors": {"IOMedia": "busy"}, "entries": []})j",
            "line 1, column 45: the match error of \"IOMedia\" must be a kernel return code (an integer)" },
        { "\"entries\" as an object", R"j({"classes": {}, "entries": {}})j",
            "line 1, column 28: \"entries\" must be an array" },

        // Entries.
        { "an entry that is a number", R"j({"classes": {}, "entries": [5]})j",
            "line 1, column 29: entries[0]: an entry must be an object" },
        { "an entry without id", R"j({"classes": {}, "entries": [{"class": "IOMedia"}]})j",
            "line 1, column 29: entries[0]: missing \"id\"" },
        { "an id that is a number", R"j({"classes": {}, "entries": [{"id": 7, "class": "IOMedia"}]})j",
            "line 1, column 36: entries[0]: \"id\" must be a string" },
        { "an entry without class", R"j({"classes": {}, "entries": [{"id": "a"}]})j",
            "line 1, column 29: entry \"a\": missing \"class\"" },
        { "two entries with one id",
            R"j({"classes": {}, "entries": [{"id": "a", "class": "X"}, {"id": "a", "class": "Y"}]})j",
            "line 1, column 57: entry \"a\": duplicate id" },
        { "an unknown parent id", entry_a(R"j(, "parents": ["b"])j"),
            "line 1, column 67: entry \"a\": unknown parent id \"b\"" },
        { "a parent cycle",
            R"j({"classes": {}, "entries": [{"id": "a", "class": "X", "parents": ["b"]}, )j"
            R"j({"id": "b", "class": "X", "parents": ["a"]}]})j",
            "line 1, column 112: entry \"b\": parent cycle: \"a\" -> \"b\" -> \"a\"" },
        { "an entry that is its own parent", entry_a(R"j(, "parents": ["a"])j"),
            "line 1, column 67: entry \"a\": parent cycle: \"a\" -> \"a\"" },
        { "parents as one text", entry_a(R"j(, "parents": "b")j"),
            "line 1, column 66: entry \"a\": \"parents\" must be an array of ids" },
        { "a parent that is a number", entry_a(R"j(, "parents": [1])j"),
            "line 1, column 67: entry \"a\": \"parents\" must be an array of ids" },

        // Property values.
        { "an array as a property value", entry_a(R"j(, "properties": {"List": [1, 2]})j"),
            "line 1, column 78: entry \"a\": property \"List\": an array is not a property value" },
        { "null as a property value", entry_a(R"j(, "properties": {"None": null})j"),
            "line 1, column 78: entry \"a\": property \"None\": null is not a property value" },
        { "an array inside a dictionary", entry_a(R"j(, "properties": {"Statistics": {"Deep": [1]}})j"),
            "line 1, column 93: entry \"a\": property \"Deep\": an array is not a property value" },
        { "a property key twice", entry_a(R"j(, "properties": {"K": 1, "K": 2})j"),
            "line 1, column 78: entry \"a\": duplicate key \"K\"" },
        { "properties as text", entry_a(R"j(, "properties": "none")j"),
            "line 1, column 69: entry \"a\": \"properties\" must be an object" },
        { "properties as an indirect string", entry_a(R"j(, "properties": {"$indirect": "x"})j"),
            "line 1, column 69: entry \"a\": \"properties\" must be an object, not an indirect string" },
        { "an indirect string with more keys",
            entry_a(R"j(, "properties": {"K": {"$indirect": "x", "more": 1}})j"),
            "line 1, column 75: entry \"a\": an object with \"$indirect\" holds nothing else" },
        { "an indirect string that is a number", entry_a(R"j(, "properties": {"K": {"$indirect": 3}})j"),
            "line 1, column 89: entry \"a\": \"$indirect\" must be a string" },
        { "a properties error that is text", entry_a(R"j(, "properties_error": "busy")j"),
            "line 1, column 75: entry \"a\": \"properties_error\" must be a kernel return code (an "
            "integer)" },
        { "a code beyond 32 bits", entry_a(R"j(, "properties_error": 4294967296)j"),
            "line 1, column 75: entry \"a\": \"properties_error\" must be a kernel return code (an "
            "integer)" },

        // Drivers and contents.
        { "a method named by a word", entry_a(R"j(, "driver": {"methods": {"abc": {}}})j"),
            "line 1, column 78: entry \"a\": method \"abc\": a method is named by its number" },
        { "an output field with a fraction",
            entry_a(R"j(, "driver": {"methods": {"28": {"output": {"tier_mode": 1.5}}}})j"),
            "line 1, column 109: entry \"a\": \"tier_mode\" must be an integer" },
        { "a free extent of no blocks", entry_a(R"j(, "space": {"free_extents": [4, 0]})j"),
            "line 1, column 85: entry \"a\": \"free_extents\"[1] must be a positive integer" },
        { "a file of negative size", entry_a(R"j(, "space": {"volumes": [{"files": [-1]}]})j"),
            "line 1, column 88: entry \"a\": \"files\"[0] must be a non-negative integer" },
        { "a statistics result that is an array", entry_a(R"j(, "statistics_result": [])j"),
            "line 1, column 76: entry \"a\": \"statistics_result\" must be an object" },
    };
}

bool every_match_fails()
{
    registry_iterator_t it = 0;
    return registry_get_matching_services(registry_matching("IOService"), &it) == KERNEL_FAILURE;
}

class malformed : public ::testing::TestWithParam<malformed_case> { };

TEST_P(malformed, is_refused_with_its_reason)
{
    const auto reason = registry::install_snapshot_text(GetParam().text);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, GetParam().reason);
    EXPECT_TRUE(every_match_fails());
}

INSTANTIATE_TEST_SUITE_P(snapshot, malformed, ::testing::ValuesIn(malformed_cases()));

TEST(malformed_file, is_reported_in_one_line_naming_the_file)
{
    const registry::testing::temp_tree tree;
    const std::string path = tree.write("bad.json", R"j({"classes": {}, "entries": [)j").string();
    ::testing::internal::CaptureStderr();
    const auto line = registry::install_snapshot(path);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "device registry: " + path + ": line 1, column 29: unexpected end of the file");
    EXPECT_EQ(err, *line + "\n");
    EXPECT_TRUE(every_match_fails());
}

// A bad snapshot after a good one leaves nothing of the good one behind.
TEST(malformed_file, replaces_what_was_loaded_before)
{
    ASSERT_FALSE(registry::install_snapshot_text(
        R"j({"classes": {}, "entries": [{"id": "a", "class": "IOMedia"}]})j"));
    EXPECT_FALSE(every_match_fails());
    ASSERT_TRUE(registry::install_snapshot_text(
        R"j({"classes": {}, "entries": [{"id": "a", "class": "IOMedia"}, {"id": "a", "class": "IOMedia"}]})j"));
    EXPECT_TRUE(every_match_fails());
}

} // namespace
