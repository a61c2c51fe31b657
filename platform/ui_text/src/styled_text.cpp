/*
 * Builds UTF-8 text with two side tables: style runs that cover it byte for byte, and styles for
 * the paragraphs that have a non-default one.
 */
#include "ui/text/styled_text.h"

#include <algorithm>

namespace ui::text {

void StyledText::append(std::string_view utf8, TextStyle style)
{
    if (utf8.empty()) {
        return;
    }
    if (!runs_.empty() && runs_.back().style == style) {
        runs_.back().length += utf8.size();
    } else {
        // The start is the size before this text is added, so the run must be recorded before
        // text_ grows.
        runs_.push_back({ text_.size(), utf8.size(), style });
    }
    text_.append(utf8);
    paragraphs_ended_ += static_cast<std::size_t>(std::ranges::count(utf8, '\n'));
}

void StyledText::set_paragraph_style(const ParagraphStyle& style)
{
    // The count of newlines so far is the index of the open paragraph, so its style must be set
    // before its '\n' is appended.
    if (!paragraphs_.empty() && paragraphs_.back().index == paragraphs_ended_) {
        paragraphs_.back().style = style;
    } else if (style != ParagraphStyle {}) {
        // A default style is stored only to overwrite an existing entry, since lookup returns the
        // default for an absent index. Indexes are added in rising order, which the binary search
        // needs.
        paragraphs_.push_back({ paragraphs_ended_, style });
    }
}

ParagraphStyle StyledText::paragraph_style(std::size_t index) const
{
    const auto found = std::ranges::lower_bound(paragraphs_, index, {}, &StyledParagraph::index);
    return found != paragraphs_.end() && found->index == index ? found->style : ParagraphStyle {};
}

} // namespace ui::text
