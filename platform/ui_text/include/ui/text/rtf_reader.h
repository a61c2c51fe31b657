#pragma once

#include "ui/text/styled_text.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ui::text {

// Why a document could not be read, and where (a byte offset into the document, when the
// document itself is at fault).
struct RtfError {
    std::string reason;
    std::optional<std::size_t> offset;
    std::string path;

    // One line for a log: the reason, the place and the file.
    [[nodiscard]] std::string description() const;
};

using RtfResult = std::variant<StyledText, RtfError>;

// Reads an RTF document: groups, paragraphs, line breaks and tabs, bold and italic, Unicode
// (\uN with its \ucN fallback) and code-page (\'hh) characters; a paragraph's outline level
// (\outlinelevelN) and its being a list's item (\lsN, \ilvlN, its marker in \listtext or \pntext
// kept as text), reset by \pard. Font, colour, list and style tables,
// document information, pictures and every destination marked \* are skipped; control words
// it does not know are ignored. Any document, however malformed, answers text or an error.
RtfResult read_rtf(std::string_view document);
RtfResult read_rtf_file(const std::filesystem::path& path);

} // namespace ui::text
