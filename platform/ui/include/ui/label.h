// A label: one line of text. An accessibility element by default, labelled with its text.
#pragma once

#include "ui/view.h"

namespace ui {

class Label : public View {
public:
    static rt::Class& runtime_class();
    Label() = default;
    explicit Label(std::string text)
        : text_(std::move(text))
    {
    }

    const std::string& text() const { return text_; }
    void set_text(std::string text) { text_ = std::move(text); }

    rt::Id text_object() const; // text
    void setText(const rt::Id& text); // setText:

protected:
    std::uint64_t default_traits() const override { return kTraitStaticText; }
    bool default_is_element() const override { return true; }
    rt::Id default_label() const override;

private:
    std::string text_;
};

} // namespace ui
