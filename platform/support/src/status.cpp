/*
 * Gives each status code a fixed English name for messages.
 */
#include "support/status.h"

namespace support {

std::string_view code_name(Code code)
{
    switch (code) {
    case Code::ok:
        return "ok";
    case Code::not_found:
        return "not found";
    case Code::busy:
        return "busy";
    case Code::read_only:
        return "read-only";
    case Code::full:
        return "full";
    case Code::corrupt:
        return "corrupt";
    case Code::invalid_input:
        return "invalid input";
    case Code::unsupported:
        return "unsupported";
    case Code::io:
        return "I/O";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new one lacks its case.
    return "unknown";
}

} // namespace support
