#include "support/json_pull.h"
#include "support/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

std::string read_back_text(const std::string& json)
{
    support::JsonPull pull(json);
    EXPECT_EQ(pull.next(), support::JsonPull::Event::text);
    const std::string text = pull.text();
    EXPECT_EQ(pull.next(), support::JsonPull::Event::end);
    return text;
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
        { "a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" },
    };
    for (const Case& c : cases) {
        std::string out;
        support::json::append_string(out, c.text);
        EXPECT_EQ(out, c.json) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(read_back_text(out), c.read_back);
    }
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
