/*
 * Parses "key = text" lines into a table and looks texts up by key. Each line is trimmed, checked
 * for UTF-8 and split at its first unescaped "=", and only then are the escapes of both parts
 * undone. A faulty line is reported with its number and skipped, so the lines around it still
 * count.
 */
#include "settings_host/strings_table.h"

#include "support/utf8.h"

#include <optional>

namespace settings_host {
namespace {

bool is_blank(char c)
{
    // The "\r" lets files with CRLF line ends parse like those with "\n" alone.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Undoes the escapes of one trimmed part; no value for an unknown or unfinished escape.
std::optional<std::string> unescape(std::string_view part)
{
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '\\') {
            out += part[i];
            continue;
        }
        if (++i == part.size()) {
            return std::nullopt;
        }
        switch (part[i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        // Parts are trimmed before they are unescaped, so "\s" is how a text keeps a space at its
        // start or end.
        case 's':
            out += ' ';
            break;
        case '=':
            out += '=';
            break;
        case '#':
            out += '#';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The position of the first "=" that no backslash escapes, or npos.
std::size_t find_separator(std::string_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Steps over the escaped character too: in "a\=b = c" the separator is the second "=",
        // which gives the key "a=b" and the text "c".
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '=') {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace

StringsTable::Parsed StringsTable::parse(std::string_view text)
{
    Parsed parsed;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // The last line may lack its "\n"; then all that is left is removed and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto report
            = [&](const char* what) { parsed.errors.push_back(std::to_string(number) + ": " + what); };
        if (!support::utf8::valid(line)) {
            report("not UTF-8");
            continue;
        }
        const std::size_t separator = find_separator(line);
        if (separator == std::string_view::npos) {
            report("no \"=\" between key and text");
            continue;
        }
        std::optional<std::string> key = unescape(trim(line.substr(0, separator)));
        std::optional<std::string> value = unescape(trim(line.substr(separator + 1)));
        if (!key || !value) {
            report("unknown escape");
            continue;
        }
        if (key->empty()) {
            report("empty key");
            continue;
        }
        // A key given twice keeps its later text.
        parsed.table.texts_.insert_or_assign(std::move(*key), std::move(*value));
    }
    return parsed;
}

// A missing key and a key with an empty text both give an empty view. The view points into the
// table, so it must not outlive it.
std::string_view StringsTable::lookup(std::string_view key) const
{
    const auto found = texts_.find(key);
    return found == texts_.end() ? std::string_view() : std::string_view(found->second);
}

} // namespace settings_host
