// A scrollable view of styled text.
#pragma once

#include "ui/text/styled_text.h"
#include "ui/view.h"

namespace ui {

// Styled text as an object, so it can be handed through sends.
class AttributedText final : public rt::Object {
public:
    static rt::Class& runtime_class();
    explicit AttributedText(text::StyledText text)
        : text_(std::move(text))
    {
    }
    const text::StyledText& text() const { return text_; }
    std::string description() const override { return text_.string(); }

private:
    text::StyledText text_;
};

class TextView final : public View {
public:
    static rt::Class& runtime_class();
    TextView() = default;
    explicit TextView(const Rect& frame)
        : View(frame)
    {
    }

    // The text shown, or null for none.
    const std::shared_ptr<AttributedText>& attributed_text() const { return text_; }
    const Point& content_offset() const { return content_offset_; }
    bool is_editable() const { return editable_; }

    void setAttributedText(const std::shared_ptr<AttributedText>& text)
    {
        text_ = text;
    } // setAttributedText:
    void setContentOffset(const Point& offset, bool animated); // C++ only: a point is no runtime type
    void setEditable(bool editable) { editable_ = editable; } // setEditable:

protected:
    bool default_is_element() const override { return true; }
    rt::Id accessibility_text() const;
    rt::Id default_label() const override { return accessibility_text(); }

private:
    std::shared_ptr<AttributedText> text_;
    Point content_offset_;
    bool editable_ = false;
};

} // namespace ui
