#include "support/utf8.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest)
{
    struct Case {
        std::string_view bytes;
        char32_t code;
        std::size_t length;
    };
    const Case cases[] = {
        { "A", U'A', 1 },
        { "\0x"sv, 0, 1 },
        { "\xC2\x80", 0x80, 2 },
        { "\xDF\xBF", 0x7FF, 2 },
        { "\xE0\xA0\x80", 0x800, 3 },
        { "\xED\x9F\xBF", 0xD7FF, 3 },
        { "\xEF\xBF\xBD", 0xFFFD, 3 },
        { "\xF0\x90\x80\x80", 0x10000, 4 },
        { "\xF4\x8F\xBF\xBF", 0x10FFFF, 4 },
        { "", 0, 0 },
        { "\x80", 0, 0 }, // a continuation byte alone
        { "\xC0\xAF", 0, 0 }, // overlong
        { "\xC1\xBF", 0, 0 },
        { "\xE0\x9F\xBF", 0, 0 }, // overlong
        { "\xED\xA0\x80", 0, 0 }, // a surrogate
        { "\xF0\x8F\xBF\xBF", 0, 0 }, // overlong
        { "\xF4\x90\x80\x80", 0, 0 }, // beyond U+10FFFF
        { "\xF5\x80\x80\x80", 0, 0 },
        { "\xE2\x82", 0, 0 }, // cut short
        { "\xE2\x28\xA1", 0, 0 }, // a third byte that does not continue
        { "\xF0\x90\x80\x28", 0, 0 },
    };
    for (const Case& c : cases) {
        const auto decoded = support::utf8::decode(c.bytes);
        EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(std::string(c.bytes));
        if (c.length != 0) {
            EXPECT_EQ(decoded.code, c.code) << testing::PrintToString(std::string(c.bytes));
        }
    }
}

TEST(Utf8, AppendWritesWhatDecodeReadsBack)
{
    for (const char32_t code : { 0x0U, 0x7FU, 0x80U, 0x7FFU, 0x800U, 0xFFFFU, 0x10000U, 0x10FFFFU }) {
        std::string out;
        support::utf8::append(out, code);
        const auto decoded = support::utf8::decode(out);
        EXPECT_EQ(decoded.code, code);
        EXPECT_EQ(decoded.length, out.size());
    }
    std::string out;
    support::utf8::append(out, 0xD800);
    support::utf8::append(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, ValidatesMeasuresAndCuts)
{
    EXPECT_TRUE(support::utf8::valid("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_EQ(support::utf8::invalid_at("ab\xC3\xA9\xFF"), 4U);
    EXPECT_EQ(support::utf8::invalid_at("ab\xE2\x82"), 2U);
    EXPECT_EQ(support::utf8::count("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4U);
    EXPECT_EQ(support::utf8::count("a\xFF\xFE"), 3U);
    EXPECT_EQ(support::utf8::prefix("a\xE2\x82\xAC", 3), "a");
    EXPECT_EQ(support::utf8::prefix("a\xE2\x82\xAC", 4), "a\xE2\x82\xAC");
}

TEST(Visible, EscapesControlsNulAndBadBytesInOneFormat)
{
    struct Case {
        std::string_view text;
        support::VisibleOptions options;
        std::string_view shown;
    };
    const Case cases[] = {
        { "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC", {}, "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC" },
        { "a\nb\tc\rd", {}, "a\\nb\\tc\\rd" },
        { "\x1B[2J\x07\x7F", {}, "\\u001B[2J\\u0007\\u007F" },
        { "a\0b"sv, {}, "a\\u0000b" },
        { "\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F\xC2\xA0", {}, "\\u0080\\u0085\\u009B\\u009F\xC2\xA0" },
        { "\xFF\xC3(\xE2\x82", {}, "\\xFF\\xC3(\\xE2\\x82" },
        { "\xED\xA0\x80", {}, "\\xED\\xA0\\x80" },
        { "say \"hi\" \\", {}, "say \"hi\" \\" },
        { "say \"hi\" \\", { .escape_quotes = true }, "say \\\"hi\\\" \\\\" },
        { "a\tb\nc", { .keep_tabs = true }, "a\tb\\nc" },
        { "\x1B\x7F\0\n\xC2\x85\xFF"sv, { .controls_as_bytes = true }, "\\x1B\\x7F\\x00\\n\\u0085\\xFF" },
        { "abcdef", { .max_characters = 3 }, "abc..." },
        { "\xC3\xA9\xC3\xA9\x01\xC3\xA9", { .max_characters = 3 }, "\xC3\xA9\xC3\xA9\\u0001..." },
        { "abc", { .max_characters = 3 }, "abc" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::visible(c.text, c.options), c.shown)
            << testing::PrintToString(std::string(c.text));
    }
    EXPECT_TRUE(support::is_plain("say \"hi\" \\ \xC3\xA9 \xC2\xA0"));
    for (const std::string_view text : { "a\n"sv, "\x7F"sv, "a\0"sv, "\xC2\x9F"sv, "\xFF"sv, "\xE2\x82"sv }) {
        EXPECT_FALSE(support::is_plain(text)) << testing::PrintToString(std::string(text));
    }
}

TEST(Visible, QuotedEscapesQuotesAndCutsAfterTheClosingQuote)
{
    EXPECT_EQ(support::quoted("a \"b\" \\c\n"), "\"a \\\"b\\\" \\\\c\\n\"");
    EXPECT_EQ(support::quoted(std::string(70, 'x'), 64), "\"" + std::string(64, 'x') + "\"...");
    EXPECT_EQ(support::quoted(std::string(64, 'x'), 64), "\"" + std::string(64, 'x') + "\"");
    EXPECT_EQ(support::quoted(""), "\"\"");
}

} // namespace
