/*
 * Turns text into a form whose control characters and invalid bytes can be seen. append_visible()
 * does the work one decoded character at a time; visible() and quoted() wrap it, and is_plain()
 * tells whether a text has no such characters or bytes.
 */
#include "support/visible.h"

#include "support/utf8.h"

namespace support {
namespace {

// Writes two digits only, enough for a single byte and for the controls, which end at 0x9F.
void append_hex(std::string& out, const char* prefix, unsigned value)
{
    constexpr char digits[] = "0123456789ABCDEF";
    out += prefix;
    out += digits[(value >> 4) & 0xFU];
    out += digits[value & 0xFU];
}

bool is_control(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

} // namespace

bool append_visible(std::string& out, std::string_view text, const VisibleOptions& options)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        // Tested only while text remains, so a text of exactly the maximum length gets no dots.
        if (characters == options.max_characters) {
            out += "...";
            return false;
        }
        const auto [code, length] = utf8::decode(text.substr(at));
        if (length == 0) {
            append_hex(out, "\\x", static_cast<unsigned char>(text[at]));
            ++at;
            // The loop's own step still counts this byte as a character.
            continue;
        }
        if (code == '\n') {
            out += "\\n";
        } else if (code == '\t') {
            out += options.keep_tabs ? "\t" : "\\t";
        } else if (code == '\r') {
            out += "\\r";
        } else if (is_control(code)) {
            append_hex(out, options.controls_as_bytes && code < 0x80 ? "\\x" : "\\u00", code);
        } else if (options.escape_quotes && (code == '"' || code == '\\')) {
            out += '\\';
            out += static_cast<char>(code);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return true;
}

std::string visible(std::string_view text, const VisibleOptions& options)
{
    std::string out;
    out.reserve(text.size());
    append_visible(out, text, options);
    return out;
}

std::string quoted(std::string_view text, std::size_t max_characters)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const bool whole = append_visible(out, text, { .escape_quotes = true, .max_characters = max_characters });
    if (!whole) {
        // Moves the three dots outside the closing quote: "abcdef" cut at 3 gives "abc"... so they
        // cannot be taken for content.
        out.resize(out.size() - 3);
    }
    out += '"';
    if (!whole) {
        out += "...";
    }
    return out;
}

// Tabs and line ends are controls here, so a text holding them is not plain.
bool is_plain(std::string_view text) noexcept
{
    for (std::size_t at = 0; at < text.size();) {
        const auto [code, length] = utf8::decode(text.substr(at));
        if (length == 0 || is_control(code)) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace support
