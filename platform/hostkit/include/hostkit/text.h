// Text from outside (a world file, a plug-in, a script) printed so that it cannot change the
// terminal or the shape of the output: control characters are shown as escapes, the text stays on
// one line, and a NUL does not cut it short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hostkit {

enum VisibleOptions : unsigned {
    escape_backslash = 1u << 0, // a backslash is shown as \\, so every escape reads back one way
    keep_tabs = 1u << 1, // a tab stays a tab, as in a line of a document
};

// text with C0 controls and DEL as \n, \t, \r or \xHH, C1 controls as \u00HH, and bytes that are
// not UTF-8 as \xHH.
std::string visible(std::string_view text, unsigned options = 0);

// "text" with \" and \\ escaped and the rest made visible.
std::string quoted(std::string_view text);

// The length of the well-formed UTF-8 sequence of two to four bytes at the start of text, or 0.
std::size_t utf8_length(std::string_view text);

// At most max_bytes of text, cut at a character boundary, with how much was left out.
std::string clipped(std::string_view text, std::size_t max_bytes = 200);

} // namespace hostkit
