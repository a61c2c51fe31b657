// Hexadecimal digits as escapes write them (\uHHHH in JSON, \'hh in RTF).
#pragma once

namespace support {

// The value of the hexadecimal digit c, or -1 when c is none.
constexpr int hex_value(int c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace support
