// Strings tables: the localized texts of a bundle, one file per language and table at
// <bundle>/strings/<language>/<table>.txt. The file format (UTF-8, one entry a line):
//
//   # a comment line; blank lines are skipped too
//   KEY = text shown to the user
//
// The key is what stands before the first unescaped "=", the text what follows it, each with
// surrounding blanks removed. Both may use the escapes \n (new line), \t (tab), \s (a space,
// for blanks at either end), \= (an equals sign), \# (a hash) and \\ (a backslash). A later
// entry replaces an earlier one with the same key. A line that breaks these rules (no "=",
// an empty key, an unknown escape, bytes that are not UTF-8) is skipped and reported.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace settings_host {

class StringsTable {
public:
    struct Parsed;

    // Never fails: lines in error are left out and described in Parsed::errors ("LINE: what").
    static Parsed parse(std::string_view text);

    // The text under key, or the empty text when the table has no such key.
    std::string_view lookup(std::string_view key) const;
    std::size_t size() const { return texts_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> texts_;
};

struct StringsTable::Parsed {
    StringsTable table;
    std::vector<std::string> errors;
};

} // namespace settings_host
