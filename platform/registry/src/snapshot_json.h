// The snapshot format's reading of JSON, on support's pull reader: the caller asks for the value it
// expects where it expects it, and every fault, the pull reader's or the caller's, is thrown as
// json_error with the byte offset at fault and a reason in the format's own words.
#pragma once

#include "value_impl.h"

#include "support/json_pull.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

class snapshot_json {
public:
    enum class kind { object, array, string, number, boolean, null };
    static constexpr std::size_t max_depth = 256;

    explicit snapshot_json(std::string_view text)
        : text_(text)
        , pull_(text, { .max_depth = max_depth, .convert_numbers = false, .byte_order_mark = false })
    {
    }

    // The kind of the next value; offset() is then where it starts.
    kind peek()
    {
        const support::JsonPull::Event event = pull(&support::JsonPull::peek);
        start_ = pull_.place().offset;
        switch (event) {
        case support::JsonPull::Event::object_begin:
            return kind::object;
        case support::JsonPull::Event::array_begin:
            return kind::array;
        case support::JsonPull::Event::text:
            return kind::string;
        case support::JsonPull::Event::number:
            return kind::number;
        case support::JsonPull::Event::boolean:
            return kind::boolean;
        default:
            return kind::null;
        }
    }
    std::size_t offset() const { return start_; }

    void begin_object()
    {
        if (peek() != kind::object) {
            fail("expected an object");
        }
        pull(&support::JsonPull::next);
    }
    // The next key of the open object, or false at its end; a value must be read or skipped after it. The
    // key's text stays valid until the next value is read.
    bool next_key(std::string_view& key)
    {
        if (pull(&support::JsonPull::next) == support::JsonPull::Event::object_end) {
            return false;
        }
        start_ = pull_.place().offset;
        key = pull_.text_view();
        expect_colon();
        return true;
    }
    void begin_array()
    {
        if (peek() != kind::array) {
            fail("expected an array");
        }
        pull(&support::JsonPull::next);
    }
    // Whether the open array has another element, which must then be read or skipped.
    bool next_element()
    {
        support::JsonPull::Event event {};
        try {
            event = pull_.peek();
        } catch (const support::JsonFault& fault) {
            // What is not a value is refused once the element is read.
            if (fault.kind != support::JsonFault::Kind::expected_value || fault.at_end) {
                reword(fault);
            }
            return true;
        }
        if (event == support::JsonPull::Event::array_end) {
            pull(&support::JsonPull::next);
            return false;
        }
        return true;
    }
    // The next element of the open array if it is a plain integer (up to 18 digits); false, with nothing
    // read, for anything else (the end of the array included), which next_element and the reading of a
    // value then take or refuse as they would have.
    bool next_plain_integer(std::int64_t& out)
    {
        if (!pull_.next_plain_integer()) {
            return false;
        }
        start_ = pull_.place().offset;
        out = pull_.integer();
        return true;
    }
    // How many elements the open array holds if all of them are numbers: a guess for reserving room.
    std::size_t flat_array_length() const;

    // The string's text, valid until the next value is read.
    std::string_view read_string()
    {
        pull(&support::JsonPull::next);
        return pull_.text_view();
    }
    json_number read_number()
    {
        pull(&support::JsonPull::next);
        if (pull_.integer_fits()) [[likely]] {
            return { number_repr::int64, pull_.integer(), 0.0 };
        }
        return classify_number(pull_.number_text());
    }
    bool read_boolean()
    {
        pull(&support::JsonPull::next);
        return pull_.boolean();
    }
    void read_null() { pull(&support::JsonPull::next); }
    void skip_value()
    {
        try {
            pull_.skip_value();
        } catch (const support::JsonFault& fault) {
            reword(fault);
        }
    }
    // Only white space may follow the document.
    void finish() { pull(&support::JsonPull::next); }

    [[noreturn]] void fail(std::string message) const { fail_at(start_, std::move(message)); }
    [[noreturn]] static void fail_at(std::size_t offset, std::string message);
    [[noreturn]] [[gnu::cold]] static void fail_at(std::size_t offset, const char* message);

private:
    // The pull reader's step, with its faults in the format's words.
    support::JsonPull::Event pull(support::JsonPull::Event (support::JsonPull::*step)())
    {
        try {
            return (pull_.*step)();
        } catch (const support::JsonFault& fault) {
            reword(fault);
        }
    }
    void expect_colon();
    [[noreturn]] [[gnu::cold]] void reword(const support::JsonFault& fault) const;

    std::string_view text_;
    support::JsonPull pull_;
    std::size_t start_ = 0;
};

} // namespace registry::detail
