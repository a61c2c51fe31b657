/*
 * Tests the pull reader and the writer of JSON, each alone and against one another. The reader's
 * tests step through events with next(), peek() and next_plain_integer(), or drain a whole text,
 * and expect a JsonFault where it is malformed. The writer's tests compare the exact bytes and
 * then read them back, so both sides must agree on what a value means. Most work from tables whose
 * rows each hold one input and its expected answer.
 */
#include "json_verdicts.h"
#include "support/json_pull.h"
#include "support/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Reads json as exactly one text value; the end event expected after it catches anything the
// writer left behind the closing quote.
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
            // drain() runs through the whole value, so a fault anywhere in it counts as a refusal.
            // Only JsonFault is caught; another exception would fail the test.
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
    // is_integer tells how the number is written, fits whether an int64 can hold it. integer is
    // compared only when fits is true, so its 0 in the other rows means nothing.
    struct Case {
        std::string_view text;
        bool is_integer;
        bool fits;
        std::int64_t integer;
        double real;
    };
    // The rows sit on the borders: 18 digits, then the largest int64 with 19, then one more, which
    // is still an integer but has only a real value. 25e-1 is 2.5, yet an exponent alone already
    // makes it no integer. For -0 the sign of the real value is not tested, as 0.0 and -0.0
    // compare equal.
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
        // Each number is read once as the whole text and once as the first item of an array, where
        // a comma follows it.
        for (const std::string& text : { std::string(c.text), "[" + std::string(c.text) + ",1]" }) {
            SCOPED_TRACE(text);
            support::JsonPull pull(text);
            if (text.front() == '[') {
                ASSERT_EQ(pull.next(), support::JsonPull::Event::array_begin);
            }
            ASSERT_EQ(pull.next(), support::JsonPull::Event::number);
            EXPECT_EQ(pull.is_integer(), c.is_integer);
            // integer_fits() is asked only for an integer; for other forms the expected value is
            // plain false.
            EXPECT_EQ(pull.is_integer() && pull.integer_fits(), c.fits);
            if (c.fits) {
                EXPECT_EQ(pull.integer(), c.integer);
            }
            EXPECT_EQ(pull.real(), c.real);
            // Reads the rest, ",1]" in the array form, so a number that took too much or too
            // little would show up as a fault.
            pull.drain();
        }
    }
}

// A caller that words its own reasons learns what was wrong and where, from the kind and the offset.
TEST(JsonPull, FaultsTellTheirKindAndOffset)
{
    using Kind = support::JsonFault::Kind;
    // offset counts bytes from 0, and at_end tells that the text stopped where more was needed.
    struct Case {
        std::string_view text;
        Kind kind;
        std::uint64_t offset;
        bool at_end;
    };
    // In {"a" 1} the colon is missed at the 1, byte 5, not at the space before it. In "[1," the
    // offset 3 is the length of the text, so at_end is true. A bad escape is placed at its
    // backslash and a bad literal at its first letter, while "[-]" points past the minus, where a
    // digit should be. 1e999 is well formed but too large for a double.
    const Case cases[] = {
        { "{\"a\" 1}", Kind::expected_colon, 5, false },
        { "{\"a\":1 \"b\"}", Kind::expected_object_next, 7, false },
        { "{1:2}", Kind::expected_key, 1, false },
        { "[1 2]", Kind::expected_array_next, 3, false },
        { "[1,", Kind::expected_value, 3, true },
        { "{} x", Kind::expected_end, 3, false },
        { "[tru]", Kind::literal, 1, false },
        { "[\"ab", Kind::text_end, 4, false },
        { "\"a\x01\"", Kind::control, 2, false },
        { "\"a\\q\"", Kind::escape, 2, false },
        { "\"a\\", Kind::escape_end, 3, true },
        { "\"\\u12\"", Kind::unicode_escape, 1, false },
        { "\"\\udc00\"", Kind::surrogate, 1, false },
        { "\"a\xff\"", Kind::utf8, 2, false },
        { "[-]", Kind::number, 2, false },
        { "1e999", Kind::range, 0, false },
        { "[[[1]]]", Kind::depth, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // A depth of 2 lets two arrays open, so in [[[1]]] the third bracket, at byte 2, is
            // the fault. The other rows stay within it.
            support::JsonPull(c.text, { .max_depth = 2 }).drain();
            // Reached only when no fault was thrown; without it an accepted text would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const support::JsonFault& fault) {
            EXPECT_EQ(fault.kind, c.kind);
            EXPECT_EQ(fault.place.offset, c.offset);
            EXPECT_EQ(fault.at_end, c.at_end);
        }
    }
}

// peek() tells a value by its first byte, so a caller refuses a value of the wrong kind before any
// fault inside it; next() then reads what was peeked.
TEST(JsonPull, PeekTellsAValueBeforeReadingIt)
{
    support::JsonPull pull(R"({"a": "bad \q", "b": 12})");
    ASSERT_EQ(pull.next(), support::JsonPull::Event::object_begin);
    ASSERT_EQ(pull.next(), support::JsonPull::Event::key);
    EXPECT_EQ(pull.peek(), support::JsonPull::Event::text);
    // Asked twice to show that peeking does not move the reader.
    EXPECT_EQ(pull.peek(), support::JsonPull::Event::text);
    // Byte 6 is the opening quote of the value, after the brace, the key, the colon and a space.
    EXPECT_EQ(pull.place().offset, 6U);
    // The bad escape \q lies inside the text, so it comes to light only when the text is really
    // read.
    EXPECT_THROW(pull.next(), support::JsonFault);

    // The same steps on a sound value: next() must return the number that peek() announced, not
    // the one after it.
    support::JsonPull good(R"({"b": 12})");
    ASSERT_EQ(good.next(), support::JsonPull::Event::object_begin);
    ASSERT_EQ(good.next(), support::JsonPull::Event::key);
    EXPECT_EQ(good.text_view(), "b");
    EXPECT_EQ(good.peek(), support::JsonPull::Event::number);
    EXPECT_EQ(good.next(), support::JsonPull::Event::number);
    EXPECT_EQ(good.integer(), 12);
    EXPECT_EQ(good.next(), support::JsonPull::Event::object_end);
    EXPECT_EQ(good.next(), support::JsonPull::Event::end);
}

// An array's plain integers are read inline and anything else is left to next(), from memory and from
// a stream alike; texts read the same whether they were left in place or decoded.
TEST(JsonPull, ReadsPlainIntegersOfAnArrayInlineAndLeavesTheRest)
{
    // Mixes the plain form with others: a fraction, a leading zero, spaces and a line break before
    // commas. The line break and what follows it are never reached here, since 01 is a fault; the
    // second text below covers them.
    const std::string text = "[1, 22,-3, 4.5, 01 ,6\n, \"a\\u00e9\", 7]";
    for (const bool streamed : { false, true }) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        std::istringstream in(text);
        // Filled in below from one of two sources. The stream is declared before it and so
        // outlives it.
        std::optional<support::JsonPull> pull;
        if (streamed) {
            pull.emplace(in);
        } else {
            pull.emplace(text);
        }
        std::string seen;
        // An ASSERT, because the loop below makes sense only inside the array.
        ASSERT_EQ(pull->next(), support::JsonPull::Event::array_begin);
        try {
            for (;;) {
                // A false answer is no error: it only means that next() has to read what comes, be
                // it another value or the end of the array.
                if (pull->next_plain_integer()) {
                    seen += "i" + std::to_string(pull->integer()) + " ";
                    continue;
                }
                const auto event = pull->next();
                if (event == support::JsonPull::Event::array_end) {
                    break;
                }
                // The letter records who read the item: i for the inline path, n for a number from
                // next(), t for a text.
                seen += event == support::JsonPull::Event::number
                    ? "n" + std::string(pull->number_text()) + " "
                    : "t" + pull->text() + " ";
            }
        } catch (const support::JsonFault& fault) {
            // Written into the same string, so one comparison checks the items and the place where
            // reading stopped.
            seen += "fault at " + std::to_string(fault.place.offset);
        }
        // 4.5 goes to next() because of its fraction. Of 01 only the 0 is read as a number; the 1
        // behind it, at byte 17, stands where a comma or bracket should be.
        EXPECT_EQ(seen, "i1 i22 i-3 n4.5 n0 fault at 17");
    }
    support::JsonPull pull("[6\n, \"a\\u00e9\", \"plain\", 7]");
    ASSERT_EQ(pull.next(), support::JsonPull::Event::array_begin);
    EXPECT_TRUE(pull.next_plain_integer());
    EXPECT_FALSE(pull.next_plain_integer()); // a line break before the comma is left to next()
    ASSERT_EQ(pull.next(), support::JsonPull::Event::text);
    EXPECT_EQ(pull.text_view(), "a\xc3\xa9");
    ASSERT_EQ(pull.next(), support::JsonPull::Event::text);
    EXPECT_EQ(pull.text_view(), "plain");
    EXPECT_EQ(pull.text(), "plain");
    // The inline path must work again after texts, with the comma and space before the 7 still
    // unread.
    EXPECT_TRUE(pull.next_plain_integer());
    EXPECT_EQ(pull.integer(), 7);
    EXPECT_EQ(pull.next(), support::JsonPull::Event::array_end);
}

TEST(JsonPull, OptionsLeaveNumbersAsWrittenAndRefuseAByteOrderMark)
{
    // With conversion on, 1e999 is a range fault; with it off the reader passes on the digits as
    // written and has no value to overflow.
    support::JsonPull pull("[1e999, 0.5]", { .convert_numbers = false });
    ASSERT_EQ(pull.next(), support::JsonPull::Event::array_begin);
    ASSERT_EQ(pull.next(), support::JsonPull::Event::number);
    EXPECT_EQ(pull.number_text(), "1e999");
    // A number with an exponent is no integer, so it does not fit one even though nothing was
    // converted.
    EXPECT_FALSE(pull.integer_fits());
    ASSERT_EQ(pull.next(), support::JsonPull::Event::number);
    EXPECT_EQ(pull.number_text(), "0.5");
    pull.drain();

    // By default a leading mark is skipped; the same bytes are refused below once the option is
    // off.
    EXPECT_NO_THROW(support::JsonPull("\xEF\xBB\xBF{}").drain());
    EXPECT_THROW(
        support::JsonPull("\xEF\xBB\xBF{}", { .byte_order_mark = false }).drain(), support::JsonFault);
}

TEST(JsonPull, TopLevelTextMembersKeepTheLastOfARepeatedKey)
{
    // An empty optional means the text was refused; an empty TextMembers means a sound object
    // without a top-level text to keep.
    struct Case {
        const char* what;
        std::string_view text;
        std::optional<support::TextMembers> members;
    };
    const std::optional<support::TextMembers> none;
    // With {"a":"x","a":1} the later number removes the earlier text, so nothing is left, rather
    // than the stale "x". The rows with a NUL use sv literals, which keep their full length: after
    // the closing brace the NUL ends the text and the "{" behind it is ignored, while before the
    // brace it leaves the object unfinished. The b inside the nested object is not a top-level
    // member and is left out.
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
    // read_back differs from text only where bad bytes were replaced; the loss is expected, not an
    // error.
    struct Case {
        std::string_view text;
        std::string_view json;
        std::string_view read_back;
    };
    // Only what JSON demands is escaped: the slash and 0x7F stay as they are, and U+001F is
    // written with lower-case digits. A byte that cannot be decoded becomes EF BF BD, one for each
    // here. The literals are split after \xFF because a hex escape would otherwise take the b as
    // another digit.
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
        // Prints the input with its unprintable bytes escaped, so a failure can be told apart.
        EXPECT_EQ(out, c.json) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(read_back_text(out), c.read_back);
    }
}

TEST(JsonWrite, EveryControlEscapedAndBadBytesRefusedOnRequest)
{
    // escape_every_control widens what is escaped, and refuse_invalid turns the replacement of bad
    // bytes into a false result.
    const support::json::StringOptions strict { .escape_every_control = true, .refuse_invalid = true };
    std::string out;
    EXPECT_TRUE(
        support::json::append_string(out, "a\x7F\xC2\x85\xE2\x80\xA8\xE2\x80\xA9\xC2\xA0\x01\n", strict));
    // C2 85 is U+0085 and E2 80 A8 is U+2028, both now escaped along with U+2029. C2 A0 is the
    // no-break space, which is no control and passes unchanged, and the line feed keeps its short
    // form.
    EXPECT_EQ(out, "\"a\\u007f\\u0085\\u2028\\u2029\xC2\xA0\\u0001\\n\"");
    EXPECT_EQ(read_back_text(out), "a\x7F\xC2\x85\xE2\x80\xA8\xE2\x80\xA9\xC2\xA0\x01\n");
    std::string refused;
    // Only the result is tested; what refused holds after a failure is left open, so callers
    // should not count on it.
    EXPECT_FALSE(support::json::append_string(refused, "ok\xFF", strict));
}

TEST(JsonWrite, NumbersReadBackAsTheSameKindAndValue)
{
    // 1.0 and -3.0 must be written so that they do not read back as integers. 5e-324 is the
    // smallest double above zero, and 0.1 + 0.2 needs 17 digits, so a writer that rounds would
    // fail the exact comparison.
    for (const double number : { 0.5, 1.0, -3.0, 1e300, 5e-324, 0.1 + 0.2 }) {
        std::string out;
        support::json::append_number(out, number);
        support::JsonPull pull(out);
        ASSERT_EQ(pull.next(), support::JsonPull::Event::number) << out;
        EXPECT_FALSE(pull.is_integer()) << out;
        EXPECT_EQ(pull.real(), number) << out;
    }
    // The smallest int64 has 19 digits and no positive counterpart, so a writer that negates first
    // would overflow on it.
    for (const std::int64_t number : { std::int64_t { 0 }, std::numeric_limits<std::int64_t>::min() }) {
        std::string out;
        support::json::append_number(out, number);
        support::JsonPull pull(out);
        ASSERT_EQ(pull.next(), support::JsonPull::Event::number) << out;
        EXPECT_TRUE(pull.is_integer() && pull.integer_fits()) << out;
        EXPECT_EQ(pull.integer(), number) << out;
    }
    // JSON has no form for NaN or infinity, so each is written as null. Both go into one string,
    // which also shows that the writer appends and puts no separator between.
    std::string out;
    support::json::append_number(out, std::nan(""));
    support::json::append_number(out, std::numeric_limits<double>::infinity());
    EXPECT_EQ(out, "nullnull");
}

} // namespace
