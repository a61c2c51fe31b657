// A pull reader of JSON text: the caller asks for the value it expects where it expects it, so a
// document is turned into the caller's own structures in one pass, without a tree in between.
// Errors are thrown as json_error with the byte offset at fault.
#pragma once

#include "value_impl.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    kind peek();
    std::size_t offset() const { return start_; }

    void begin_object();
    // The next key of the open object, or false at its end; a value must be read or skipped after it. The
    // key's text stays valid until the next key is read.
    bool next_key(std::string_view& key);
    void begin_array();
    // Whether the open array has another element, which must then be read or skipped.
    bool next_element();
    // How many elements the open array holds if all of them are numbers: a guess for reserving room.
    std::size_t flat_array_length() const;

    // The string's text, valid until the next string value is read.
    std::string_view read_string();
    json_number read_number();
    bool read_boolean();
    void read_null();
    void skip_value();
    // Only white space may follow the document.
    void finish();

    [[noreturn]] void fail(std::string message) const { fail_at(start_, std::move(message)); }
    [[noreturn]] static void fail_at(std::size_t offset, std::string message);

private:
    void skip_space();
    bool at_end() const { return pos_ >= text_.size(); }
    char current() const { return text_[pos_]; }
    void expect_literal(std::string_view literal);
    void read_escape(std::string& out);
    std::size_t utf8_length() const;
    std::string_view read_string_into(std::string& scratch);
    void push();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    std::vector<bool> first_; // per open object or array: nothing read from it yet
    std::string key_scratch_; // the text of a key or a string that held escapes
    std::string value_scratch_;
};

} // namespace registry::detail
