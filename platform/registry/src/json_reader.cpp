#include "json_reader.h"

#include "support/hex.h"
#include "support/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace registry::detail {

line_column locate(std::string_view text, std::size_t offset)
{
    line_column at { 1, 1 };
    const std::size_t end = offset < text.size() ? offset : text.size();
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

// Never returns. The callers rely on this and carry on after a failed check without a return of
// their own.
void json_reader::fail_at(std::size_t offset, std::string message)
{
    throw json_error { offset, std::move(message) };
}

void json_reader::fail_at(std::size_t offset, const char* message)
{
    // The explicit std::string selects the other overload; passing message as it is would call
    // this function again without end.
    fail_at(offset, std::string { message });
}

void json_reader::fail_end() const
{
    fail_at(pos_, "unexpected end of the file");
}

void json_reader::push()
{
    // Checked before the write, so first_ is never written at index max_depth. The same limit
    // bounds the recursion of skip_value.
    if (depth_ == max_depth) {
        fail_at(pos_, "nesting deeper than 256 levels");
    }
    first_[depth_++] = true;
    // Steps over the opening bracket, at which the depth error above is still reported.
    ++pos_;
}

void json_reader::begin_object()
{
    if (peek() != kind::object) {
        fail("expected an object");
    }
    push();
}

void json_reader::begin_array()
{
    if (peek() != kind::array) {
        fail("expected an array");
    }
    push();
}

// Counts up to the first byte that cannot be part of a list of numbers, so that the guess is never more
// than the elements that reading the list would make anyway.
std::size_t json_reader::flat_array_length() const
{
    // 0: ends the count, 1: part of a number or white space, 2: a comma.
    static constexpr auto classes = [] {
        std::array<std::uint8_t, 256> t {};
        for (const char c : std::string_view { "0123456789+-.eE \t\n\r" }) {
            t[static_cast<unsigned char>(c)] = 1;
        }
        t[','] = 2;
        return t;
    }();
    std::size_t commas = 0;
    std::size_t at = pos_;
#if defined(__SSE2__)
    // Sixteen bytes at a time: "+,-." and the digits are two ranges, 'e' and 'E' one byte less its case bit.
    const auto in_range = [](__m128i v, char low, char count) {
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(count)), offset);
    };
    for (; at + 16 <= text_.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + at));
        const __m128i space = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        const __m128i exponent = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'));
        const __m128i part = _mm_or_si128(
            _mm_or_si128(in_range(v, '0', 9), in_range(v, '+', 3)), _mm_or_si128(space, exponent));
        const auto parts = static_cast<unsigned>(_mm_movemask_epi8(part));
        auto comma_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))));
        if (parts != 0xFFFFU) {
            const int stop = std::countr_zero(~parts);
            comma_bits &= (1U << stop) - 1U;
            return commas + static_cast<std::size_t>(std::popcount(comma_bits)) + 1;
        }
        commas += static_cast<std::size_t>(std::popcount(comma_bits));
    }
#endif
    for (; at < text_.size(); ++at) {
        const std::uint8_t c = classes[static_cast<unsigned char>(text_[at])];
        if (c == 0) {
            break;
        }
        commas += c >> 1U;
    }
    return commas + 1;
}

void json_reader::read_escape(std::string& out)
{
    const std::size_t at = pos_;
    ++pos_; // the backslash
    if (at_end()) {
        fail_at(pos_, "unterminated string");
    }
    const char c = current();
    ++pos_;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        out += c;
        return;
    case 'b':
        out += '\b';
        return;
    case 'f':
        out += '\f';
        return;
    case 'n':
        out += '\n';
        return;
    case 'r':
        out += '\r';
        return;
    case 't':
        out += '\t';
        return;
    case 'u':
        break;
    default:
        fail_at(at, "invalid escape in string");
    }
    const auto read_hex4 = [&](std::size_t escape_at) {
        std::uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = at_end() ? -1 : support::hex_value(current());
            if (d < 0) {
                fail_at(escape_at, "invalid \\u escape in string");
            }
            cp = cp * 16 + static_cast<std::uint32_t>(d);
            ++pos_;
        }
        return cp;
    };
    std::uint32_t cp = read_hex4(at);
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
        fail_at(at, "unpaired surrogate in \\u escape");
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        const std::size_t low_at = pos_;
        if (text_.substr(pos_, 2) != "\\u") {
            fail_at(at, "unpaired surrogate in \\u escape");
        }
        pos_ += 2;
        const std::uint32_t low = read_hex4(low_at);
        if (low < 0xDC00 || low > 0xDFFF) {
            fail_at(at, "unpaired surrogate in \\u escape");
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    support::utf8::append(out, cp);
}

std::size_t json_reader::utf8_length() const
{
    const std::size_t length = support::utf8::sequence_length(text_.substr(pos_));
    if (length == 0) {
        fail_at(pos_, "invalid UTF-8 in string");
    }
    return length;
}

// A string that holds an escape, a character beyond ASCII or a fault: pos_ is at the first such byte.
std::string_view json_reader::read_string_slow(std::string& scratch, std::size_t begin)
{
    // While this is false the result can be a view of the text. Once it is true, scratch must
    // receive every later byte, and the answered view is valid only until scratch changes.
    bool copied = false;
    for (;;) {
        if (at_end()) {
            fail_at(start_, "unterminated string");
        }
        const auto c = static_cast<unsigned char>(current());
        if (c == '"') {
            ++pos_;
            return copied ? std::string_view { scratch } : text_.substr(begin, pos_ - 1 - begin);
        }
        if (c == '\\') {
            if (!copied) {
                // Saves what came before the first escape. For ab\ncd this copies ab, read_escape
                // adds the newline, and the run below adds cd.
                scratch.assign(text_.substr(begin, pos_ - begin));
                copied = true;
            }
            read_escape(scratch);
        } else if (c < 0x20) {
            fail_at(pos_, "control character in string");
        } else {
            // Only a byte from 0x80 up may come here, because utf8_length refuses ASCII;
            // plain_run_end must therefore pass over every ordinary ASCII character.
            const std::size_t length = utf8_length();
            if (copied) {
                scratch.append(text_.substr(pos_, length));
            }
            pos_ += length;
        }
        const std::size_t run = plain_run_end(text_, pos_);
        if (copied) {
            scratch.append(text_.substr(pos_, run - pos_));
        }
        pos_ = run;
    }
}

json_number json_reader::read_number_text()
{
    const std::size_t begin = pos_;
    const char* const end = text_.data() + text_.size();
    const char* p = text_.data() + pos_;
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool negative = p != end && *p == '-';
    if (negative) {
        ++p;
    }
    if (p == end || !is_digit(*p)) {
        fail_at(begin, "invalid number");
    }
    // The integer part is summed as it is scanned: most numbers are plain integers and end here. Up to 19
    // digits cannot overflow.
    std::uint64_t magnitude = 0;
    bool overflow = false;
    // A leading zero ends the integer part, so in "01" the 1 is left over and refused by the last
    // check below.
    if (*p == '0') {
        ++p;
    } else {
        // Comparing the distance first avoids forming a pointer beyond the end of the text.
        const char* const safe = end - p > 19 ? p + 19 : end;
        // The subtraction is unsigned, so a character below '0' wraps to a large number and the
        // single comparison with 10 stops at it too.
        for (unsigned d = 0; p != safe && (d = static_cast<unsigned char>(*p) - unsigned { '0' }) < 10; ++p) {
            magnitude = magnitude * 10 + d;
        }
        while (p != end && is_digit(*p)) {
            const auto d = static_cast<std::uint64_t>(*p - '0');
            // Tests before multiplying. After 1844674407370955161 a 5 still fits, giving the
            // largest 64-bit value, but a 6 does not. The flag stays set, since magnitude means
            // nothing once it has wrapped.
            overflow = overflow || magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10;
            magnitude = magnitude * 10 + d;
            ++p;
        }
    }
    // Answers how many digits it passed, so that 0 exposes a point or an exponent with nothing
    // after it, as in "1." or "1e+".
    const auto digits = [&] {
        const char* const from = p;
        while (p != end && is_digit(*p)) {
            ++p;
        }
        return p - from;
    };
    bool integral = true;
    if (p != end && *p == '.') {
        ++p;
        integral = false;
        if (digits() == 0) {
            fail_at(begin, "invalid number");
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        integral = false;
        if (p != end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (digits() == 0) {
            fail_at(begin, "invalid number");
        }
    }
    // A second point, as in "1.2.3", is refused here too. Any other byte is left for whatever is
    // read next.
    if (p != end && (*p == '.' || is_digit(*p))) {
        fail_at(begin, "invalid number"); // a leading zero followed by digits
    }
    pos_ = static_cast<std::size_t>(p - text_.data());
    if (integral && !overflow) {
        constexpr auto limit = std::uint64_t { 1 } << 63;
        if (!negative && magnitude < limit) {
            return { number_repr::int64, static_cast<std::int64_t>(magnitude), 0.0 };
        }
        // The negative side reaches one further than the positive. That one magnitude, 2^63, has
        // no positive signed counterpart to negate, so the minimum is named directly.
        if (negative && magnitude <= limit) {
            return { number_repr::int64,
                magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(magnitude),
                0.0 };
        }
    }
    // Left over are texts with a point or an exponent and integers outside the signed range.
    return classify_number(text_.substr(begin, pos_ - begin));
}

namespace {

constexpr std::uint64_t int64_magnitude = std::uint64_t { 1 } << 63;

// With overflow set, magnitude is only a part of the digits and is ignored; the sign alone picks
// the limit.
std::int64_t saturated(bool negative, std::uint64_t magnitude, bool overflow)
{
    if (negative) {
        return overflow || magnitude >= int64_magnitude ? std::numeric_limits<std::int64_t>::min()
                                                        : -static_cast<std::int64_t>(magnitude);
    }
    return overflow || magnitude >= int64_magnitude ? std::numeric_limits<std::int64_t>::max()
                                                    : static_cast<std::int64_t>(magnitude);
}

} // namespace

// The value is judged from the digits themselves: an integer is exact however its text is written
// ("3.0", "1e3", "9007199254740993.0"), and a text with any non-zero digit after the point is a fraction
// however close a double would come to an integer ("0.99999999999999999").
json_number classify_number(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    std::size_t at = negative ? 1 : 0;
    std::string_view whole;
    std::string_view fraction;
    long long exponent = 0;
    {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        whole = text.substr(from, at - from);
        if (at < text.size() && text[at] == '.') {
            const std::size_t f = ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
            }
            fraction = text.substr(f, at - f);
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            bool negative_exponent = false;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                negative_exponent = text[at] == '-';
                ++at;
            }
            // Past this bound every digit is far outside both ranges, so more precision changes nothing.
            constexpr long long bound = 1000000;
            // Everything up to the end is taken as a digit, so the text must already have the form
            // of a JSON number, as read_number_text makes sure.
            for (; at < text.size(); ++at) {
                exponent = std::min(bound, exponent * 10 + (text[at] - '0'));
            }
            if (negative_exponent) {
                exponent = -exponent;
            }
        }
    }
    // The significant digits and where the decimal point falls among them.
    const auto digit = [&](long long k) -> int {
        // Treats whole and fraction as one row of digits without the point. Positions past its end
        // read as 0, which supplies the zeros a positive exponent adds: "1e3" reads as 1, 0, 0, 0.
        const auto n = static_cast<long long>(whole.size());
        if (k < n) {
            return whole[static_cast<std::size_t>(k)] - '0';
        }
        if (k - n < static_cast<long long>(fraction.size())) {
            return fraction[static_cast<std::size_t>(k - n)] - '0';
        }
        return 0;
    };
    const long long count = static_cast<long long>(whole.size()) + static_cast<long long>(fraction.size());
    long long lead = 0;
    while (lead < count && digit(lead) == 0) {
        ++lead;
    }
    // For "12.50e1" the digits are 1, 2, 5, 0 and the point falls after the third. Only a 0
    // follows it, so the value is the integer 125.
    const long long point = static_cast<long long>(whole.size()) + exponent;
    bool has_fraction = false;
    // The point can lie before the first digit, as at -2 for "5e-3", so the search must not start
    // below lead.
    for (long long k = std::max(lead, point); k < count; ++k) {
        if (digit(k) != 0) {
            has_fraction = true;
            break;
        }
    }
    // The integer part, digit by digit while it fits in 64 bits.
    std::uint64_t magnitude = 0;
    bool overflow = point - lead > 20;
    for (long long k = lead; !overflow && k < point; ++k) {
        const auto d = static_cast<std::uint64_t>(digit(k));
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + d;
        }
    }
    if (!has_fraction && !overflow) {
        if (negative && magnitude <= int64_magnitude) {
            return { number_repr::int64,
                magnitude == int64_magnitude ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude),
                0.0 };
        }
        if (!negative && magnitude < int64_magnitude) {
            return { number_repr::int64, static_cast<std::int64_t>(magnitude), 0.0 };
        }
        if (!negative) {
            // The unsigned value travels as its bits in the signed field: 18446744073709551615 is
            // stored as -1. A reader must look at the number_repr before using the integer.
            return { number_repr::uint64, static_cast<std::int64_t>(magnitude), 0.0 };
        }
    }
    // Beyond the double range the double is infinite, or zero for a fraction too small to tell from it.
    // from_chars, unlike strtod, does not depend on the locale.
    double real = 0.0;
    if (std::from_chars(text.data(), text.data() + text.size(), real).ec == std::errc::result_out_of_range) {
        // from_chars leaves real unchanged when out of range and does not say in which direction.
        // The point tells: it lies after the first non-zero digit for 1e400, and before it for
        // 1e-400.
        real = point > lead ? std::numeric_limits<double>::infinity() : 0.0;
        real = negative ? -real : real;
    }
    // The integer is the value cut off toward zero or held at the range limit: 2.9 gives 2, -2.9
    // gives -2 and -1e30 the signed minimum.
    return { has_fraction ? number_repr::fraction : number_repr::huge,
        saturated(negative, magnitude, overflow), real };
}

void json_reader::expect_literal(std::string_view literal)
{
    // A text that ends too early compares unequal, and pos_ moves only on a match. What follows
    // the literal is not looked at here.
    if (text_.substr(pos_, literal.size()) != literal) {
        fail_at(pos_, "invalid literal");
    }
    pos_ += literal.size();
}

bool json_reader::read_boolean()
{
    if (!at_end() && current() == 't') {
        expect_literal("true");
        return true;
    }
    // Whatever does not start with t must be false, so null or a number fails here as an invalid
    // literal.
    expect_literal("false");
    return false;
}

void json_reader::read_null()
{
    expect_literal("null");
}

// Skipping runs the same readers as reading, so a fault inside an unwanted value is still
// reported.
void json_reader::skip_value()
{
    std::string_view key;
    switch (peek()) {
    case kind::object:
        begin_object();
        // Each member's value must be consumed before the next key is asked for, as pos_ stands at
        // the value after next_key.
        while (next_key(key)) {
            skip_value();
        }
        return;
    case kind::array:
        begin_array();
        while (next_element()) {
            skip_value();
        }
        return;
    case kind::string:
        read_string();
        return;
    case kind::number:
        read_number();
        return;
    case kind::boolean:
        read_boolean();
        return;
    case kind::null:
        read_null();
        return;
    }
}

void json_reader::finish()
{
    // Trailing white space is allowed, so a file may end in a newline. Without this call, anything
    // after the top value would go unnoticed.
    skip_space();
    if (!at_end()) {
        fail_at(pos_, "text after the JSON value");
    }
}

} // namespace registry::detail
