// A streaming pull reader of JSON text. The text is either in memory or read from a stream a
// block at a time, so a large file is never held whole. The caller takes one event at a time;
// the reader checks the grammar itself (nesting, commas, colons, the end of the document), so a
// caller that no longer wants the values can drain() the rest and still learn of a syntax fault.
// A fault is thrown as JsonFault with its line and column and a reason that quotes no raw byte.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Lines count from 1; columns count bytes from 1, as most compilers do; offset counts the bytes before.
struct JsonPlace {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t offset = 0;
};

struct JsonFault {
    // What was wrong, for a caller that words its own reasons: a byte that is not what the grammar
    // expects there (a key, ':', ',' or the end of the container, a value, the end of the document), or
    // a fault inside a token.
    enum class Kind {
        expected_key,
        expected_colon,
        expected_object_next,
        expected_array_next,
        expected_value,
        expected_end,
        literal,
        text_end,
        control,
        escape,
        escape_end,
        unicode_escape,
        surrogate,
        utf8,
        number,
        range,
        depth,
    };
    JsonPlace place;
    std::string reason;
    Kind kind = Kind::expected_value;
    bool at_end = false; // the input ended where the fault is
};

struct JsonPullOptions {
    // Deeper nesting than this is refused rather than followed.
    std::size_t max_depth = 1000;
    // Whether numbers are converted as they are read; without, a number that is not a plain integer is
    // only checked, and number_text() gives it to the caller.
    bool convert_numbers = true;
    // Whether one byte-order mark may begin the text, to be passed over.
    bool byte_order_mark = true;
};

class JsonPull {
public:
    enum class Event {
        object_begin,
        object_end,
        array_begin,
        array_end,
        key,
        text,
        number,
        boolean,
        null,
        end
    };

    using Options = JsonPullOptions;
    // The nesting limit unless the options set another.
    static constexpr std::size_t max_depth = JsonPullOptions {}.max_depth;

    explicit JsonPull(std::string_view text, Options options = {});
    explicit JsonPull(std::istream& in, Options options = {});

    // The next event; Event::end once the document is complete and only white space follows.
    Event next();
    // The event that next() will give, with the separators before it read and its first byte checked,
    // but a text, number or literal not yet read: a caller may refuse a value by its kind before any
    // fault inside it.
    Event peek()
    {
        if (!peeked_) {
            peeked_event_ = start();
            peeked_ = true;
        }
        return peeked_event_;
    }
    // Where the last event's token starts.
    JsonPlace place() const { return token_place_; }
    // Where an array's next element is due (after array_begin or an element), reads it when it is an
    // integer of up to 18 digits, as next() would have with Event::number, and answers true; anything
    // else is left to next().
    bool next_plain_integer()
    {
        if (peeked_
            || (state_ != State::array_next && state_ != State::array_first
                && state_ != State::array_value)) {
            return false;
        }
        const char* const last = data_ + end_;
        const char* p = data_ + pos_;
        const auto spaces = [&] {
            while (p != last && (*p == ' ' || *p == '\t' || *p == '\r')) {
                ++p;
            }
        };
        spaces();
        if (state_ == State::array_next) {
            if (p == last || *p != ',') {
                return false;
            }
            ++p;
            spaces();
        }
        const char* const first = p;
        const bool negative = p != last && *p == '-';
        std::uint64_t magnitude = 0;
        const char* const after = plain_integer_end(p + (negative ? 1 : 0), last, in_ == nullptr, magnitude);
        if (after == nullptr) {
            return false;
        }
        pos_ = static_cast<std::size_t>(first - data_);
        token_place_ = here();
        number_view_ = { first, static_cast<std::size_t>(after - first) };
        is_integer_ = true;
        integer_fits_ = true;
        integer_ = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        real_ = static_cast<double>(integer_);
        pos_ = static_cast<std::size_t>(after - data_);
        state_ = State::array_next;
        return true;
    }

    // How many bytes of the text have been read.
    std::uint64_t position() const { return base_ + pos_; }

    // After Event::key or Event::text: the decoded text (valid UTF-8, may hold NUL). The view stays valid
    // until the next event.
    std::string_view text_view() const { return view_; }
    const std::string& text() const
    {
        if (view_.data() != text_.data()) {
            text_.assign(view_);
            view_ = text_;
        }
        return text_;
    }
    // After Event::number: the number as written, valid until the next event.
    std::string_view number_text() const { return number_view_; }
    // After Event::number: its value (a number beyond the double range is a fault of its own).
    double real() const { return real_; }
    // After Event::number: whether it was written as a whole number, and whether that fits 64 bits.
    bool is_integer() const { return is_integer_; }
    bool integer_fits() const { return integer_fits_; }
    std::int64_t integer() const { return integer_; }
    // After Event::boolean.
    bool boolean() const { return boolean_; }

    // After object_begin or array_begin: reads to the matching end.
    void skip_container();
    // After any event that starts a value: reads the rest of that value, if there is more.
    void skip_rest(Event started)
    {
        if (started == Event::object_begin || started == Event::array_begin) {
            skip_container();
        }
    }
    // After a key, or where a value is due: reads that whole value.
    void skip_value();
    // Reads everything that is left, to Event::end.
    void drain();

private:
    enum class State {
        top,
        object_first,
        object_key,
        object_colon,
        object_value,
        object_next,
        array_first,
        array_value,
        array_next,
        done,
    };

    int current()
    {
        if (pos_ == end_ && !refill()) {
            return -1;
        }
        return static_cast<unsigned char>(data_[pos_]);
    }
    bool refill();
    // Most documents put one space or none between tokens.
    void skip_space()
    {
        const auto byte = [this](std::size_t at) { return static_cast<unsigned char>(data_[at]); };
        if (pos_ < end_ && byte(pos_) > 0x20) {
            return;
        }
        if (pos_ + 1 < end_ && byte(pos_) == 0x20 && byte(pos_ + 1) > 0x20) {
            ++pos_;
            return;
        }
        skip_space_slow();
    }
    void skip_space_slow();
    bool read_plain_integer();
    // Where an integer of up to 18 digits without a leading zero that starts at p ends, with its value in
    // magnitude; nullptr for any other number text, or one that reaches last when more may follow.
    static const char* plain_integer_end(
        const char* p, const char* const last, bool last_ends, std::uint64_t& magnitude)
    {
        const char* const digits = p;
        magnitude = 0;
        for (unsigned d = 0; p != last && (d = static_cast<unsigned char>(*p) - unsigned { '0' }) < 10; ++p) {
            magnitude = magnitude * 10 + d;
        }
        const auto count = static_cast<std::size_t>(p - digits);
        if (count == 0 || count > 18 || (count > 1 && *digits == '0')
            || (p == last ? !last_ends : (*p == '.' || *p == 'e' || *p == 'E'))) {
            return nullptr;
        }
        return p;
    }
    Event start();
    Event finish(Event started);
    JsonPlace here() const { return { line_, base_ + pos_ - line_start_ + 1, base_ + pos_ }; }
    [[noreturn]] void fail(JsonFault::Kind kind, std::string reason) const;
    [[noreturn]] void fail_at(JsonPlace place, JsonFault::Kind kind, std::string reason) const;
    [[noreturn]] void unexpected(JsonFault::Kind kind, std::string_view expected);

    Event value(int c);
    Event begin(char kind);
    Event after_value(Event event);
    void read_text();
    void read_escape();
    void read_utf8(bool into_text);
    void read_number();
    void read_literal(std::string_view word);

    std::istream* in_ = nullptr;
    std::vector<char> block_;
    const char* data_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t base_ = 0; // offset of data_[0] in the whole text
    std::uint64_t line_ = 1;
    std::uint64_t line_start_ = 0; // offset of the current line's first byte
    JsonPlace token_place_;

    State state_ = State::top;
    std::vector<char> open_; // 'o' or 'a' per open container

    Options options_;
    bool peeked_ = false;
    Event peeked_event_ = Event::end;
    mutable std::string text_;
    mutable std::string_view view_;
    std::string number_;
    std::string_view number_view_;
    double real_ = 0;
    std::int64_t integer_ = 0;
    bool is_integer_ = false;
    bool integer_fits_ = false;
    bool boolean_ = false;
};

// The top-level members of a small JSON file (a manifest, a bundle's description) whose values are
// texts: for a key that comes more than once, the last value, kept only when it is a text. Nothing
// when the file is not one JSON object. The text ends at a NUL byte, as a C string does.
using TextMembers = std::map<std::string, std::string, std::less<>>;
std::optional<TextMembers> json_text_members(std::string_view text);

} // namespace support
