/*
 * Appends styled text so that runs stay contiguous, non-empty and joined where neighbouring styles
 * match.
 */
#include "ui/text/styled_text.h"

namespace ui::text {

void StyledText::append(std::string_view utf8, TextStyle style)
{
    if (utf8.empty()) {
        return;
    }
    if (!runs_.empty() && runs_.back().style == style) {
        runs_.back().length += utf8.size();
    } else {
        // The start is the old text size, so text_ must grow afterwards.
        runs_.push_back({ text_.size(), utf8.size(), style });
    }
    text_.append(utf8);
}

} // namespace ui::text
