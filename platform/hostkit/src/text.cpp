/*
 * Makes text from outside printable on one line and cuts it to a length. visible() walks the
 * bytes, copies well-formed UTF-8 sequences that utf8_length() accepts and escapes control
 * characters and malformed bytes. quoted() builds on visible() and adds the quotation marks, while
 * clipped() only shortens and escapes nothing.
 */
#include "hostkit/text.h"

namespace hostkit {

// Returns the length of the multi-byte sequence at the start of the text, or 0 if there is none.
// ASCII also gives 0, so a caller has to handle bytes below 0x80 first, as visible() does.
std::size_t utf8_length(std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // Bounds for the second byte, narrowed for four leads: E0 and F0 exclude overlong forms, ED
    // excludes surrogates and F4 excludes values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so a cut-off sequence is refused before its missing bytes are
    // read.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

namespace {

// \xHH for a byte, \u00HH for a C1 control.
void append_escape(std::string& out, bool c1, unsigned value)
{
    constexpr char digits[] = "0123456789ABCDEF";
    out += c1 ? "\\u00" : "\\x";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

} // namespace

std::string visible(std::string_view text, unsigned options)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += (options & keep_tabs) != 0 ? "\t" : "\\t";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c < 0x20 || c == 0x7F) {
                append_escape(out, false, c);
            } else if (c == '\\' && (options & escape_backslash) != 0) {
                out += "\\\\";
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8_length(text.substr(i));
        if (length == 0) {
            // Only one byte is escaped before decoding resumes, so the cut-off pair E2 82 becomes
            // \xE2\x82 and a valid character after a bad byte survives.
            append_escape(out, false, c);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            append_escape(out, true, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    std::size_t from = 0;
    // The loop runs one step past the end to flush the last piece. Quotation marks are escaped
    // here, between pieces, because visible() would double a backslash placed before them.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '"') {
            out += visible(text.substr(from, i - from), escape_backslash);
            if (i < text.size()) {
                out += "\\\"";
            }
            from = i + 1;
        }
    }
    return out + "\"";
}

std::string clipped(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes) {
        return std::string(text);
    }
    std::size_t cut = max_bytes;
    // text[cut] is the first byte dropped. While it is a continuation byte the cut moves back:
    // "ab\xC3\xA9xyz" at 3 is cut at 2, leaving 5 bytes. The note added after the cut is not
    // counted in max_bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) + " more bytes)";
}

} // namespace hostkit
