// Text from outside (a world file, a plug-in, a script) printed so that it cannot change the
// terminal or the shape of the output: control characters are shown as escapes, the text stays on
// one line, and a NUL does not cut it short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hostkit {

// text with C0 controls and DEL as \n, \t, \r or \xHH, C1 controls as \u00HH, and bytes that are
// not UTF-8 as \xHH; backslashes doubled when escape_backslash is set.
std::string visible(std::string_view text, bool escape_backslash = false);

// "text" with \" and \\ escaped and the rest made visible.
std::string quoted(std::string_view text);

// At most max_bytes of text, cut at a character boundary, with how much was left out.
std::string clipped(std::string_view text, std::size_t max_bytes = 200);

} // namespace hostkit
