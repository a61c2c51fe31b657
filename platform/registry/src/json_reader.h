// A pull reader of JSON text: the caller asks for the value it expects where it expects it, so a
// document is turned into the caller's own structures in one pass, without a tree in between.
// Errors are thrown as json_error with the byte offset at fault.
#pragma once

#include "value_impl.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace registry::detail {

struct json_error {
    std::size_t offset;
    std::string message;
};

struct json_number {
    number_repr repr;
    std::int64_t i; // int64, the bits of uint64, or the saturated integer part of the others
    double real; // huge and fraction only
};
// The number that valid JSON number text denotes.
json_number classify_number(std::string_view text);

struct line_column {
    std::size_t line;
    std::size_t column;
};
line_column locate(std::string_view text, std::size_t offset);

class json_reader {
public:
    enum class kind { object, array, string, number, boolean, null };
    static constexpr std::size_t max_depth = 256;

    explicit json_reader(std::string_view text)
        : text_(text)
    {
    }

    // The kind of the next value; offset() is then where it starts.
    kind peek()
    {
        skip_space();
        start_ = pos_;
        if (at_end()) {
            fail_end();
        }
        const std::uint8_t k = value_kinds[static_cast<unsigned char>(current())];
        if (k == no_value) {
            fail_at(pos_, "expected a JSON value");
        }
        return static_cast<kind>(k);
    }
    std::size_t offset() const { return start_; }

    void begin_object();
    // The next key of the open object, or false at its end; a value must be read or skipped after it. The
    // key's text stays valid until the next key is read.
    bool next_key(std::string_view& key)
    {
        skip_space();
        if (at_end()) {
            fail_end();
        }
        if (current() == '}') {
            ++pos_;
            --depth_;
            return false;
        }
        if (!first_[depth_ - 1]) {
            if (current() != ',') {
                fail_at(pos_, "expected ',' or '}'");
            }
            ++pos_;
            skip_space();
            if (at_end()) {
                fail_end();
            }
        }
        first_[depth_ - 1] = false;
        if (current() != '"') {
            fail_at(pos_, "expected a key in double quotes");
        }
        start_ = pos_;
        key = read_string_into(key_scratch_);
        skip_space();
        if (at_end() || current() != ':') {
            fail_at(pos_, "expected ':'");
        }
        ++pos_;
        return true;
    }
    void begin_array();
    // Whether the open array has another element, which must then be read or skipped.
    bool next_element()
    {
        skip_space();
        if (at_end()) {
            fail_end();
        }
        if (current() == ']') {
            ++pos_;
            --depth_;
            return false;
        }
        if (!first_[depth_ - 1]) {
            if (current() != ',') {
                fail_at(pos_, "expected ',' or ']'");
            }
            ++pos_;
        }
        first_[depth_ - 1] = false;
        return true;
    }
    // How many elements the open array holds if all of them are numbers: a guess for reserving room.
    std::size_t flat_array_length() const;

    // The string's text, valid until the next string value is read.
    std::string_view read_string() { return read_string_into(value_scratch_); }
    // A plain integer of up to 18 digits, most of a snapshot's numbers, is read here; any other number by
    // read_number_text.
    json_number read_number()
    {
        const char* const end = text_.data() + text_.size();
        const char* p = text_.data() + pos_;
        if (p != end && *p >= '1' && *p <= '9') {
            const char* const stop = end - p > 18 ? p + 18 : end;
            std::uint64_t magnitude = 0;
            if (end - p >= 8) {
                // Up to eight digits at once: the bytes of the word less '0', a flag on the first that is not
                // a digit (bytes after it may be flagged too), and the digits before it combined in pairs.
                std::uint64_t x = 0;
                std::memcpy(&x, p, sizeof x);
                x -= 0x3030303030303030ULL;
                const std::uint64_t others = ((x + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
                const int n = others == 0 ? 8 : std::countr_zero(others) / 8; // at least 1: *p is a digit
                x <<= (8 - n) * 8;
                x = x * 10 + (x >> 8);
                x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32)))
                        + (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32))))
                    >> 32;
                magnitude = x;
                p += n;
            }
            for (unsigned d = 0; p != stop && (d = static_cast<unsigned char>(*p) - unsigned { '0' }) < 10;
                 ++p) {
                magnitude = magnitude * 10 + d;
            }
            if (p == end || (*p != '.' && *p != 'e' && *p != 'E' && (*p < '0' || *p > '9'))) {
                pos_ = static_cast<std::size_t>(p - text_.data());
                return { number_repr::int64, static_cast<std::int64_t>(magnitude), 0.0 };
            }
        }
        return read_number_text();
    }
    bool read_boolean();
    void read_null();
    void skip_value();
    // Only white space may follow the document.
    void finish();

    [[noreturn]] void fail(std::string message) const { fail_at(start_, std::move(message)); }
    [[noreturn]] static void fail_at(std::size_t offset, std::string message);
    [[noreturn]] [[gnu::cold]] static void fail_at(std::size_t offset, const char* message);

private:
    static constexpr std::uint8_t no_value = 0xFF;
    // The kind of value that each first byte begins.
    static constexpr auto value_kinds = [] {
        std::array<std::uint8_t, 256> t {};
        t.fill(no_value);
        t['{'] = static_cast<std::uint8_t>(kind::object);
        t['['] = static_cast<std::uint8_t>(kind::array);
        t['"'] = static_cast<std::uint8_t>(kind::string);
        t['t'] = t['f'] = static_cast<std::uint8_t>(kind::boolean);
        t['n'] = static_cast<std::uint8_t>(kind::null);
        t['-'] = static_cast<std::uint8_t>(kind::number);
        for (char c = '0'; c <= '9'; ++c) {
            t[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(kind::number);
        }
        return t;
    }();

    void skip_space()
    {
        // Snapshots mostly put one space or none between tokens.
        while (!at_end() && static_cast<unsigned char>(current()) <= ' '
            && (current() == ' ' || current() == '\t' || current() == '\n' || current() == '\r')) {
            ++pos_;
        }
    }
    bool at_end() const { return pos_ >= text_.size(); }
    char current() const { return text_[pos_]; }
    [[noreturn]] [[gnu::cold]] void fail_end() const;
    json_number read_number_text();
    void expect_literal(std::string_view literal);
    void read_escape(std::string& out);
    std::size_t utf8_length() const;
    // The common string, plain text up to its closing quote, is taken here; the rest by read_string_slow.
    std::string_view read_string_into(std::string& scratch)
    {
        if (at_end() || current() != '"') {
            fail("expected a string");
        }
        const std::size_t begin = pos_ + 1;
        const std::size_t run = plain_run_end(text_, begin);
        if (run < text_.size() && text_[run] == '"') {
            pos_ = run + 1;
            return text_.substr(begin, run - begin);
        }
        pos_ = run;
        return read_string_slow(scratch, begin);
    }
    std::string_view read_string_slow(std::string& scratch, std::size_t begin);
    void push();

    // Where the first byte that ends a plain run of string text lies at or after from: a quote, a
    // backslash, a control character or a byte of a multi-byte character. Eight bytes are tested at a time.
    static std::size_t plain_run_end(std::string_view text, std::size_t from)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        std::size_t at = from;
#if defined(__SSE2__)
        // Sixteen bytes at a time where the machine has the instructions: a byte that is negative as a
        // signed number or below 0x20 is a control character or part of a multi-byte character.
        const __m128i quote_bytes = _mm_set1_epi8('"');
        const __m128i backslash_bytes = _mm_set1_epi8('\\');
        const __m128i space_bytes = _mm_set1_epi8(0x20);
        while (at + 16 <= text.size()) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            const __m128i stop = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, quote_bytes), _mm_cmpeq_epi8(v, backslash_bytes)),
                _mm_cmplt_epi8(v, space_bytes));
            if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop)); mask != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(mask));
            }
            at += 16;
        }
#endif
        while (at + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at, sizeof word);
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t backslash = word ^ (ones * '\\');
            // A byte of zero in quote or backslash, a byte below 0x20, or a byte with its high bit set.
            // The lowest flag marks the first such byte exactly (a borrow can only flag bytes above it).
            const std::uint64_t stop = (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)
                                           | ((word - ones * 0x20) & ~word) | word)
                & highs;
            if (stop != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(stop) / 8);
            }
            at += 8;
        }
        while (at < text.size()) {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                break;
            }
            ++at;
        }
        return at;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    std::array<bool, max_depth> first_ {}; // per open object or array: nothing read from it yet
    std::size_t depth_ = 0; // open objects and arrays
    std::string key_scratch_; // the text of a key or a string that held escapes
    std::string value_scratch_;
};

} // namespace registry::detail
