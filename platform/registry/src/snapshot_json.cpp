#include "snapshot_json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void snapshot_json::fail_at(std::size_t offset, std::string message)
{
    throw json_error { offset, std::move(message) };
}

void snapshot_json::fail_at(std::size_t offset, const char* message)
{
    fail_at(offset, std::string { message });
}

// The key has been read; the colon is looked for here, before the caller judges the key, as the value
// is only read once the caller asks for it.
void snapshot_json::expect_colon()
{
    std::size_t at = pull_.position();
    while (at < text_.size()
        && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r')) {
        ++at;
    }
    if (at == text_.size() || text_[at] != ':') {
        fail_at(at, "expected ':'");
    }
}

void snapshot_json::reword(const support::JsonFault& fault) const
{
    using K = support::JsonFault::Kind;
    const auto at = static_cast<std::size_t>(fault.place.offset);
    const auto token = static_cast<std::size_t>(pull_.place().offset);
    const auto in_number = [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    };
    switch (fault.kind) {
    case K::expected_key:
    case K::expected_object_next:
    case K::expected_array_next:
    case K::expected_value:
    case K::expected_end:
        if (fault.at_end) {
            fail_at(at, "unexpected end of the file");
        }
        // A number that goes on with a point or a digit ("01", "1.2.3") is one invalid number.
        if (at > 0 && at < text_.size() && (text_[at] == '.' || (text_[at] >= '0' && text_[at] <= '9'))
            && in_number(text_[at - 1])) {
            std::size_t first = at;
            while (first > 0 && in_number(text_[first - 1])) {
                --first;
            }
            if (text_[first] == '-' || (text_[first] >= '0' && text_[first] <= '9')) {
                fail_at(first, "invalid number");
            }
        }
        switch (fault.kind) {
        case K::expected_key:
            fail_at(at, "expected a key in double quotes");
        case K::expected_object_next:
            fail_at(at, "expected ',' or '}'");
        case K::expected_array_next:
            fail_at(at, "expected ',' or ']'");
        case K::expected_end:
            fail_at(at, "text after the JSON value");
        default:
            fail_at(at, "expected a JSON value");
        }
    case K::expected_colon:
        fail_at(at, "expected ':'");
    case K::literal:
        fail_at(at, "invalid literal");
    case K::text_end:
        fail_at(token, "unterminated string");
    case K::escape_end:
        fail_at(at, "unterminated string");
    case K::control:
        fail_at(at, "control character in string");
    case K::escape:
        fail_at(at, "invalid escape in string");
    case K::unicode_escape:
        fail_at(at, "invalid \\u escape in string");
    case K::surrogate:
        fail_at(at, "unpaired surrogate in \\u escape");
    case K::utf8:
        fail_at(at, "invalid UTF-8 in string");
    case K::number:
    case K::range:
        fail_at(token, "invalid number");
    case K::depth:
        fail_at(at, "nesting deeper than 256 levels");
    }
    fail_at(at, fault.reason);
}

// Counts up to the first byte that cannot be part of a list of numbers, so that the guess is never more
// than the elements that reading the list would make anyway.
std::size_t snapshot_json::flat_array_length() const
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
    auto at = static_cast<std::size_t>(pull_.position());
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

namespace {

constexpr std::uint64_t int64_magnitude = std::uint64_t { 1 } << 63;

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
    const long long point = static_cast<long long>(whole.size()) + exponent;
    bool has_fraction = false;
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
            return { number_repr::uint64, static_cast<std::int64_t>(magnitude), 0.0 };
        }
    }
    // Beyond the double range the double is infinite, or zero for a fraction too small to tell from it.
    // from_chars, unlike strtod, does not depend on the locale.
    double real = 0.0;
    if (std::from_chars(text.data(), text.data() + text.size(), real).ec == std::errc::result_out_of_range) {
        real = point > lead ? std::numeric_limits<double>::infinity() : 0.0;
        real = negative ? -real : real;
    }
    return { has_fraction ? number_repr::fraction : number_repr::huge,
        saturated(negative, magnitude, overflow), real };
}

} // namespace registry::detail
