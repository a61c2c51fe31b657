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

// Lines count from 1; columns count bytes from 1, as most compilers do.
struct JsonPlace {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

struct JsonFault {
    JsonPlace place;
    std::string reason;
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

    // Deeper nesting than this is refused rather than followed.
    static constexpr std::size_t max_depth = 1000;

    explicit JsonPull(std::string_view text);
    explicit JsonPull(std::istream& in);

    // The next event; Event::end once the document is complete and only white space follows.
    Event next();
    // Where the last event's token starts.
    JsonPlace place() const { return token_place_; }

    // After Event::key or Event::text: the decoded text (valid UTF-8, may hold NUL).
    const std::string& text() const { return text_; }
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
        object_next,
        array_first,
        array_value,
        array_next,
        done,
    };

    int peek()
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
    JsonPlace here() const { return { line_, base_ + pos_ - line_start_ + 1 }; }
    [[noreturn]] void fail(std::string reason) const;
    [[noreturn]] void fail_at(JsonPlace place, std::string reason) const;
    [[noreturn]] void unexpected(std::string_view expected);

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

    std::string text_;
    std::string number_;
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
