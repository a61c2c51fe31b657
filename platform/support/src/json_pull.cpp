/*
 * Reads JSON as a stream of events, from text in memory or from a stream taken block by block.
 * Each call of next() works in two steps: start() passes over spaces, commas and colons and tells
 * the event from the token's first byte, then finish() consumes the token and leaves its value in
 * members. state_ says what the grammar allows next, and open_ holds 'o' or 'a' for each container
 * still open, so nesting needs no recursion. The first mistake is thrown as a JsonFault with its
 * place. skip_container(), drain() and json_text_members() are built on next() and so check what
 * they pass over.
 */
#include "support/json_pull.h"

#include "support/hex.h"
#include "support/utf8.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support {
namespace {

constexpr std::size_t block_size = 1 << 20;

// A character named without echoing it: printable ASCII quoted, anything else as U+XXXX.
std::string describe(std::uint32_t code_point)
{
    // A space is left out on purpose, as ' ' between quotes is hard to see in a message: it is
    // named U+0020.
    if (code_point > 0x20 && code_point < 0x7F) {
        return std::string("'") + static_cast<char>(code_point) + "'";
    }
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
    return text;
}

// Whether a number written as text is too large for a double (rather than too small): the
// decimal exponent of its first significant digit decides.
bool overflows(std::string_view number)
{
    std::size_t i = number.front() == '-' ? 1 : 0;
    std::int64_t first_digit_exponent = 0;
    bool seen_significant = false;
    std::int64_t integer_digits = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        if (seen_significant || number[i] != '0') {
            seen_significant = true;
            ++integer_digits;
        }
    }
    if (seen_significant) {
        first_digit_exponent = integer_digits - 1;
    } else if (i < number.size() && number[i] == '.') {
        std::int64_t zeros = 0;
        for (++i; i < number.size() && number[i] == '0'; ++i) {
            ++zeros;
        }
        first_digit_exponent = -(zeros + 1);
    }
    const std::size_t e = number.find_first_of("eE");
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t j = e + 1;
        const bool negative = j < number.size() && number[j] == '-';
        if (j < number.size() && (number[j] == '-' || number[j] == '+')) {
            ++j;
        }
        for (; j < number.size(); ++j) {
            // The cap keeps an exponent of any length from overflowing the integer: at the cap,
            // one more step reaches about ten thousand million before it is cut back.
            exponent = std::min<std::int64_t>(exponent * 10 + (number[j] - '0'), 1'000'000'000);
        }
        exponent = negative ? -exponent : exponent;
    }
    return first_digit_exponent + exponent >= 0;
}

// The length of the plain run at the start of text: the bytes before the first quotation mark,
// backslash, control character or non-ASCII byte. Sixteen bytes are tested at a time where the
// machine has the instructions, else eight; in each test of eight only the lowest flagged byte is
// exact, which is the one taken.
std::size_t plain_run(const char* text, std::size_t size)
{
    std::size_t run = 0;
#if defined(__SSE2__)
    // A byte that is negative as a signed number or below 0x20 is a control character or part of a
    // multi-byte character.
    const __m128i quote_bytes = _mm_set1_epi8('"');
    const __m128i backslash_bytes = _mm_set1_epi8('\\');
    const __m128i space_bytes = _mm_set1_epi8(0x20);
    // run never passes size, so the unsigned difference cannot wrap, and a load never reads past
    // the end of the text.
    for (; size - run >= 16; run += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + run));
        const __m128i stop
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote_bytes), _mm_cmpeq_epi8(v, backslash_bytes)),
                _mm_cmplt_epi8(v, space_bytes));
        // Bit i of the mask stands for byte i, so the trailing zeros count the plain bytes before
        // the first stop: a mask of binary 1000 adds 3 to run.
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop)); mask != 0) {
            return run + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#endif
    // The lowest flagged byte of the word is the first in the text only on a little-endian
    // machine; others go straight to the byte loop. After the SSE2 loop fewer than 16 bytes
    // remain, so this one then runs at most once.
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t highs = 0x8080808080808080;
        // Sets the high bit of a zero byte, as taking 1 from it borrows. The borrow can also flag
        // bytes above it, which is why only the lowest flag counts. XOR with a repeated character
        // makes the bytes equal to that character zero.
        const auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x; };
        for (; size - run >= 8; run += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text + run, 8);
            const std::uint64_t stop = (word | zero_byte(word ^ (ones * '"'))
                                           | zero_byte(word ^ (ones * '\\')) | ((word - ones * 0x20) & ~word))
                & highs;
            if (stop != 0) {
                // The flag is the top bit of its byte: for byte 2 that is bit 23, and 23 / 8 gives
                // 2 again.
                return run + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
            }
        }
    }
    for (; run < size; ++run) {
        const auto c = static_cast<unsigned char>(text[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
            break;
        }
    }
    return run;
}

} // namespace

// The text is not copied, so it must outlive the reader and the views taken from it.
JsonPull::JsonPull(std::string_view text, Options options)
    : data_(text.data())
    , end_(text.size())
    , options_(options)
{
    open_.reserve(16);
}

JsonPull::JsonPull(std::istream& in, Options options)
    : in_(&in)
    , block_(block_size)
    , data_(block_.data())
    , options_(options)
{
    open_.reserve(16);
}

// Replaces the whole block, so a view into the old one is no longer good. It may be called only
// when the block at hand is used up, since pos_ goes back to 0.
bool JsonPull::refill()
{
    if (in_ == nullptr) {
        return false;
    }
    // base_ counts the bytes of earlier blocks, so base_ + pos_ stays the offset in the whole
    // input, also after the last block.
    base_ += end_;
    pos_ = 0;
    end_ = static_cast<std::size_t>(
        in_->rdbuf()->sgetn(block_.data(), static_cast<std::streamsize>(block_.size())));
    if (end_ == 0) {
        // Later calls then return at once without touching the stream, and read_plain_integer()
        // takes the null in_ to mean that no more text can follow.
        in_ = nullptr;
        return false;
    }
    return true;
}

void JsonPull::fail(JsonFault::Kind kind, std::string reason) const
{
    fail_at(here(), kind, std::move(reason));
}

// Always throws; callers rely on that and go on as if the bad case were ruled out.
void JsonPull::fail_at(JsonPlace place, JsonFault::Kind kind, std::string reason) const
{
    throw JsonFault { place, std::move(reason), kind };
}

void JsonPull::unexpected(JsonFault::Kind kind, std::string_view expected)
{
    const int c = current();
    if (c < 0) {
        throw JsonFault { here(), "unexpected end of input; expected " + std::string(expected), kind, true };
    }
    if (c >= 0x80) {
        // Taken before read_utf8() moves on, so that the fault points at the character's first
        // byte and not behind it.
        const JsonPlace place = here();
        try {
            // Reads the whole character, so that a stray é is named U+00E9 and not by its first
            // byte. The false keeps it out of text_; its code point comes back in real_.
            read_utf8(false);
        } catch (JsonFault& fault) {
            // Bytes that are not UTF-8 keep their own reason and place, but the kind stays the one
            // the caller asked for.
            fault.kind = kind;
            throw;
        }
        fail_at(place, kind,
            "unexpected character " + describe(static_cast<std::uint32_t>(real_)) + "; expected "
                + std::string(expected));
    }
    fail(kind,
        "unexpected character " + describe(static_cast<std::uint32_t>(c)) + "; expected "
            + std::string(expected));
}

void JsonPull::skip_space_slow()
{
    for (;;) {
        while (pos_ < end_) {
            const char c = data_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '\n') {
                ++pos_;
                ++line_;
                // Kept as an offset in the whole input, because pos_ starts again at 0 with each
                // block. Only a line feed ends a line, so a carriage return before it does not
                // count twice.
                line_start_ = base_ + pos_;
            } else {
                return;
            }
        }
        if (!refill()) {
            return;
        }
    }
}

JsonPull::Event JsonPull::next()
{
    // For a peeked event start() has already passed the separators and set token_place_, so only
    // the token itself is left to read.
    const Event started = peeked_ ? peeked_event_ : start();
    peeked_ = false;
    return finish(started);
}

// The kind of value that each first byte begins; end for a byte that begins none.
namespace {
constexpr auto value_events = [] {
    std::array<JsonPull::Event, 256> t {};
    // Event::end doubles as the mark for "no value starts here"; value() turns it into a fault, so
    // it is not returned as an event from there.
    t.fill(JsonPull::Event::end);
    t['{'] = JsonPull::Event::object_begin;
    t['['] = JsonPull::Event::array_begin;
    t['"'] = JsonPull::Event::text;
    t['t'] = t['f'] = JsonPull::Event::boolean;
    t['n'] = JsonPull::Event::null;
    t['-'] = JsonPull::Event::number;
    for (char c = '0'; c <= '9'; ++c) {
        t[static_cast<unsigned char>(c)] = JsonPull::Event::number;
    }
    return t;
}();
} // namespace

JsonPull::Event JsonPull::value(int c)
{
    // The test for a negative c, the end of input, must come before the lookup, which has entries
    // for 0 to 255 only.
    const Event event = c < 0 ? Event::end : value_events[static_cast<unsigned>(c)];
    if (event == Event::end) {
        unexpected(JsonFault::Kind::expected_value, "a value");
    }
    return event;
}

// Reads the separators before the next token and tells its event from its first byte.
JsonPull::Event JsonPull::start()
{
    if (base_ == 0 && pos_ == 0 && state_ == State::top && options_.byte_order_mark) {
        // A byte-order mark before the document is allowed and passed over.
        if (current() == 0xEF && end_ >= 3 && static_cast<unsigned char>(data_[1]) == 0xBB
            && static_cast<unsigned char>(data_[2]) == 0xBF) {
            pos_ = 3;
        }
    }
    // A comma or colon changes state_ and goes round again, so token_place_ ends up at the token
    // and not at its separator. In {"a":1} the call after the key takes ':', moves to
    // object_value, and returns number for the 1.
    for (;;) {
        skip_space();
        token_place_ = here();
        const int c = current();
        switch (state_) {
        case State::top:
        case State::object_value:
        case State::array_value:
            return value(c);
        // A closing brace is allowed here but not in object_key, the state after a comma. So {} is
        // read, while {"a":1,} is refused for want of a key; array_first and array_value differ
        // the same way for ']'.
        case State::object_first:
            if (c == '}') {
                return Event::object_end;
            }
            [[fallthrough]];
        case State::object_key:
            if (c != '"') {
                unexpected(JsonFault::Kind::expected_key, "a text as the key");
            }
            return Event::key;
        case State::object_colon:
            if (c != ':') {
                unexpected(JsonFault::Kind::expected_colon, "':'");
            }
            ++pos_;
            state_ = State::object_value;
            continue;
        case State::object_next:
            if (c == ',') {
                ++pos_;
                state_ = State::object_key;
                continue;
            }
            if (c == '}') {
                return Event::object_end;
            }
            // This throws, so control does not run on into the array cases.
            unexpected(JsonFault::Kind::expected_object_next, "',' or '}'");
        case State::array_first:
            if (c == ']') {
                return Event::array_end;
            }
            return value(c);
        case State::array_next:
            if (c == ',') {
                ++pos_;
                state_ = State::array_value;
                continue;
            }
            if (c == ']') {
                return Event::array_end;
            }
            unexpected(JsonFault::Kind::expected_array_next, "',' or ']'");
        // state_ stays done, so further calls of next() keep returning end.
        case State::done:
            if (c >= 0) {
                unexpected(JsonFault::Kind::expected_end, "the end of input");
            }
            return Event::end;
        }
    }
}

// Reads the token that start() told.
JsonPull::Event JsonPull::finish(Event started)
{
    switch (started) {
    case Event::object_begin:
        ++pos_;
        return begin('o');
    case Event::array_begin:
        ++pos_;
        return begin('a');
    case Event::object_end:
    case Event::array_end:
        ++pos_;
        // The closing sign matches the entry taken off, because state_ follows the innermost
        // container. The pop must come before after_value(), which looks at the parent to choose
        // the next state.
        open_.pop_back();
        return after_value(started);
    case Event::key:
        ++pos_;
        read_text();
        state_ = State::object_colon;
        return Event::key;
    case Event::text:
        ++pos_;
        read_text();
        break;
    case Event::number:
        read_number();
        break;
    case Event::boolean:
        // Has to be read before read_literal() moves pos_. The byte is at hand, since start() has
        // just looked at it.
        boolean_ = data_[pos_] == 't';
        read_literal(boolean_ ? "true" : "false");
        break;
    case Event::null:
        read_literal("null");
        break;
    case Event::end:
        return Event::end;
    }
    return after_value(started);
}

// A finished value, a closed container included, is followed by a separator or closing sign in its
// parent, or by the end of input when nothing is open.
JsonPull::Event JsonPull::after_value(Event event)
{
    if (open_.empty()) {
        state_ = State::done;
    } else {
        state_ = open_.back() == 'o' ? State::object_next : State::array_next;
    }
    return event;
}

JsonPull::Event JsonPull::begin(char kind)
{
    // Tested before the push: with max_depth 2, the third bracket of [[[ fails. pos_ is already
    // past the bracket, so the fault uses token_place_.
    if (open_.size() >= options_.max_depth) {
        fail_at(token_place_, JsonFault::Kind::depth,
            "nested deeper than " + std::to_string(options_.max_depth) + " levels");
    }
    open_.push_back(kind);
    state_ = kind == 'o' ? State::object_first : State::array_first;
    return kind == 'o' ? Event::object_begin : Event::array_begin;
}

// Goes byte by byte through current(), so a word may span two blocks. What follows the word is not
// checked here: in truex the x fails at the next event.
void JsonPull::read_literal(std::string_view word)
{
    for (const char expected : word) {
        if (current() != static_cast<unsigned char>(expected)) {
            fail_at(token_place_, JsonFault::Kind::literal, "invalid literal; expected a value");
        }
        ++pos_;
    }
}

// A text of plain bytes up to its closing quote, most texts, is left where it is; any other is
// decoded into text_.
void JsonPull::read_text()
{
    const std::size_t first = pos_;
    const std::size_t run = pos_ + plain_run(data_ + pos_, end_ - pos_);
    // run may have stopped at the end of the block and not at a quote, so the bound is tested
    // first. The view points into data_; for a stream it holds only until the next refill, so a
    // caller that keeps the text must copy it.
    if (run < end_ && data_[run] == '"') [[likely]] {
        view_ = { data_ + first, run - first };
        pos_ = run + 1;
        return;
    }
    // Replaces the text decoded before, which ends any view of it, and saves the plain start
    // before a refill can overwrite the block.
    text_.assign(data_ + first, run - first);
    pos_ = run;
    // Each round deals with one byte that is not plain, then takes the plain run after it. For
    // a\nb the first run gives a, read_escape() adds the line feed, and the next run adds b. After
    // a refill the byte may be plain; then no branch applies and the run takes it.
    for (;;) {
        const int c = current();
        if (c < 0) {
            fail(JsonFault::Kind::text_end, "unexpected end of input; expected '\"'");
        }
        if (c == '"') {
            ++pos_;
            view_ = text_;
            return;
        }
        if (c == '\\') {
            read_escape();
        } else if (c < 0x20) {
            fail(JsonFault::Kind::control,
                "control character " + describe(static_cast<std::uint32_t>(c)) + " in a text");
        } else if (c >= 0x80) {
            read_utf8(true);
        }
        const std::size_t more = pos_ + plain_run(data_ + pos_, end_ - pos_);
        text_.append(data_ + pos_, more - pos_);
        pos_ = more;
    }
}

void JsonPull::read_escape()
{
    // The place of the backslash, which the faults for a bad escape point at, however many digits
    // were read by then.
    const JsonPlace place = here();
    ++pos_;
    const int c = current();
    const auto read_hex = [&]() -> int {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(current());
            if (digit < 0) {
                fail_at(place, JsonFault::Kind::unicode_escape, "invalid \\u escape");
            }
            value = value * 16 + digit;
            ++pos_;
        }
        return value;
    };
    char simple = 0;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        simple = static_cast<char>(c);
        break;
    case 'b':
        simple = '\b';
        break;
    case 'f':
        simple = '\f';
        break;
    case 'n':
        simple = '\n';
        break;
    case 'r':
        simple = '\r';
        break;
    case 't':
        simple = '\t';
        break;
    case 'u': {
        ++pos_;
        std::uint32_t code = static_cast<std::uint32_t>(read_hex());
        // A high surrogate takes its low half along below, so a low one met here has no partner.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            fail_at(place, JsonFault::Kind::surrogate, "invalid \\u escape (a lone low surrogate)");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (current() != '\\') {
                fail_at(place, JsonFault::Kind::surrogate, "invalid \\u escape (a lone high surrogate)");
            }
            ++pos_;
            if (current() != 'u') {
                fail_at(place, JsonFault::Kind::surrogate, "invalid \\u escape (a lone high surrogate)");
            }
            ++pos_;
            const auto low = static_cast<std::uint32_t>(read_hex());
            if (low < 0xDC00 || low > 0xDFFF) {
                fail_at(place, JsonFault::Kind::surrogate, "invalid \\u escape (a lone high surrogate)");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        support::utf8::append(text_, code);
        // The digits are consumed already; leaving the switch would add simple and pass over one
        // byte too many.
        return;
    }
    default:
        if (c < 0) {
            throw JsonFault { here(), "unexpected end of input; expected an escape",
                JsonFault::Kind::escape_end, true };
        }
        fail_at(place, JsonFault::Kind::escape, "invalid escape");
    }
    text_ += simple;
    ++pos_;
}

// One UTF-8 sequence at the current byte, checked whole: no overlong form, no surrogate, nothing
// beyond U+10FFFF. Its code point is left in real_ for a caller that names it.
void JsonPull::read_utf8(bool into_text)
{
    const JsonPlace place = here();
    const int lead = current();
    // A continuation byte as lead gets length 1, which is refused below, as this is called only
    // for bytes from 0x80 up.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char bytes[4] = { static_cast<char>(lead) };
    std::size_t taken = 1;
    ++pos_;
    // The bytes are gathered one by one because a sequence may span two blocks. It stops before
    // the first byte that cannot continue it, and decode() then finds a cut sequence too short.
    for (int c = current(); taken < length && c >= 0x80 && c <= 0xBF; c = current()) {
        bytes[taken++] = static_cast<char>(c);
        ++pos_;
    }
    const auto decoded = support::utf8::decode({ bytes, taken });
    if (decoded.length != length || length == 1) {
        fail_at(place, JsonFault::Kind::utf8, "invalid UTF-8");
    }
    if (into_text) {
        text_.append(bytes, length);
    }
    // This overwrites the last number, so real_ means a number only right after a number event.
    real_ = static_cast<double>(decoded.code);
}

// Most numbers are integers of a few digits: one that ends inside the text at hand is read here.
bool JsonPull::read_plain_integer()
{
    const char* const first = data_ + pos_;
    const bool negative = *first == '-';
    std::uint64_t magnitude = 0;
    const char* const p
        = plain_integer_end(first + (negative ? 1 : 0), data_ + end_, in_ == nullptr, magnitude);
    if (p == nullptr) {
        return false;
    }
    number_view_ = { first, static_cast<std::size_t>(p - first) };
    is_integer_ = true;
    integer_fits_ = true;
    integer_ = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    real_ = static_cast<double>(integer_);
    pos_ += number_view_.size();
    return true;
}

void JsonPull::read_number()
{
    if (read_plain_integer()) {
        return;
    }
    // The general way copies the number, so that it may span blocks and still be converted in one
    // piece.
    number_.clear();
    const auto take_digits = [&] {
        std::size_t count = 0;
        for (int c = current(); c >= '0' && c <= '9'; c = current()) {
            number_ += static_cast<char>(c);
            ++pos_;
            ++count;
        }
        return count;
    };
    if (current() == '-') {
        number_ += '-';
        ++pos_;
    }
    const int first = current();
    // Nothing is taken after a leading zero but a point or an exponent: 01 gives the number 0, and
    // the 1 fails at the next event.
    if (first == '0') {
        number_ += '0';
        ++pos_;
    } else if (take_digits() == 0) {
        fail(JsonFault::Kind::number, "invalid number; expected a digit");
    }
    is_integer_ = true;
    if (current() == '.') {
        number_ += '.';
        ++pos_;
        is_integer_ = false;
        if (take_digits() == 0) {
            fail(JsonFault::Kind::number, "invalid number; expected a digit after '.'");
        }
    }
    if (current() == 'e' || current() == 'E') {
        // An E is stored as e, so the text of 1E5 is given as 1e5.
        number_ += 'e';
        ++pos_;
        is_integer_ = false;
        if (current() == '+' || current() == '-') {
            number_ += static_cast<char>(current());
            ++pos_;
        }
        if (take_digits() == 0) {
            fail(JsonFault::Kind::number, "invalid number; expected a digit in the exponent");
        }
    }
    number_view_ = number_;
    integer_fits_ = false;
    // Without conversion only the text and is_integer_ are set here; integer_ and real_ keep older
    // values.
    if (!options_.convert_numbers) {
        return;
    }
    const char* begin = number_.data();
    const char* end = number_.data() + number_.size();
    if (is_integer_) {
        const auto [ptr, ec] = std::from_chars(begin, end, integer_);
        integer_fits_ = ec == std::errc() && ptr == end;
        // Below 2^53 in size every integer is exact as a double. A larger one is converted from
        // its text instead, and integer_ still holds it exactly if integer_fits_ is true.
        if (integer_fits_ && integer_ > -(std::int64_t { 1 } << 53)
            && integer_ < (std::int64_t { 1 } << 53)) {
            real_ = static_cast<double>(integer_);
            return;
        }
    }
    const auto [ptr, ec] = std::from_chars(begin, end, real_);
    if (ec == std::errc::result_out_of_range) {
        // Out of range covers both ends: 1e400 is a fault, while 1e-400 becomes zero and -1e-400
        // keeps its sign as -0.0.
        if (overflows(number_)) {
            fail_at(token_place_, JsonFault::Kind::range, "number out of range");
        }
        real_ = number_.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != end) {
        fail_at(token_place_, JsonFault::Kind::number, "invalid number");
    }
}

// Call it after the container's begin event; that one is the starting depth of 1. An input that
// ends too early throws, so the loop cannot spin on Event::end.
void JsonPull::skip_container()
{
    std::size_t depth = 1;
    while (depth > 0) {
        switch (next()) {
        case Event::object_begin:
        case Event::array_begin:
            ++depth;
            break;
        case Event::object_end:
        case Event::array_end:
            --depth;
            break;
        default:
            break;
        }
    }
}

void JsonPull::skip_value()
{
    skip_rest(next());
}

// Reads what is left only to have it checked: a mistake further on, or anything after the
// document, throws.
void JsonPull::drain()
{
    while (next() != Event::end) { }
}

std::optional<TextMembers> json_text_members(std::string_view text)
{
    // The text counts only up to its first NUL; without one, find() gives npos and the whole text
    // is taken.
    JsonPull json(text.substr(0, text.find('\0')));
    TextMembers members;
    try {
        if (json.next() != JsonPull::Event::object_begin) {
            return std::nullopt;
        }
        while (json.next() == JsonPull::Event::key) {
            // Copied, because reading the value may overwrite what the view points at.
            std::string key { json.text_view() };
            const JsonPull::Event value = json.next();
            if (value == JsonPull::Event::text) {
                members.insert_or_assign(std::move(key), std::string(json.text_view()));
            } else {
                // The last of several equal keys decides: {"a":"x","a":1} leaves no a, as its last
                // value is not a text.
                members.erase(key);
                json.skip_rest(value);
            }
        }
        // Refuses an object with something after it, such as {} x.
        json.drain();
    } catch (const JsonFault&) {
        return std::nullopt;
    }
    return members;
}

} // namespace support
