// Views: a tree of rectangles with a hidden state and the accessibility properties a screen reader
// reads. Main thread only.
//
// Everything a host, a subclass or an accessibility overlay may stand in for is a runtime method, and
// the toolkit itself reads accessibility properties through sends, so a replaced method takes effect
// on views that already exist. The C++ members of the same names are the plain accessors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "ui/geometry.h"

namespace ui {

// Bits of the 64-bit accessibility trait mask.
inline constexpr std::uint64_t kTraitButton = 1u << 0;
inline constexpr std::uint64_t kTraitLink = 1u << 1;
inline constexpr std::uint64_t kTraitHeader = 1u << 2;
inline constexpr std::uint64_t kTraitSelected = 1u << 3;
inline constexpr std::uint64_t kTraitImage = 1u << 4;
inline constexpr std::uint64_t kTraitStaticText = 1u << 6;
inline constexpr std::uint64_t kTraitNotEnabled = 1u << 8;
inline constexpr std::uint64_t kTraitUpdatesFrequently = 1u << 10;
// "button, selected": the names of the set bits, in bit order; unknown bits as "bit N".
std::string trait_names(std::uint64_t traits);

// Resizing mask bits: how a view follows its superview's size.
inline constexpr std::uint64_t kAutoresizeFlexibleLeftMargin = 1u << 0;
inline constexpr std::uint64_t kAutoresizeFlexibleWidth = 1u << 1;
inline constexpr std::uint64_t kAutoresizeFlexibleRightMargin = 1u << 2;
inline constexpr std::uint64_t kAutoresizeFlexibleTopMargin = 1u << 3;
inline constexpr std::uint64_t kAutoresizeFlexibleHeight = 1u << 4;
inline constexpr std::uint64_t kAutoresizeFlexibleBottomMargin = 1u << 5;

// Closures a view can be given in place of its accessibility properties; made with
// rt::make_block<LabelBlock>(...) and so on.
using LabelBlock = rt::Id();
using TraitsBlock = std::uint64_t();
using ValueBlock = rt::Id();

class View : public rt::Object {
public:
    static rt::Class& runtime_class();
    View() = default;
    explicit View(const Rect& frame)
        : frame_(frame)
    {
    }
    ~View() override;

    // The tree. A view has at most one superview; adding it elsewhere moves it.
    void add_subview(const std::shared_ptr<View>& view);
    void insert_subview(const std::shared_ptr<View>& view, std::size_t index);
    void remove_from_superview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const;
    // Every view below this one, depth first, each view before its subviews, in subview order.
    std::vector<std::shared_ptr<View>> descendants() const;

    bool is_hidden() const { return hidden_; }
    void set_hidden(bool hidden) { hidden_ = hidden; }
    // Not hidden, and neither is any view above it.
    bool is_visible() const;

    const Rect& frame() const { return frame_; }
    // Sets the frame; subviews follow the size change as their resizing masks say.
    void set_frame(const Rect& frame);
    std::uint64_t autoresizing_mask() const { return autoresizing_mask_; }
    void set_autoresizing_mask(std::uint64_t mask) { autoresizing_mask_ = mask; }
    const std::string& background_color() const { return background_color_; }
    void set_background_color(std::string color) { background_color_ = std::move(color); }

    // Runtime methods, under the selector in the comment.
    rt::Id subviews_list() const; // subviews
    rt::Id superview_object() const { return superview(); } // superview
    void addSubview(const std::shared_ptr<View>& view) { add_subview(view); } // addSubview:
    bool isHidden() const { return hidden_; } // isHidden
    void setHidden(bool hidden) { hidden_ = hidden; } // setHidden:
    void setAutoresizingMask(std::uint64_t mask) { autoresizing_mask_ = mask; } // setAutoresizingMask:
    void setBackgroundColor(const rt::Id& color); // setBackgroundColor: (text)

    // Accessibility properties. A getter answers its closure's result when one is set, else the value
    // set with the setter, else the view's own default.
    std::uint64_t accessibilityTraits() const; // accessibilityTraits
    void setAccessibilityTraits(std::uint64_t traits); // setAccessibilityTraits:
    bool isAccessibilityElement() const; // isAccessibilityElement
    void setIsAccessibilityElement(bool element); // setIsAccessibilityElement:
    rt::Id accessibilityLabel() const; // accessibilityLabel
    void setAccessibilityLabel(const rt::Id& label); // setAccessibilityLabel:
    rt::Id accessibilityValue() const; // accessibilityValue
    void setAccessibilityValue(const rt::Id& value); // setAccessibilityValue:
    // Closures replacing any set before; null removes it.
    void setAccessibilityLabelBlock(const rt::Id& block); // _setAccessibilityLabelBlock:
    void setAccessibilityTraitsBlock(const rt::Id& block); // _setAccessibilityTraitsBlock:
    void setAccessibilityValueBlock(const rt::Id& block); // _setAccessibilityValueBlock:

protected:
    // Defaults of a kind of view, when neither a closure nor a setter gave the property.
    virtual std::uint64_t default_traits() const { return 0; }
    virtual bool default_is_element() const { return false; }
    virtual rt::Id default_label() const { return nullptr; }
    // Called after the frame's size changed.
    virtual void layout_subviews(const Size& old_size);

private:
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr; // the superview owns this view, and clears this when it goes
    bool hidden_ = false;
    Rect frame_;
    std::uint64_t autoresizing_mask_ = 0;
    std::string background_color_;

    std::optional<std::uint64_t> traits_;
    std::optional<bool> is_element_;
    rt::Id label_;
    rt::Id value_;
    rt::Id label_block_;
    rt::Id traits_block_;
    rt::Id value_block_;
};

// The descendants of view that are instances of T's runtime class (subclasses count), in the order of
// View::descendants().
template <class T> std::vector<std::shared_ptr<T>> descendants_of_class(const std::shared_ptr<View>& view)
{
    std::vector<std::shared_ptr<T>> found;
    if (!view)
        return found;
    for (const auto& d : view->descendants()) {
        if (d->is_kind_of(T::runtime_class())) {
            if (auto typed = std::dynamic_pointer_cast<T>(d))
                found.push_back(std::move(typed));
        }
    }
    return found;
}

} // namespace ui
