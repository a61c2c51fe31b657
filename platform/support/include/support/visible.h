// Text from outside (a file, a path, a plug-in, a script, a page) made safe to print: it cannot
// drive the terminal or change the shape of the output, it stays on one line, and a NUL does not
// cut it short. Every message, page dump and step echo shows outside text this way:
//   \n \t \r            for those three
//   \u00HH              for the other C0 controls, NUL, DEL and the C1 controls (U+0080..U+009F)
//   \xHH                for a byte that is not part of a well-formed UTF-8 sequence
// Everything else (all other characters) is kept as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

struct VisibleOptions {
    // `"` and `\` as \" and \\, so that text between quotation marks reads back one way.
    bool escape_quotes = false;
    // A tab stays a tab, as in a line of a document.
    bool keep_tabs = false;
    // C0 controls, NUL and DEL as \xHH instead of \u00HH (the storage statistics tool's reports).
    bool controls_as_bytes = false;
    // After this many characters the rest is left out and "..." follows.
    std::size_t max_characters = std::string_view::npos;
};

// Appends text made visible; answers whether all of it fitted within max_characters.
bool append_visible(std::string& out, std::string_view text, const VisibleOptions& options = {});

std::string visible(std::string_view text, const VisibleOptions& options = {});

// "text" with its quotes and backslashes escaped and the rest made visible; a text longer than
// max_characters is cut, and "..." follows the closing quote.
std::string quoted(std::string_view text, std::size_t max_characters = std::string_view::npos);

// Whether text would be printed as it is.
bool is_plain(std::string_view text) noexcept;

} // namespace support
