/*
 * Decodes, encodes, checks, counts and cuts UTF-8 text. decode() reads one character from the
 * front and reports failure as length 0; invalid_at() and count() walk a text by stepping over the
 * length it returns, and each decides for itself what a bad byte means.
 */
#include "support/utf8.h"

namespace support::utf8 {

Decoded decode(std::string_view text) noexcept
{
    if (text.empty()) {
        return {};
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return { lead, 1 };
    }
    std::size_t length = 0;
    char32_t code = 0;
    unsigned char low = 0x80; // the range of the second byte, which rules out overlong forms,
    unsigned char high = 0xBF; // surrogates and values beyond U+10FFFF
    // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2; those two
    // and stray continuation bytes fall through to the failure below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The second byte has already passed its narrower range, so only later ones are tested for
        // the 10xxxxxx form.
        if (i > 1 && (byte(i) & 0xC0U) != 0x80U) {
            return {};
        }
        // For C3 A9 the lead leaves 3; 3 shifted by six is 192, and 0x29 adds 41, giving 233,
        // U+00E9.
        code = (code << 6) | (byte(i) & 0x3FU);
    }
    return { code, length };
}

void append(std::string& out, char32_t code)
{
    // Surrogates and values past the last code point have no UTF-8 form, so U+FFFD is written for
    // them.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::size_t invalid_at(std::string_view text) noexcept
{
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = decode(text.substr(at)).length;
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return std::string_view::npos;
}

std::size_t count(std::string_view text) noexcept
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        const std::size_t length = decode(text.substr(at)).length;
        // A byte that does not decode counts as one character and is stepped over alone, so the
        // loop always advances.
        at += length == 0 ? 1 : length;
    }
    return characters;
}

std::string_view prefix(std::string_view text, std::size_t max_bytes) noexcept
{
    if (text.size() <= max_bytes) {
        return text;
    }
    std::size_t cut = max_bytes;
    // Backs up to the start of the character that the limit would split. With C3 A9 and a limit of
    // 1, text[1] is a continuation byte, so the cut moves to 0 and the result is empty. The index
    // is in range because the text is longer than the limit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return text.substr(0, cut);
}

} // namespace support::utf8
