#pragma once

#include <cstddef>
#include <optional>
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

// What a paragraph is beyond its text: a heading at an outline level, or an item of a list.
struct ParagraphStyle {
    std::optional<int> outline_level; // a heading, 0 the outermost
    std::optional<int> list_level; // an item of a list, 0 the outermost
    std::size_t marker = 0; // an item's bytes at its start that are its marker ("•\t"), if any
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// UTF-8 text with its styles. The runs cover the text from start to end, in order, without
// gaps, and two neighbouring runs never have the same style. Paragraphs end with "\n".
class StyledText {
public:
    StyledText() = default;

    void append(std::string_view utf8, TextStyle style);
    // Gives the paragraph still open (the one the next "\n" ends) its style.
    void set_paragraph_style(const ParagraphStyle& style);

    [[nodiscard]] const std::string& string() const { return text_; }
    [[nodiscard]] std::span<const StyleRun> runs() const { return runs_; }
    [[nodiscard]] bool empty() const { return text_.empty(); }
    // The style of paragraph `index`, from 0; plain for a paragraph never given one.
    [[nodiscard]] ParagraphStyle paragraph_style(std::size_t index) const;

private:
    struct StyledParagraph {
        std::size_t index;
        ParagraphStyle style;
    };

    std::string text_;
    std::vector<StyleRun> runs_;
    std::size_t paragraphs_ended_ = 0;
    std::vector<StyledParagraph> paragraphs_; // by index, ascending
};

} // namespace ui::text
