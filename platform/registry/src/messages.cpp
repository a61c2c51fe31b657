// The texts of the registry's messages, which carry words taken from files and paths.
#include "model_impl.h"

#include <algorithm>

namespace registry::detail {
namespace {

constexpr std::size_t word_limit = 64; // characters of one quoted word
constexpr std::size_t chain_limit = 6; // words of one chain before the rest is counted

// The length of the UTF-8 sequence at text[at], or 0 when the bytes there are not one.
std::size_t sequence_length(std::string_view text, std::size_t at)
{
    const auto byte
        = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U; };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return 0;
        }
    }
    if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0)
        || (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90)) {
        return 0; // overlong, a surrogate, or beyond U+10FFFF
    }
    return length;
}

constexpr char hex_digits[] = "0123456789ABCDEF";

// \xHH for a byte that is not UTF-8, \u00HH for a control character.
void append_escape(std::string& out, bool byte, unsigned code)
{
    out += byte ? "\\x" : "\\u00";
    out += hex_digits[(code >> 4) & 0xFU];
    out += hex_digits[code & 0xFU];
}

// Appends at most limit characters of text made visible; answers whether all of it fitted.
bool append_visible(std::string& out, std::string_view text, std::size_t limit)
{
    std::size_t characters = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (characters == limit) {
            return false;
        }
        ++characters;
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = sequence_length(text, at);
        if (length == 0) {
            append_escape(out, true, c);
            ++at;
            continue;
        }
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            append_escape(out, false, static_cast<unsigned char>(text[at + 1])); // C1
        } else if (length > 1) {
            out.append(text.substr(at, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            append_escape(out, false, c);
        } else {
            out += static_cast<char>(c);
        }
        at += length;
    }
    return true;
}

} // namespace

std::string visible(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_visible(out, text, text.size());
    return out;
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(std::min(text.size(), word_limit) + 2);
    out += '"';
    const bool whole = append_visible(out, text, word_limit);
    out += '"';
    if (!whole) {
        out += "...";
    }
    return out;
}

std::string quoted_cycle(const std::vector<std::string_view>& chain)
{
    std::string out;
    for (std::size_t i = 0; i < chain.size() && i < chain_limit; ++i) {
        out += (i == 0 ? "" : " -> ") + quoted(chain[i]);
    }
    if (chain.size() > chain_limit) {
        out += " -> ... (" + std::to_string(chain.size() - chain_limit) + " more)";
    }
    if (!chain.empty()) {
        out += " -> " + quoted(chain.front());
    }
    return out;
}

} // namespace registry::detail
