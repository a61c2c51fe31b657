/*
 * Appends JSON texts and numbers to a string the caller owns, without clearing it first.
 * Well-formed characters pass through unless they need an escape or the options ask for one.
 */
#include "support/json_write.h"

#include "support/utf8.h"

#include <charconv>
#include <cmath>

namespace support::json {

namespace {

void append_escape(std::string& out, char32_t code)
{
    constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits[(code >> shift) & 0xFU];
    }
}

} // namespace

bool append_string(std::string& out, std::string_view text, const StringOptions& options)
{
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const auto [code, length] = utf8::decode(text.substr(at));
            if (length == 0) {
                if (options.refuse_invalid) {
                    // The opening quote and the part already written stay in out, so the caller
                    // must drop them.
                    return false;
                }
                // Writes U+FFFD and moves on by one byte, so two bad bytes in a row give two of
                // them.
                out += "\xEF\xBF\xBD";
                ++at;
            } else if (options.escape_every_control && (code <= 0x9F || code == 0x2028 || code == 0x2029)) {
                append_escape(out, code);
                at += length;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || (c == 0x7F && options.escape_every_control)) {
                append_escape(out, c);
            } else {
                out += static_cast<char>(c);
            }
        }
        ++at;
    }
    out += '"';
    return true;
}

void append_number(std::string& out, std::int64_t number)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    out.append(text, end);
}

void append_number(std::string& out, double number)
{
    // JSON has no way to write infinity or NaN.
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    const std::string_view digits(text, static_cast<std::size_t>(end - text));
    out += digits;
    // Keeps a whole value recognisable as a real number: 3.0 comes out of to_chars as 3 and is
    // written 3.0, while 1e+100 stays.
    if (digits.find_first_of(".e") == std::string_view::npos) {
        out += ".0";
    }
}

} // namespace support::json
