#include "plugin.h"

#include "hostkit/files.h"
#include "hostkit/text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <utility>

namespace quickpane {

namespace {

// Reads one JSON text (RFC 8259: no comments, no trailing commas, strings of well-formed UTF-8, a
// number whose value is too large for a double refused) and keeps the text of the top-level
// "entryClass" member, the last one when the key repeats. It accepts and refuses what nlohmann's JSON
// parser, which the rest of the platform reads JSON with, does (the tests compare the two): a
// byte-order mark before the text is skipped, and a NUL byte ends the text.
class ManifestReader {
public:
    explicit ManifestReader(std::string_view text)
        : text_(text.substr(0, text.find('\0')))
    {
    }

    // The entry class when the text is a JSON object whose "entryClass" is a string.
    std::optional<std::string> entry_class()
    {
        if (text_.starts_with('\xEF') && !text_.starts_with("\xEF\xBB\xBF")) {
            return std::nullopt;
        }
        if (text_.starts_with('\xEF')) {
            at_ = 3;
        }
        skip_space();
        if (at_ >= text_.size() || text_[at_] != '{' || !value()) {
            return std::nullopt;
        }
        skip_space();
        if (at_ != text_.size() || !entry_is_string_) {
            return std::nullopt;
        }
        return std::move(entry_);
    }

private:
    // One value and everything in it, without recursion: open containers are kept on a stack.
    bool value()
    {
        std::string open; // '{' or '[' for each container entered and not yet closed
        for (;;) {
            skip_space();
            if (at_ >= text_.size()) {
                return false;
            }
            const bool taken = std::exchange(taking_entry_, false);
            const char c = text_[at_];
            if (c == '{' || c == '[') {
                entry_is_string_ = entry_is_string_ && !taken;
                ++at_;
                skip_space();
                const char close = c == '{' ? '}' : ']';
                if (at_ < text_.size() && text_[at_] == close) {
                    ++at_;
                } else {
                    open.push_back(c);
                    if (c == '{' && !member_key(open.size())) {
                        return false;
                    }
                    continue;
                }
            } else if (c == '"') {
                if (!string(taken ? &entry_ : &scratch_)) {
                    return false;
                }
                entry_is_string_ = taken || entry_is_string_;
            } else {
                entry_is_string_ = entry_is_string_ && !taken;
                if (!literal("true") && !literal("false") && !literal("null") && !number()) {
                    return false;
                }
            }
            // After a value: a comma, or the end of one container or more.
            for (;;) {
                if (open.empty()) {
                    return true;
                }
                skip_space();
                if (at_ >= text_.size()) {
                    return false;
                }
                const char next = text_[at_++];
                if (next == ',') {
                    if (open.back() == '{' && !member_key(open.size())) {
                        return false;
                    }
                    break;
                }
                if (next != (open.back() == '{' ? '}' : ']')) {
                    return false;
                }
                open.pop_back();
            }
        }
    }

    // A member's key and its colon; depth 1 is the top-level object.
    bool member_key(std::size_t depth)
    {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != '"' || !string(&scratch_)) {
            return false;
        }
        skip_space();
        if (at_ >= text_.size() || text_[at_] != ':') {
            return false;
        }
        ++at_;
        taking_entry_ = depth == 1 && scratch_ == "entryClass";
        return true;
    }

    void skip_space()
    {
        while (at_ < text_.size()
            && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool literal(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool digit_at(std::size_t at) const { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, whose value is a finite double.
    bool number()
    {
        const std::size_t start = at_;
        std::size_t at = at_;
        if (at < text_.size() && text_[at] == '-') {
            ++at;
        }
        if (!digit_at(at)) {
            return false;
        }
        if (text_[at++] != '0') {
            while (digit_at(at)) {
                ++at;
            }
        }
        if (at < text_.size() && text_[at] == '.') {
            if (!digit_at(++at)) {
                return false;
            }
            while (digit_at(at)) {
                ++at;
            }
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
                ++at;
            }
            if (!digit_at(at)) {
                return false;
            }
            while (digit_at(at)) {
                ++at;
            }
        }
        at_ = at;
        // An integer of up to 300 digits is a finite double; anything else is read as one to know.
        const std::string_view written = text_.substr(start, at - start);
        if (written.size() <= 300 && written.find_first_of(".eE") == std::string_view::npos) {
            return true;
        }
        // Read in the "C" locale, whatever the program's: a number's point is always '.'.
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t {});
        const std::string copy(written);
        return std::isfinite(c_locale != locale_t {} ? ::strtod_l(copy.c_str(), nullptr, c_locale)
                                                     : std::strtod(copy.c_str(), nullptr));
    }

    // Four hexadecimal digits after "\u".
    bool hex4(std::uint32_t& code)
    {
        if (at_ + 4 > text_.size()) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            code = code * 16 + digit;
        }
        return true;
    }

    static void append_utf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    bool escape(std::string& out)
    {
        if (at_ >= text_.size()) {
            return false;
        }
        switch (text_[at_++]) {
        case '"':
            out.push_back('"');
            return true;
        case '\\':
            out.push_back('\\');
            return true;
        case '/':
            out.push_back('/');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        std::uint32_t code = 0;
        if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate is one half of a pair: its low half must follow.
            std::uint32_t low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
        return true;
    }

    // The bytes of one well-formed UTF-8 sequence of two to four bytes whose first byte is at at_.
    bool utf8(std::string& out)
    {
        const std::size_t length = hostkit::utf8_length(text_.substr(at_));
        if (length == 0) {
            return false;
        }
        out.append(text_.substr(at_, length));
        at_ += length;
        return true;
    }

    // A string from its opening quote; its decoded text goes to out.
    bool string(std::string* out)
    {
        out->clear();
        ++at_;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                ++at_;
                if (!escape(*out)) {
                    return false;
                }
            } else if (c < 0x80) {
                out->push_back(static_cast<char>(c));
                ++at_;
            } else if (!utf8(*out)) {
                return false;
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool taking_entry_ = false; // the next value is the top-level "entryClass"
    bool entry_is_string_ = false; // the last top-level "entryClass" was a string
    std::string entry_;
    std::string scratch_;
};

} // namespace

std::string manifest_path(std::string_view library)
{
    // The extension as a path's replace_extension() finds it: after the file name's last dot, unless
    // that dot starts the name or the name is "..".
    const std::size_t name = library.rfind('/') + 1;
    const std::size_t dot = library.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot > name && library.substr(name) != "..";
    return std::string(library.substr(0, has_extension ? dot : library.size())) + ".json";
}

std::optional<std::string> manifest_entry_class(std::string_view text)
{
    return ManifestReader(text).entry_class();
}

support::Result<PluginManifest> read_manifest(const std::string& file)
{
    const std::optional<std::string> text = hostkit::read_text_file(file);
    if (!text) {
        return support::Status(support::Code::not_found, file + ": cannot be read");
    }
    std::optional<std::string> entry = manifest_entry_class(*text);
    if (!entry || entry->empty()) {
        return support::Status(support::Code::invalid_input,
            file + ": not a manifest (an object with \"entryClass\", a class name)");
    }
    return PluginManifest { std::move(*entry) };
}

} // namespace quickpane
