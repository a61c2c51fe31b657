#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::text {

struct TextStyle {
    bool bold = false;
    bool italic = false;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A stretch of the text in one style, in bytes of the UTF-8 text.
struct StyleRun {
    std::size_t start = 0;
    std::size_t length = 0;
    TextStyle style;
    friend bool operator==(const StyleRun&, const StyleRun&) = default;
};

// UTF-8 text with its styles. The runs cover the text from start to end, in order, without
// gaps, and two neighbouring runs never have the same style. Paragraphs end with "\n".
class StyledText {
public:
    StyledText() = default;

    void append(std::string_view utf8, TextStyle style);

    [[nodiscard]] const std::string& string() const { return text_; }
    [[nodiscard]] std::span<const StyleRun> runs() const { return runs_; }
    [[nodiscard]] bool empty() const { return text_.empty(); }

private:
    std::string text_;
    std::vector<StyleRun> runs_;
};

} // namespace ui::text
