// Outside text that may be long (an argument, a word of a script) cut before it is printed; what
// is printed is made visible with support::visible().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hostkit {

// At most max_bytes of text, cut at a character boundary, with how much was left out.
std::string clipped(std::string_view text, std::size_t max_bytes = 200);

} // namespace hostkit
