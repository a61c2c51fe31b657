// UTF-8 as the tree reads and writes it: well-formed sequences only (no overlong form, no surrogate,
// nothing beyond U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support::utf8 {

// One character read from the start of a text; length is 0 when the bytes there are not a
// well-formed sequence (or the text is empty).
struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;
};

Decoded decode(std::string_view text) noexcept;

// Appends code; a surrogate or a value beyond U+10FFFF is written as U+FFFD.
void append(std::string& out, char32_t code);

// Where the first byte that does not start a well-formed sequence is, or npos.
std::size_t invalid_at(std::string_view text) noexcept;

inline bool valid(std::string_view text) noexcept
{
    return invalid_at(text) == std::string_view::npos;
}

// How many characters text holds, a byte that is not UTF-8 counting as one.
std::size_t count(std::string_view text) noexcept;

// The longest start of text of at most max_bytes that does not cut a character in two.
std::string_view prefix(std::string_view text, std::size_t max_bytes) noexcept;

} // namespace support::utf8
