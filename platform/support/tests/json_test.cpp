#include "json_verdicts.h"
#include "support/json_pull.h"
#include "support/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

std::string read_back_text(const std::string& json)
{
    support::JsonPull pull(json);
    EXPECT_EQ(pull.next(), support::JsonPull::Event::text);
    std::string text = pull.text();
    EXPECT_EQ(pull.next(), support::JsonPull::Event::end);
    return text;
}

// A value is read whole or refused with a fault, never anything between, from memory and from a stream.
TEST(JsonPull, AcceptsAndRefusesAsItsVerdictTableSays)
{
    for (const auto& verdict : support::testing::json_value_verdicts()) {
        SCOPED_TRACE(verdict.what);
        bool accepted = true;
        try {
            support::JsonPull(verdict.value).drain();
        } catch (const support::JsonFault&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, verdict.accepted);
    }
}

// Integers of up to 18 digits are read on a path of their own; longer ones, fractions and exponents on
// the general one. Both give the same answers, at the end of the text as before a comma.
TEST(JsonPull, ReadsEachNumberForm)
{
    struct Case {
        std::string_view text;
        bool is_integer;
        bool fits;
        std::int64_t integer;
        double real;
    };
    const Case cases[] = {
        { "7", true, true, 7, 7.0 },
        { "-42", true, true, -42, -42.0 },
        { "-0", true, true, 0, 0.0 },
        { "123456789012345678", true, true, 123456789012345678, 123456789012345678.0 },
        { "9223372036854775807", true, true, std::numeric_limits<std::int64_t>::max(),
            9223372036854775807.0 },
        { "9223372036854775808", true, false, 0, 9223372036854775808.0 },
        { "0.5", false, false, 0, 0.5 },
        { "25e-1", false, false, 0, 2.5 },
    };
    for (const Case& c : cases) {
        for (const std::string& text : { std::string(c.text), "[" + std::string(c.text) + ",1]" }) {
            SCOPED_TRACE(text);
            support::JsonPull pull(text);
            if (text.front() == '[') {
                ASSERT_EQ(pull.next(), support::JsonPull::Event::array_begin);
            }
            ASSERT_EQ(pull.next(), support::JsonPull::Event::number);
            EXPECT_EQ(pull.is_integer(), c.is_integer);
            EXPECT_EQ(pull.is_integer() && pull.integer_fits(), c.fits);
            if (c.fits) {
                EXPECT_EQ(pull.integer(), c.integer);
            }
            EXPECT_EQ(pull.real(), c.real);
            pull.drain();
        }
    }
}

TEST(JsonPull, TopLevelTextMembersKeepTheLastOfARepeatedKey)
{
    struct Case {
        const char* what;
        std::string_view text;
        std::optional<support::TextMembers> members;
    };
    const std::optional<support::TextMembers> none;
    const Case cases[] = {
        { "texts and other members", R"({"a":"x","n":1,"o":{"b":"y"},"l":["z"]})",
            support::TextMembers { { "a", "x" } } },
        { "a key that repeats", R"({"a":"x","a":"y"})", support::TextMembers { { "a", "y" } } },
        { "a repeated key last not a text", R"({"a":"x","a":1})", support::TextMembers {} },
        { "a byte-order mark first", "\xEF\xBB\xBF{\"a\":\"x\"}", support::TextMembers { { "a", "x" } } },
        { "a NUL byte ends the text", "{\"a\":\"x\"}\0{"sv, support::TextMembers { { "a", "x" } } },
        { "a NUL byte before the end", "{\"a\":\"x\"\0}"sv, none },
        { "an array", R"(["a"])", none },
        { "empty", "", none },
        { "text after the object", R"({"a":"x"} {})", none },
        { "half a byte-order mark", "\xEF\xBB{}", none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(support::json_text_members(c.text), c.members);
    }
}

TEST(JsonWrite, StringsEscapeWhatJsonRequiresAndReadBack)
{
    struct Case {
        std::string_view text;
        std::string_view json;
        std::string_view read_back;
    };
    const Case cases[] = {
        { "plain", "\"plain\"", "plain" },
        { "say \"hi\" \\ /", R"("say \"hi\" \\ /")", "say \"hi\" \\ /" },
        { "a\nb\tc\rd\0e\x1F\x7F"sv, "\"a\\nb\\tc\\rd\\u0000e\\u001f\x7F\""sv, "a\nb\tc\rd\0e\x1F\x7F"sv },
        { "\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\"", "\xC3\xA9\xF0\x9F\x98\x80" },
        // Bytes that are not UTF-8, each as U+FFFD.
        { "a\xFF"
          "b\xC3",
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"",
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD" },
    };
    for (const Case& c : cases) {
        std::string out;
        support::json::append_string(out, c.text);
        EXPECT_EQ(out, c.json) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(read_back_text(out), c.read_back);
    }
}

TEST(JsonWrite, EveryControlEscapedAndBadBytesRefusedOnRequest)
{
    const support::json::StringOptions strict { .escape_every_control = true, .refuse_invalid = true };
    std::string out;
    EXPECT_TRUE(
        support::json::append_string(out, "a\x7F\xC2\x85\xE2\x80\xA8\xE2\x80\xA9\xC2\xA0\x01\n", strict));
    EXPECT_EQ(out, "\"a\\u007f\\u0085\\u2028\\u2029\xC2\xA0\\u0001\\n\"");
    EXPECT_EQ(read_back_text(out), "a\x7F\xC2\x85\xE2\x80\xA8\xE2\x80\xA9\xC2\xA0\x01\n");
    std::string refused;
    EXPECT_FALSE(support::json::append_string(refused, "ok\xFF", strict));
}

TEST(JsonWrite, NumbersReadBackAsTheSameKindAndValue)
{
    for (const double number : { 0.5, 1.0, -3.0, 1e300, 5e-324, 0.1 + 0.2 }) {
        std::string out;
        support::json::append_number(out, number);
        support::JsonPull pull(out);
        ASSERT_EQ(pull.next(), support::JsonPull::Event::number) << out;
        EXPECT_FALSE(pull.is_integer()) << out;
        EXPECT_EQ(pull.real(), number) << out;
    }
    for (const std::int64_t number : { std::int64_t { 0 }, std::numeric_limits<std::int64_t>::min() }) {
        std::string out;
        support::json::append_number(out, number);
        support::JsonPull pull(out);
        ASSERT_EQ(pull.next(), support::JsonPull::Event::number) << out;
        EXPECT_TRUE(pull.is_integer() && pull.integer_fits()) << out;
        EXPECT_EQ(pull.integer(), number) << out;
    }
    std::string out;
    support::json::append_number(out, std::nan(""));
    support::json::append_number(out, std::numeric_limits<double>::infinity());
    EXPECT_EQ(out, "nullnull");
}

} // namespace
